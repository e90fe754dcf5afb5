// JAM bases built byte by byte for the tests: the images of .jhr and .jdx,
// with every field where the format puts it, so a test can break one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vftest {

inline void put32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

inline void put16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

inline uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

struct JamSubfield {
  uint16_t lo_id;
  std::string data;
};

// A message header and its subfields, as they stand in .jhr.
inline std::string jam_header(const std::vector<JamSubfield>& subfields, uint32_t attribute,
                              uint32_t number = 0) {
  std::string sub;
  for (const JamSubfield& f : subfields) {
    std::string head(8, '\0');
    put16(head, 0, f.lo_id);
    put32(head, 4, static_cast<uint32_t>(f.data.size()));
    sub += head + f.data;
  }
  std::string h(76, '\0');
  h.replace(0, 4, std::string("JAM\0", 4));
  put16(h, 4, 1);  // revision
  put32(h, 8, static_cast<uint32_t>(sub.size()));
  put32(h, 48, number);
  put32(h, 52, attribute);
  put32(h, 68, 0xFFFFFFFF);  // no password
  return h + sub;
}

// A base in memory: the fixed header, then each added header, indexed in
// the order added.
struct JamImage {
  std::string jhr;
  std::string jdx;

  explicit JamImage(uint32_t base_msg_num = 1, uint32_t mod_counter = 0, uint32_t active = 0) {
    jhr.assign(1024, '\0');
    jhr.replace(0, 4, std::string("JAM\0", 4));
    put32(jhr, 8, mod_counter);
    put32(jhr, 12, active);
    put32(jhr, 16, 0xFFFFFFFF);
    put32(jhr, 20, base_msg_num);
  }

  // Appends a header and its index record; gives the header's offset.
  size_t add(const std::string& header, uint32_t to_crc = 0) {
    const size_t offset = jhr.size();
    jhr += header;
    index(to_crc, static_cast<uint32_t>(offset));
    return offset;
  }

  void index(uint32_t to_crc, uint32_t offset) {
    std::string rec(8, '\0');
    put32(rec, 0, to_crc);
    put32(rec, 4, offset);
    jdx += rec;
  }

  void add_sender(const std::string& sender, uint32_t attribute = 0) {
    add(jam_header({{0, "2:200/2"}, {kSender, sender}, {6, "Subject"}}, attribute));
  }

  static constexpr uint16_t kSender = 2;
};

}  // namespace vftest
