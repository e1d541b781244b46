#include "msgpack_cxx_reference.h"

#include <chrono>
#include <string_view>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

namespace {

struct Sums {
  double geoms = 0;
  double position_sum = 0;
};

// The same walk over a msgpack-cxx tree of the by-name form.
const msgpack::object* field(const msgpack::object& map, std::string_view key) {
  if (map.type != msgpack::type::MAP) return nullptr;
  for (std::uint32_t i = 0; i < map.via.map.size; ++i) {
    const auto& kv = map.via.map.ptr[i];
    if (kv.key.type == msgpack::type::STR &&
        std::string_view(kv.key.via.str.ptr, kv.key.via.str.size) == key) {
      return &kv.val;
    }
  }
  return nullptr;
}

double number(const msgpack::object& o) {
  switch (o.type) {
    case msgpack::type::POSITIVE_INTEGER:
      return static_cast<double>(o.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
      return static_cast<double>(o.via.i64);
    default:
      return o.via.f64;
  }
}

void add_link(const msgpack::object& link, Sums& sum) {
  if (const auto* g = field(link, "geoms")) {
    for (std::uint32_t i = 0; i < g->via.array.size; ++i) {
      sum.geoms += 1;
      if (const auto* p = field(g->via.array.ptr[i], "position")) {
        for (std::uint32_t k = 0; k < p->via.array.size; ++k) {
          sum.position_sum += static_cast<float>(number(p->via.array.ptr[k]));
        }
      }
    }
  }
  if (const auto* c = field(link, "children")) {
    for (std::uint32_t i = 0; i < c->via.array.size; ++i) add_link(c->via.array.ptr[i], sum);
  }
}

Sums checksum(const msgpack::object& w) {
  Sums sum;
  const auto* h = field(w, "hierarchy");
  const auto* bodies = field(*h, "bodies");
  for (std::uint32_t i = 0; i < bodies->via.array.size; ++i) {
    add_link(*field(bodies->via.array.ptr[i], "link"), sum);
  }
  add_link(*h, sum);
  return sum;
}

}  // namespace

MsgpackCxxRead msgpack_cxx_unpack(const std::vector<std::uint8_t>& bytes) {
  const auto t0 = std::chrono::steady_clock::now();
  msgpack::object_handle oh =
      msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto t1 = std::chrono::steady_clock::now();
  const Sums sum = checksum(oh.get());
  return {std::chrono::duration<double>(t1 - t0).count(), sum.geoms, sum.position_sum};
}
