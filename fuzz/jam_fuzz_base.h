// A JAM base made from the fuzzer's bytes, for the targets on JAM bases.
//
// Input: the length of .jdx in bytes (2 bytes, little-endian, at most 2048),
// then .jdx (a length that is no multiple of 8 leaves a partial record), then
// the first 24 bytes of the fixed header (its fields); then the message
// headers. The 1000 reserved bytes of the fixed header are filled with zeros
// here, so header offsets count from 1024 as in a real file. Fewer than 24
// header bytes make a .jhr shorter than its fixed header.
#pragma once

#include <algorithm>
#include <string>

#include "fuzz_input.h"
#include "formats/jam/jam_base.h"

namespace vffuzz {

struct JamBase {
  std::string jhr;
  std::string jdx;
};

inline JamBase jam_base_from(Input& input) {
  constexpr size_t kFieldsSize = 24;
  constexpr size_t kMaxIndex = 2048;
  JamBase b;
  const size_t jdx_size = std::min<size_t>(input.value<uint16_t>(), kMaxIndex);
  b.jdx = std::string(input.bytes(jdx_size));
  b.jhr = std::string(input.bytes(kFieldsSize));
  if (b.jhr.size() == kFieldsSize) {
    b.jhr.resize(vf::jam::kFixedHeaderSize, '\0');
    b.jhr += input.rest();
  }
  return b;
}

}  // namespace vffuzz
