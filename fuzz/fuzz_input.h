// Helpers shared by the fuzz targets: reading structured values from the
// fuzzer's bytes, and failing loudly when an invariant breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vffuzz {

// Ends the run with a message the fuzzer shows beside the crashing input.
[[noreturn]] inline void broken(const char* invariant) {
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

inline void require(bool holds, const char* invariant) {
  if (!holds) broken(invariant);
}

// The fuzzer's bytes, taken from the front; reads past the end give zeros.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  template <class T>
  T value() {
    unsigned char raw[sizeof(T)] = {};
    for (unsigned char& b : raw) b = byte();
    T v;
    std::memcpy(&v, raw, sizeof v);
    return v;
  }

  // Up to `wanted` bytes, fewer at the end.
  std::string_view bytes(size_t wanted) {
    const size_t left = size_ - at_;
    const size_t n = wanted < left ? wanted : left;
    std::string_view out(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return out;
  }

  std::string_view rest() { return bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace vffuzz
