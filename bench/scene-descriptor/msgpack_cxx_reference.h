#pragma once
// msgpack-cxx's unpack of a by-name world document, the reference point of
// the binary reads (a tree only). Kept in its own unit: its headers are heavy.

#include <cstdint>
#include <vector>

struct MsgpackCxxRead {
  double seconds = 0;  // the unpack alone
  double geoms = 0;    // checksum: geometries and the sum of their positions
  double position_sum = 0;
};

MsgpackCxxRead msgpack_cxx_unpack(const std::vector<std::uint8_t>& bytes);
