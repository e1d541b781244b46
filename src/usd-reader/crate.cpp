// Reads a usdc crate into a Layer. Every count and offset from the file is
// checked against the bytes it must fit in before anything is reserved, and
// the path tree is walked on an explicit stack that only moves forward.

#include "usd-reader/crate.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include "kavel-utils/text.h"
#include "usd-reader/crate_codec.h"
#include "usd-reader/path.h"

namespace usd_reader {
namespace {

using crate::Rep;
using crate::SpecType;
using crate::Type;

struct CrateFail {
  std::string message;
};

struct Section {
  std::string name;
  std::uint64_t start = 0, size = 0;
};

class CrateReader {
 public:
  CrateReader(std::string_view b, const std::string& file) : b_(b), file_(file) {}

  std::shared_ptr<Layer> run() {
    section_ = "bootstrap";
    if (b_.size() < crate::kBootstrapSize || b_.substr(0, 8) != crate::kMagic) fail("bad magic");
    ver_[0] = static_cast<std::uint8_t>(b_[8]);
    ver_[1] = static_cast<std::uint8_t>(b_[9]);
    ver_[2] = static_cast<std::uint8_t>(b_[10]);
    auto v = [&](int i) { return std::to_string(ver_[i]); };
    bool newer =
        std::lexicographical_compare(crate::kReadVersion, crate::kReadVersion + 3, ver_, ver_ + 3);
    bool older = ver_[0] == 0 && ver_[1] < 4;
    if (newer || older)
      throw CrateFail{"unsupported USD crate version " + v(0) + "." + v(1) + "." + v(2) + " in " +
                      file_};
    std::uint64_t toc = u64_at(16);
    section_ = "table of contents";
    pos_ = toc;
    end_ = b_.size();
    std::uint64_t n = u64();
    count_check(n, 32);
    for (std::uint64_t i = 0; i < n; ++i) {
      Section s;
      std::string_view name = bytes(16);
      s.name = std::string(name.substr(0, name.find('\0')));
      s.start = u64();
      s.size = u64();
      if (s.start > b_.size() || s.size > b_.size() - s.start)
        fail("section " + s.name + " past the end of file");
      sections_.push_back(s);
    }
    read_tokens();
    read_strings();
    read_fields();
    read_fieldsets();
    read_paths();
    read_specs();
    return build();
  }

 private:
  // ---- raw access ----
  [[noreturn]] void fail(const std::string& text) {
    throw CrateFail{file_ + ": " + section_ + ": " + text};
  }
  std::string_view bytes(std::uint64_t n) {
    if (pos_ > end_ || n > end_ - pos_) fail("read past the end of the section");
    std::string_view out = b_.substr(pos_, n);
    pos_ += n;
    return out;
  }
  template <class T>
  T raw() {
    std::string_view s = bytes(sizeof(T));
    T v;
    std::memcpy(&v, s.data(), sizeof(T));
    return v;
  }
  std::uint64_t u64() { return raw<std::uint64_t>(); }
  std::uint64_t u64_at(std::uint64_t at) {
    std::uint64_t v;
    std::memcpy(&v, b_.data() + at, 8);
    return v;
  }
  // A count of items of at least `item` bytes each must fit in what is left.
  void count_check(std::uint64_t n, std::uint64_t item) {
    std::uint64_t left = pos_ <= end_ ? end_ - pos_ : 0;
    if (item && n > left / item) fail("count " + std::to_string(n) + " exceeds the bytes left");
  }
  void enter(const char* name) {
    section_ = std::string("section ") + name;
    for (auto& s : sections_) {
      if (s.name == name) {
        pos_ = s.start;
        end_ = s.start + s.size;
        return;
      }
    }
    fail("missing");
  }
  template <class T>
  std::vector<T> compressed_ints(std::uint64_t n) {
    // No crate lists more items than a few per byte of the whole file.
    if (n > b_.size() * 8) fail("count " + std::to_string(n) + " exceeds the bytes left");
    std::uint64_t size = u64();
    std::string_view data = bytes(size);
    if (n > data.size() * 255ull * 4 + 64)
      fail("count " + std::to_string(n) + " exceeds the bytes left");
    auto r = crate::decode_ints<T>(data, n);
    if (!r) fail(r.error());
    return std::move(*r);
  }

  // ---- structural sections ----
  void read_tokens() {
    enter("TOKENS");
    std::uint64_t n = u64();
    std::uint64_t raw_size = u64();
    std::uint64_t csize = u64();
    std::string_view data = bytes(csize);
    if (raw_size / 255 > csize)
      fail("uncompressed size " + std::to_string(raw_size) + " exceeds 255 times its input");
    if (n > b_.size() * 8) fail("count " + std::to_string(n) + " exceeds the bytes left");
    if (n > raw_size) fail("count " + std::to_string(n) + " exceeds the bytes left");
    auto text = crate::decompress(data, raw_size);
    if (!text) fail(text.error());
    std::size_t p = 0;
    tokens_.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::size_t z = text->find('\0', p);
      if (z == std::string::npos) fail("token " + std::to_string(i) + " is not terminated");
      tokens_.push_back(text->substr(p, z - p));
      p = z + 1;
    }
  }
  void read_strings() {
    enter("STRINGS");
    std::uint64_t n = u64();
    count_check(n, 4);
    for (std::uint64_t i = 0; i < n; ++i) strings_.push_back(raw<std::uint32_t>());
  }
  void read_fields() {
    enter("FIELDS");
    std::uint64_t n = u64();
    count_check(n, 0);
    auto names = compressed_ints<std::uint32_t>(n);
    std::uint64_t csize = u64();
    std::string_view data = bytes(csize);
    if (n > (1ull << 40) / 8 || (n * 8) / 255 > csize)
      fail("count " + std::to_string(n) + " exceeds the bytes left");
    auto reps = crate::decompress(data, n * 8);
    if (!reps) fail(reps.error());
    for (std::uint64_t i = 0; i < n; ++i) {
      Rep r;
      std::memcpy(&r.bits, reps->data() + i * 8, 8);
      fields_.push_back({token(names[i]), r});
    }
  }
  void read_fieldsets() {
    enter("FIELDSETS");
    std::uint64_t n = u64();
    fieldsets_ = compressed_ints<std::uint32_t>(n);
  }
  void read_paths() {
    enter("PATHS");
    std::uint64_t n = u64();
    std::uint64_t encoded = u64();
    auto index = compressed_ints<std::uint32_t>(encoded);
    auto elem = compressed_ints<std::int32_t>(encoded);
    auto jump = compressed_ints<std::int32_t>(encoded);
    if (n > encoded) fail("path count " + std::to_string(n) + " exceeds the encoded paths");
    paths_.assign(n, std::string());
    path_parent_.assign(n, kNoPath);
    path_name_.assign(n, 0);
    // (entry, parent path index) on an explicit stack; entries only move forward
    std::vector<std::pair<std::uint64_t, std::uint64_t>> work;
    if (encoded) work.push_back({0, kNoPath});
    std::vector<bool> seen(encoded, false);
    while (!work.empty()) {
      auto [i, parent_index] = work.back();
      work.pop_back();
      for (;;) {
        if (i >= encoded || seen[i])
          fail("path tree jumps back or past its table at entry " + std::to_string(i));
        seen[i] = true;
        if (index[i] >= n) fail("path index " + std::to_string(index[i]) + " past its table");
        std::string path;
        if (parent_index == kNoPath) {
          path = "/";
        } else {
          const std::string& parent = paths_[parent_index];
          std::int32_t e = elem[i];
          bool prim = e >= 0;
          std::uint64_t t = prim ? static_cast<std::uint64_t>(e)
                                 : static_cast<std::uint64_t>(-static_cast<std::int64_t>(e));
          const std::string& name = token(t);
          path_parent_[index[i]] = parent_index;
          path_name_[index[i]] = t;
          if (!prim) {
            path = property_path(parent, name);
          } else if (!name.empty() && name[0] == '{') {
            path = parent + name;
          } else {
            path = child_path(parent, name);
          }
        }
        paths_[index[i]] = std::move(path);
        std::int32_t j = jump[i];
        bool child = j > 0 || j == -1;
        bool sibling = j >= 0;
        if (child && sibling) {
          std::uint64_t s = i + static_cast<std::uint64_t>(j);
          if (j <= 1) fail("path tree jumps back or past its table at entry " + std::to_string(i));
          work.push_back({s, parent_index});
        }
        if (child) {
          parent_index = index[i];
        } else if (!sibling) {
          break;
        }
        ++i;
      }
    }
  }
  void read_specs() {
    enter("SPECS");
    std::uint64_t n = u64();
    auto path = compressed_ints<std::uint32_t>(n);
    auto fset = compressed_ints<std::uint32_t>(n);
    auto type = compressed_ints<std::uint32_t>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (path[i] >= paths_.size())
        fail("path index " + std::to_string(path[i]) + " past its table");
      if (fset[i] >= fieldsets_.size() && !(fset[i] == 0 && fieldsets_.empty()))
        fail("field set index " + std::to_string(fset[i]) + " past its table");
      specs_.push_back({path[i], fset[i], type[i]});
    }
  }

  const std::string& token(std::uint64_t i) {
    if (i >= tokens_.size()) fail("token index " + std::to_string(i) + " past its table");
    return tokens_[i];
  }
  const std::string& string_at(std::uint64_t i) {
    if (i >= strings_.size()) fail("string index " + std::to_string(i) + " past its table");
    return token(strings_[i]);
  }
  const std::string& path_at(std::uint64_t i) {
    if (i >= paths_.size()) fail("path index " + std::to_string(i) + " past its table");
    return paths_[i];
  }

  // ---- values ----
  void seek_value(std::uint64_t offset) {
    section_ = "value at " + std::to_string(offset);
    end_ = b_.size();
    if (offset > b_.size()) fail("offset past the end of file");
    pos_ = offset;
  }
  std::vector<std::string> token_items(std::uint64_t n) {
    count_check(n, 4);
    std::vector<std::string> out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(token(raw<std::uint32_t>()));
    return out;
  }
  std::vector<std::string> string_items(std::uint64_t n) {
    count_check(n, 4);
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(string_at(raw<std::uint32_t>()));
    return out;
  }
  std::vector<std::string> path_items(std::uint64_t n) {
    count_check(n, 4);
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(path_at(raw<std::uint32_t>()));
    return out;
  }
  template <class F>
  ListOp list_op(F items) {
    auto h = raw<std::uint8_t>();
    ListOp op;
    op.is_explicit = h & crate::kIsExplicit;
    auto list = [&](std::uint8_t bit, std::vector<std::string>& dst) {
      if (h & bit) dst = items(u64());
    };
    list(crate::kHasExplicit, op.explicit_items);
    list(crate::kHasAdded, op.added);
    list(crate::kHasPrepended, op.prepended);
    list(crate::kHasAppended, op.appended);
    list(crate::kHasDeleted, op.deleted);
    list(crate::kHasOrdered, op.ordered);
    return op;
  }
  ArcTarget arc(bool reference) {
    ArcTarget a;
    a.asset_path = string_at(raw<std::uint32_t>());
    std::uint32_t p = raw<std::uint32_t>();
    a.prim_path = path_at(p);
    if (a.prim_path == "/") a.prim_path.clear();
    if (reference || ver_[1] >= 8) bytes(16);  // layer offset
    if (reference) dictionary(0);              // custom data
    return a;
  }
  ListEdits<ArcTarget> arc_list_op(bool reference) {
    auto h = raw<std::uint8_t>();
    ListEdits<ArcTarget> op;
    op.is_explicit = h & crate::kIsExplicit;
    auto list = [&](std::uint8_t bit, std::vector<ArcTarget>& dst) {
      if (!(h & bit)) return;
      std::uint64_t n = u64();
      count_check(n, 8);
      for (std::uint64_t i = 0; i < n; ++i) dst.push_back(arc(reference));
    };
    std::vector<ArcTarget> ordered;
    list(crate::kHasExplicit, op.explicit_items);
    list(crate::kHasAdded, op.added);
    list(crate::kHasPrepended, op.prepended);
    list(crate::kHasAppended, op.appended);
    list(crate::kHasDeleted, op.deleted);
    list(crate::kHasOrdered, ordered);
    return op;
  }
  Dictionary dictionary(int depth) {
    if (depth > kMaxNesting) fail("nesting deeper than 256");
    std::uint64_t n = u64();
    count_check(n, 12);
    Dictionary d;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string key = string_at(raw<std::uint32_t>());
      // the value's representation sits at a relative offset
      std::uint64_t here = pos_;
      auto rel = raw<std::int64_t>();
      std::uint64_t back = pos_, back_end = end_;
      std::string sec = section_;
      std::int64_t at_signed = static_cast<std::int64_t>(here) + rel;
      if (at_signed < 0 || static_cast<std::uint64_t>(at_signed) > b_.size() - 8)
        fail("dictionary value past the end of file");
      auto at = static_cast<std::uint64_t>(at_signed);
      Rep r;
      std::memcpy(&r.bits, b_.data() + at, 8);
      d.emplace_back(std::move(key), value(r, depth + 1));
      pos_ = back, end_ = back_end, section_ = sec;
    }
    return d;
  }

  Value scalar_from(const TypeInfo& t, Payload p) { return Value::make_scalar(t, std::move(p)); }

  // Element layout of the numeric types: usda type and component count,
  // indexed by the crate type (looked up once per value read).
  struct Numeric {
    const TypeInfo* type;
    int comps;
  };
  static const Numeric* numeric(Type t) {
    static const std::array<Numeric, 256> table = [] {
      struct Row {
        Type type;
        const char* name;
        int comps;
      };
      static const Row rows[] = {
          {Type::Bool, "bool", 1},
          {Type::UChar, "uchar", 1},
          {Type::Int, "int", 1},
          {Type::UInt, "uint", 1},
          {Type::Int64, "int64", 1},
          {Type::UInt64, "uint64", 1},
          {Type::Half, "half", 1},
          {Type::Float, "float", 1},
          {Type::Double, "double", 1},
          {Type::TimeCode, "timecode", 1},
          {Type::Matrix2d, "matrix2d", 4},
          {Type::Matrix3d, "matrix3d", 9},
          {Type::Matrix4d, "matrix4d", 16},
          {Type::Quatd, "quatd", 4},
          {Type::Quatf, "quatf", 4},
          {Type::Quath, "quath", 4},
          {Type::Vec2d, "double2", 2},
          {Type::Vec2f, "float2", 2},
          {Type::Vec2h, "half2", 2},
          {Type::Vec2i, "int2", 2},
          {Type::Vec3d, "double3", 3},
          {Type::Vec3f, "float3", 3},
          {Type::Vec3h, "half3", 3},
          {Type::Vec3i, "int3", 3},
          {Type::Vec4d, "double4", 4},
          {Type::Vec4f, "float4", 4},
          {Type::Vec4h, "half4", 4},
          {Type::Vec4i, "int4", 4},
      };
      std::array<Numeric, 256> out{};
      for (const Row& r : rows)
        out[static_cast<std::uint8_t>(r.type)] = {find_type(r.name), r.comps};
      return out;
    }();
    const Numeric& n = table[static_cast<std::uint8_t>(t)];
    return n.type ? &n : nullptr;
  }
  static int comp_bytes(Scalar s) {
    switch (s) {
      case Scalar::Bool:
      case Scalar::UChar:
        return 1;
      case Scalar::Half:
        return 2;
      case Scalar::Int:
      case Scalar::UInt:
      case Scalar::Float:
        return 4;
      default:
        return 8;
    }
  }
  // One component from raw bytes into the payload.
  void component(Scalar s, const char* p, Payload& out) {
    switch (s) {
      case Scalar::Bool:
      case Scalar::UChar:
        out.ints.push_back(static_cast<std::uint8_t>(*p));
        break;
      case Scalar::Int: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        out.ints.push_back(v);
        break;
      }
      case Scalar::UInt: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        out.ints.push_back(v);
        break;
      }
      case Scalar::Int64:
      case Scalar::UInt64: {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        out.ints.push_back(v);
        break;
      }
      case Scalar::Half: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        out.reals.push_back(half_from_bits(v));
        break;
      }
      case Scalar::Float: {
        float v;
        std::memcpy(&v, p, 4);
        out.reals.push_back(v);
        break;
      }
      default: {
        double v;
        std::memcpy(&v, p, 8);
        out.reals.push_back(v);
        break;
      }
    }
  }
  // Many components of one kind; the switch stays outside the loop.
  template <class T, class D>
  static void widen(const char* src, std::uint64_t n, std::vector<D>& dst) {
    std::size_t base = dst.size();
    dst.resize(base + n);
    for (std::uint64_t i = 0; i < n; ++i) {
      T v;
      std::memcpy(&v, src + i * sizeof(T), sizeof(T));
      dst[base + i] = static_cast<D>(v);
    }
  }
  void bulk(Scalar s, const char* src, std::uint64_t n, Payload& out) {
    switch (s) {
      case Scalar::Bool:
      case Scalar::UChar:
        widen<std::uint8_t>(src, n, out.ints);
        break;
      case Scalar::Int:
        widen<std::int32_t>(src, n, out.ints);
        break;
      case Scalar::UInt:
        widen<std::uint32_t>(src, n, out.ints);
        break;
      case Scalar::Int64:
      case Scalar::UInt64:
        widen<std::int64_t>(src, n, out.ints);
        break;
      case Scalar::Float:
        widen<float>(src, n, out.reals);
        break;
      case Scalar::Half:
        for (std::uint64_t i = 0; i < n; ++i) component(s, src + i * 2, out);
        break;
      default:
        widen<double>(src, n, out.reals);
        break;
    }
  }
  // Quaternions are stored imaginary part first; the reader's order is w, x, y, z.
  static void quat_order(Payload& p, std::size_t from) {
    auto& r = p.reals;
    double w = r[from + 3];
    r[from + 3] = r[from + 2], r[from + 2] = r[from + 1], r[from + 1] = r[from];
    r[from] = w;
  }
  Value numeric_value(const Rep& rep, const Numeric& n) {
    const TypeInfo& t = *n.type;
    int cb = comp_bytes(t.scalar);
    bool quat = t.shape == Shape::Quat;
    Payload p;
    if (!rep.array()) {
      if (rep.inlined()) {
        std::uint64_t bits = rep.payload();
        if (n.comps == 1) {
          if (t.scalar == Scalar::Double || t.scalar == Scalar::TimeCode) {
            float f;
            auto b32 = static_cast<std::uint32_t>(bits);
            std::memcpy(&f, &b32, 4);
            p.reals.push_back(f);
          } else if (t.scalar == Scalar::Int64) {
            p.ints.push_back(static_cast<std::int32_t>(bits));
          } else {
            char buf[8];
            std::memcpy(buf, &bits, 8);
            component(t.scalar, buf, p);
          }
        } else {
          // small whole components, one signed byte each (matrices: the diagonal)
          int stored = t.shape == Shape::Matrix ? (n.comps == 16  ? 4
                                                   : n.comps == 9 ? 3
                                                                  : 2)
                                                : n.comps;
          std::vector<double> c;
          for (int i = 0; i < stored; ++i)
            c.push_back(static_cast<std::int8_t>((bits >> (8 * i)) & 0xff));
          if (t.shape == Shape::Matrix) {
            for (int r = 0; r < stored; ++r)
              for (int k = 0; k < stored; ++k) p.reals.push_back(r == k ? c[r] : 0.0);
          } else if (usd_reader::is_integer(t.scalar)) {
            for (double x : c) p.ints.push_back(static_cast<std::int64_t>(x));
          } else {
            p.reals = c;
          }
          if (quat) quat_order(p, 0);
        }
        return Value::make_scalar(t, std::move(p));
      }
      seek_value(rep.payload());
      std::string_view s = bytes(static_cast<std::uint64_t>(cb) * n.comps);
      for (int i = 0; i < n.comps; ++i) component(t.scalar, s.data() + i * cb, p);
      if (quat) quat_order(p, 0);
      return Value::make_scalar(t, std::move(p));
    }
    if (rep.payload() == 0) return Value::make_array(t, {});
    seek_value(rep.payload());
    std::uint64_t count = ver_[1] >= 7 ? u64() : raw<std::uint32_t>();
    if (!rep.compressed()) {
      count_check(count, static_cast<std::uint64_t>(cb) * n.comps);
      std::string_view s = bytes(count * cb * n.comps);
      bulk(t.scalar, s.data(), count * n.comps, p);
    } else if (usd_reader::is_integer(t.scalar) && n.comps == 1) {
      if (cb == 8) {
        for (auto v : compressed_ints<std::int64_t>(count)) p.ints.push_back(v);
      } else if (t.scalar == Scalar::UInt) {
        for (auto v : compressed_ints<std::uint32_t>(count)) p.ints.push_back(v);
      } else {
        for (auto v : compressed_ints<std::int32_t>(count)) p.ints.push_back(v);
      }
    } else if (usd_reader::is_floating(t.scalar) && n.comps == 1) {
      auto code = raw<std::uint8_t>();
      if (code == 'i') {
        for (auto v : compressed_ints<std::int32_t>(count))
          p.reals.push_back(static_cast<double>(v));
      } else if (code == 't') {
        auto lut_size = raw<std::uint32_t>();
        count_check(lut_size, static_cast<std::uint64_t>(cb));
        Payload lut;
        std::string_view s = bytes(static_cast<std::uint64_t>(lut_size) * cb);
        for (std::uint32_t i = 0; i < lut_size; ++i) component(t.scalar, s.data() + i * cb, lut);
        for (auto idx : compressed_ints<std::uint32_t>(count)) {
          if (idx >= lut.reals.size())
            fail("lookup index " + std::to_string(idx) + " past its table");
          p.reals.push_back(lut.reals[idx]);
        }
      } else {
        fail("unknown float array coding " + std::to_string(code));
      }
    } else {
      fail("compressed array of " + std::string(t.name));
    }
    if (t.scalar == Scalar::Half || t.scalar == Scalar::Float) {
      for (auto& x : p.reals) x = static_cast<float>(x);
    }
    if (quat) {
      for (std::size_t i = 0; i + 3 < p.reals.size(); i += 4) quat_order(p, i);
    }
    return Value::make_array(t, std::move(p));
  }

  Value value(const Rep& rep, int depth) {
    if (depth > kMaxNesting) fail("nesting deeper than 256");
    Type t = rep.type();
    if (const Numeric* n = numeric(t)) return numeric_value(rep, *n);
    auto text_value = [&](Scalar s, bool is_string) {
      if (rep.array()) {
        if (rep.payload() == 0) return Value::make_array(type_of(s), {});
        seek_value(rep.payload());
        std::uint64_t count = ver_[1] >= 7 ? u64() : raw<std::uint32_t>();
        Payload p;
        p.texts = is_string ? string_items(count) : token_items(count);
        return Value::make_array(type_of(s), std::move(p));
      }
      std::uint64_t i = rep.payload();
      return Value::of_text(is_string ? string_at(i) : token(i), s);
    };
    switch (t) {
      case Type::String:
        return text_value(Scalar::String, true);
      case Type::Token:
        return text_value(Scalar::Token, false);
      case Type::AssetPath:
        return text_value(Scalar::Asset, false);
      case Type::PathExpression:
        return text_value(Scalar::PathExpression, true);
      case Type::Specifier:
      case Type::Permission:
      case Type::Variability:
        return Value::of_int(static_cast<std::int64_t>(rep.payload()));
      case Type::ValueBlock:
        return Value::blocked();
      case Type::Dictionary:
        if (rep.inlined() || rep.payload() == 0) return Value::make_dict({});
        seek_value(rep.payload());
        return Value::make_dict(dictionary(depth));
      case Type::TokenListOp:
      case Type::StringListOp:
      case Type::PathListOp: {
        seek_value(rep.payload());
        Form f = t == Type::TokenListOp    ? Form::TokenListOp
                 : t == Type::StringListOp ? Form::StringListOp
                                           : Form::PathListOp;
        if (t == Type::TokenListOp)
          return Value::make_list_op(f, list_op([&](std::uint64_t n) { return token_items(n); }));
        if (t == Type::StringListOp)
          return Value::make_list_op(f, list_op([&](std::uint64_t n) { return string_items(n); }));
        return Value::make_list_op(f, list_op([&](std::uint64_t n) { return path_items(n); }));
      }
      case Type::PathVector:
      case Type::TokenVector:
      case Type::StringVector: {
        if (rep.inlined() || rep.payload() == 0)
          return t == Type::PathVector
                     ? Value::make_paths({})
                     : Value::make_array(
                           type_of(t == Type::StringVector ? Scalar::String : Scalar::Token), {});
        seek_value(rep.payload());
        std::uint64_t n = u64();
        if (t == Type::PathVector) return Value::make_paths(path_items(n));
        Payload p;
        p.texts = t == Type::TokenVector ? token_items(n) : string_items(n);
        return Value::make_array(type_of(t == Type::StringVector ? Scalar::String : Scalar::Token),
                                 std::move(p));
      }
      case Type::DoubleVector: {
        seek_value(rep.payload());
        std::uint64_t n = u64();
        count_check(n, 8);
        Payload p;
        std::string_view s = bytes(n * 8);
        for (std::uint64_t i = 0; i < n; ++i) component(Scalar::Double, s.data() + i * 8, p);
        return Value::make_array(type_of(Scalar::Double), std::move(p));
      }
      case Type::Value: {
        // a value held by its own representation at the offset
        seek_value(rep.payload());
        return value(Rep{u64()}, depth + 1);
      }
      case Type::VariantSelectionMap: {
        Dictionary d;
        if (!rep.inlined() && rep.payload() != 0) {
          seek_value(rep.payload());
          std::uint64_t n = u64();
          count_check(n, 8);
          for (std::uint64_t i = 0; i < n; ++i) {
            std::string set = string_at(raw<std::uint32_t>());
            d.emplace_back(std::move(set),
                           Value::of_text(string_at(raw<std::uint32_t>()), Scalar::String));
          }
        }
        return Value::make_dict(std::move(d));
      }
      case Type::IntListOp:
      case Type::UIntListOp:
      case Type::Int64ListOp:
      case Type::UInt64ListOp: {
        // no reader asks for these; read (checked) and kept as their usda text
        seek_value(rep.payload());
        bool wide = t == Type::Int64ListOp || t == Type::UInt64ListOp;
        bool is_signed = t == Type::IntListOp || t == Type::Int64ListOp;
        ListOp op = list_op([&](std::uint64_t n) {
          count_check(n, wide ? 8 : 4);
          std::vector<std::string> out;
          for (std::uint64_t i = 0; i < n; ++i) {
            if (wide) {
              auto v = raw<std::uint64_t>();
              out.push_back(is_signed ? std::to_string(static_cast<std::int64_t>(v))
                                      : std::to_string(v));
            } else {
              auto v = raw<std::uint32_t>();
              out.push_back(is_signed ? std::to_string(static_cast<std::int32_t>(v))
                                      : std::to_string(v));
            }
          }
          return out;
        });
        std::string text = "(";
        auto part = [&](const char* edit, const std::vector<std::string>& items, bool when) {
          if (!when) return;
          if (text.size() > 1) text += ", ";
          text += edit;
          text += '[';
          for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
          text += ']';
        };
        part("", op.explicit_items, op.is_explicit);
        part("delete ", op.deleted, !op.deleted.empty());
        part("add ", op.added, !op.added.empty());
        part("prepend ", op.prepended, !op.prepended.empty());
        part("append ", op.appended, !op.appended.empty());
        part("reorder ", op.ordered, !op.ordered.empty());
        return opaque(text + ")");
      }
      case Type::LayerOffsetVector: {
        std::string text = "[";
        if (!rep.inlined() && rep.payload() != 0) {
          seek_value(rep.payload());
          std::uint64_t n = u64();
          count_check(n, 16);
          for (std::uint64_t i = 0; i < n; ++i) {
            double offset = raw<double>(), scale = raw<double>();
            text += (i ? ", (" : "(") + kavel_utils::display_number(offset) + ", " +
                    kavel_utils::display_number(scale) + ")";
          }
        }
        return opaque(text + "]");
      }
      case Type::ReferenceListOp:
      case Type::PayloadListOp:
      case Type::Payload: {
        // arcs outside the prim fields that compose them: checked, not composed
        seek_value(rep.payload());
        ListEdits<ArcTarget> op;
        if (t == Type::Payload)
          op.explicit_items = {arc(false)};
        else
          op = arc_list_op(t == Type::ReferenceListOp);
        std::string text = "[";
        auto all = {&op.explicit_items, &op.added, &op.prepended, &op.appended, &op.deleted};
        bool first = true;
        for (auto* list : all) {
          for (const ArcTarget& a : *list) {
            text += (first ? "@" : ", @") + a.asset_path + "@" +
                    (a.prim_path.empty() ? "" : "<" + a.prim_path + ">");
            first = false;
          }
        }
        return opaque(text + "]");
      }
      case Type::TimeSamples:
        // time samples are presence only
        return opaque("timeSamples");
      default:
        // unregistered values and kinds this layout does not define
        return opaque("<" + std::to_string(static_cast<int>(t)) + ">");
    }
  }
  static Value opaque(std::string text) { return Value::of_text(std::move(text), Scalar::Opaque); }

  // ---- assembling the layer ----
  struct FieldRec {
    std::string name;
    Rep rep;
  };
  struct SpecRec {
    std::uint32_t path, fieldset, type;
  };

  // The fields of a field set, in a buffer reused from one entry to the next.
  const std::vector<const FieldRec*>& fields_of(std::uint32_t start) {
    auto& out = fields_buf_;
    out.clear();
    for (std::size_t i = start; i < fieldsets_.size() && fieldsets_[i] != ~0u; ++i) {
      if (fieldsets_[i] >= fields_.size()) {
        section_ = "section FIELDSETS";
        fail("field index " + std::to_string(fieldsets_[i]) + " past its table");
      }
      out.push_back(&fields_[fieldsets_[i]]);
    }
    return out;
  }

  std::shared_ptr<Layer> build() {
    auto layer = std::make_shared<Layer>();
    layer->path = file_;
    layer->prims["/"].specifier = Specifier::Def;
    for (auto& sdef : specs_) {
      const std::string& path = paths_[sdef.path];
      auto type = static_cast<SpecType>(sdef.type);
      const auto& fields = fields_of(sdef.fieldset);
      if (type == SpecType::PseudoRoot || type == SpecType::Prim || type == SpecType::Variant) {
        PrimSpec& p = prim_at(*layer, sdef.path);
        if (type != SpecType::PseudoRoot) p.specifier = Specifier::Over;
        for (auto* f : fields) prim_field(*layer, path, p, *f, type == SpecType::PseudoRoot);
      } else if (type == SpecType::VariantSet) {
        std::size_t open = path.rfind('{');
        if (open == std::string::npos) continue;
        std::string set = path.substr(open + 1, path.size() - open - 3);
        std::vector<std::string> names;
        for (auto* f : fields) {
          if (f->name == "variantChildren") names = value(f->rep, 0).texts();
        }
        layer->prims[path.substr(0, open)].variant_sets.emplace_back(set, names);
      } else if (type == SpecType::Attribute || type == SpecType::Relationship) {
        // the property's prim and name straight from the path tree
        std::uint64_t parent = path_parent_[sdef.path];
        // "/" has no properties, and properties of properties are not read
        if (parent == kNoPath || is_property_path(paths_[parent])) continue;
        const std::string& name = tokens_[path_name_[sdef.path]];
        PrimSpec& p = prim_at(*layer, parent);
        auto [it, added] = p.props.try_emplace(name);
        PropertySpec& prop = it->second;
        prop.name = name;
        prop.is_attribute = type == SpecType::Attribute;
        for (auto* f : fields) property_field(prop, *f);
        // crate values carry no role; the attribute's type name does
        std::string base = prop.type_name;
        if (base.ends_with("[]")) base.resize(base.size() - 2);
        const TypeInfo* role = find_type(base);
        Value& v = prop.default_value;
        if (role && v.type && (v.form == Form::Scalar || v.form == Form::Array) &&
            role->scalar == v.type->scalar && role->shape == v.type->shape &&
            role->components == v.type->components)
          v.type = role;
      }
    }
    return layer;
  }

  void prim_field(Layer& layer, const std::string& path, PrimSpec& p, const FieldRec& f,
                  bool root) {
    const std::string& k = f.name;
    Type t = f.rep.type();
    if (k == "specifier") {
      auto s = f.rep.payload();
      p.specifier = s == 0 ? Specifier::Def : s == 2 ? Specifier::Class : Specifier::Over;
    } else if (k == "typeName") {
      p.type_name = first_text(f.rep);
    } else if (k == "primChildren") {
      p.children = token_list(f.rep);
    } else if (k == "properties") {
      p.properties = token_list(f.rep);
    } else if (k == "variantSetNames") {
      p.variant_set_names = value(f.rep, 0).list_op();
    } else if (k == "variantSelection") {
      seek_value(f.rep.payload());
      std::uint64_t n = u64();
      count_check(n, 8);
      for (std::uint64_t i = 0; i < n; ++i) {
        std::string a = string_at(raw<std::uint32_t>());
        std::string b = string_at(raw<std::uint32_t>());
        p.variant_selection.emplace_back(a, b);
      }
    } else if (k == "references" && t == Type::ReferenceListOp) {
      seek_value(f.rep.payload());
      p.references = arc_list_op(true);
    } else if (k == "payload" && t == Type::PayloadListOp) {
      seek_value(f.rep.payload());
      p.payloads = arc_list_op(false);
    } else if (k == "payload" && t == Type::Payload) {
      seek_value(f.rep.payload());
      p.payloads.is_explicit = true;
      p.payloads.explicit_items = {arc(false)};
    } else if (k == "inheritPaths") {
      p.inherits = value(f.rep, 0).list_op();
    } else if (k == "specializes") {
      p.specializes = value(f.rep, 0).list_op();
    } else if (root && k == "subLayers") {
      layer.sublayers = value(f.rep, 0).texts();
    } else if (root && k != "subLayerOffsets") {
      layer.metadata.emplace_back(k, value(f.rep, 0));
    } else if (!root) {
      p.metadata.emplace_back(k, value(f.rep, 0));
    }
    (void)path;
  }

  // The structural fields, read without a Value in between (one per entry).
  std::string first_text(const Rep& rep) {
    if (rep.type() == Type::Token && !rep.array()) return token(rep.payload());
    Value v = value(rep, 0);
    return v.texts().empty() ? std::string() : v.texts()[0];
  }
  std::vector<std::string> token_list(const Rep& rep) {
    if (rep.type() == Type::TokenVector && !rep.inlined() && rep.payload() != 0) {
      seek_value(rep.payload());
      return token_items(u64());
    }
    return value(rep, 0).texts();
  }

  void property_field(PropertySpec& prop, const FieldRec& f) {
    const std::string& k = f.name;
    if (k == "typeName") {
      prop.type_name = first_text(f.rep);
    } else if (k == "default") {
      prop.default_value = value(f.rep, 0);
    } else if (k == "timeSamples") {
      prop.has_time_samples = true;
    } else if (k == "variability") {
      prop.uniform = f.rep.payload() == 1;
    } else if (k == "custom") {
      prop.custom = f.rep.payload() != 0;
    } else if (k == "connectionPaths" || k == "targetPaths") {
      prop.targets = value(f.rep, 0).list_op();
      prop.has_connections = k == "connectionPaths";
    } else {
      prop.metadata.emplace_back(k, value(f.rep, 0));
    }
  }

  // Each path's prim in the layer, looked up once.
  PrimSpec& prim_at(Layer& layer, std::uint64_t path_index) {
    if (prim_cache_.size() != paths_.size()) prim_cache_.assign(paths_.size(), nullptr);
    PrimSpec*& p = prim_cache_[path_index];
    if (!p) p = &layer.prims[paths_[path_index]];
    return *p;
  }

  static constexpr std::uint64_t kNoPath = ~std::uint64_t{0};
  std::vector<std::uint64_t> path_parent_, path_name_;
  std::vector<PrimSpec*> prim_cache_;
  std::vector<const FieldRec*> fields_buf_;
  std::string_view b_;
  const std::string& file_;
  std::uint64_t pos_ = 0, end_ = 0;
  std::uint8_t ver_[3] = {};
  std::string section_;
  std::vector<Section> sections_;
  std::vector<std::string> tokens_;
  std::vector<std::uint32_t> strings_;
  std::vector<FieldRec> fields_;
  std::vector<std::uint32_t> fieldsets_;
  std::vector<std::string> paths_;
  std::vector<SpecRec> specs_;
};

}  // namespace

std::expected<std::shared_ptr<Layer>, std::string> parse_usdc(std::string_view bytes,
                                                              const std::string& file) {
  try {
    return CrateReader(bytes, file).run();
  } catch (const CrateFail& f) {
    return std::unexpected(f.message);
  }
}

}  // namespace usd_reader
