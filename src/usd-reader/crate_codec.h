#pragma once
// The building blocks of the usdc crate format shared by the reader and the
// test writer: the section layout constants, value representations, the
// chunked LZ4 framing and the delta integer coding.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace usd_reader::crate {

inline constexpr std::string_view kMagic = "PXR-USDC";
inline constexpr std::size_t kBootstrapSize = 88;
inline constexpr std::uint8_t kVersion[3] = {0, 8, 0};       // the layout the test writer writes
inline constexpr std::uint8_t kReadVersion[3] = {0, 10, 0};  // the newest layout read

// Element types of a value representation.
enum class Type : std::uint8_t {
  Invalid = 0,
  Bool,
  UChar,
  Int,
  UInt,
  Int64,
  UInt64,
  Half,
  Float,
  Double,
  String,
  Token,
  AssetPath,
  Matrix2d,
  Matrix3d,
  Matrix4d,
  Quatd,
  Quatf,
  Quath,
  Vec2d,
  Vec2f,
  Vec2h,
  Vec2i,
  Vec3d,
  Vec3f,
  Vec3h,
  Vec3i,
  Vec4d,
  Vec4f,
  Vec4h,
  Vec4i,
  Dictionary,
  TokenListOp,
  StringListOp,
  PathListOp,
  ReferenceListOp,
  IntListOp,
  Int64ListOp,
  UIntListOp,
  UInt64ListOp,
  PathVector,
  TokenVector,
  Specifier,
  Permission,
  Variability,
  VariantSelectionMap,
  TimeSamples,
  Payload,
  DoubleVector,
  LayerOffsetVector,
  StringVector,
  ValueBlock,
  Value,
  UnregisteredValue,
  UnregisteredValueListOp,
  PayloadListOp,
  TimeCode,
  PathExpression,
};

enum class SpecType : std::uint32_t {
  Unknown = 0,
  Attribute,
  Connection,
  Expression,
  Mapper,
  MapperArg,
  Prim,
  PseudoRoot,
  Relationship,
  RelationshipTarget,
  Variant,
  VariantSet,
};

// A value representation: flags, type and a 48-bit payload (inline value or
// file offset).
struct Rep {
  std::uint64_t bits = 0;
  static constexpr std::uint64_t kArray = 1ull << 63, kInlined = 1ull << 62,
                                 kCompressed = 1ull << 61;
  bool array() const { return bits & kArray; }
  bool inlined() const { return bits & kInlined; }
  bool compressed() const { return bits & kCompressed; }
  Type type() const { return static_cast<Type>((bits >> 48) & 0xff); }
  std::uint64_t payload() const { return bits & ((1ull << 48) - 1); }
  static Rep make(Type t, std::uint64_t payload, bool array = false, bool inlined = false,
                  bool compressed = false) {
    return Rep{(array ? kArray : 0) | (inlined ? kInlined : 0) | (compressed ? kCompressed : 0) |
               (static_cast<std::uint64_t>(t) << 48) | (payload & ((1ull << 48) - 1))};
  }
};

// List-op header bits.
enum ListOpBits : std::uint8_t {
  kIsExplicit = 1,
  kHasExplicit = 2,
  kHasAdded = 4,
  kHasDeleted = 8,
  kHasOrdered = 16,
  kHasPrepended = 32,
  kHasAppended = 64,
};

// LZ4 in the crate's chunk framing. Decompression refuses outputs larger than
// `expected` or than 255 times the input, before allocating anything.
std::expected<std::string, std::string> decompress(std::string_view in, std::size_t expected);
std::string compress(std::string_view in);

// Delta integer coding of n values (32- or 64-bit) inside LZ4 framing.
template <class T>
std::expected<std::vector<T>, std::string> decode_ints(std::string_view compressed, std::size_t n);
template <class T>
std::string encode_ints(const std::vector<T>& values);

}  // namespace usd_reader::crate
