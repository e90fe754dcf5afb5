// The configuration loader over arbitrary bytes: it accepts, rejects or ends
// with "Input past end of file", never anything else; the values it keeps are
// upper-case, NUL-free and stripped of surrounding spaces; and how the file
// is cut into blocks changes nothing.
#include <string>
#include <vector>

#include "config/entries.h"
#include "runtime/runerror.h"
#include "fuzz_input.h"

namespace {

using vffuzz::require;

// The file's bytes in blocks of one size.
class MemorySource final : public vf::ByteSource {
 public:
  MemorySource(std::string_view bytes, size_t block) : bytes_(bytes), block_(block) {}
  std::string_view next_block() override {
    std::string_view piece = bytes_.substr(0, block_);
    bytes_.remove_prefix(piece.size());
    return piece;
  }

 private:
  std::string_view bytes_;
  size_t block_;
};

struct Outcome {
  int result = 0;  // 0 accepted, 1 rejected, else the run-time error
  vf::Configuration config;
  bool operator==(const Outcome& o) const {
    return result == o.result && config.areas == o.config.areas && config.names == o.config.names;
  }
};

Outcome load(std::string_view file, size_t block) {
  MemorySource source(file, block);
  vf::EntryReader reader(source);
  Outcome out;
  try {
    out.result = vf::load_entries(reader, out.config) == vf::LoadResult::Accepted ? 0 : 1;
  } catch (const vf::RunError& error) {
    out.result = error.number;
    require(error.step == vf::Step::ConfigRead, "the loader fails only while reading an entry");
  }
  return out;
}

void check_values(const std::vector<vf::Text>& values) {
  for (const vf::Text& v : values) {
    require(v.find('\0') == vf::Text::npos, "no NUL byte in a value");
    for (char c : v) require(c < 'a' || c > 'z', "values are upper-cased");
    require(v.empty() || (v.front() != ' ' && v.back() != ' '), "no surrounding spaces");
    require(v.find('\x1a') == vf::Text::npos, "nothing after a Ctrl-Z is read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const size_t block = 1 + input.byte() % 64;
  const std::string_view file = input.rest();

  const Outcome whole = load(file, 512);
  require(whole.result == 0 || whole.result == 1 || whole.result == vf::kErrorInputPastEnd,
          "accepted, rejected or error 62");
  for (const vf::AreaEntry& area : whole.config.areas) check_values({area.value});
  check_values(whole.config.names);
  require(load(file, block) == whole, "the block size changes nothing");
  return 0;
}
