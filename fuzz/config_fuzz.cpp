// The configuration loader over arbitrary bytes: it accepts, rejects or ends
// with "Input past end of file", never anything else; the values it keeps are
// upper-case, NUL-free and stripped of surrounding spaces; how the file is
// cut into blocks changes nothing; and JAM: is read by the same rules as
// PATH:: each byte 0x01 of the file spelled as either keyword, in a letter
// case the input picks, gives the same configuration but for the format of
// the areas it begins.
#include <cstdint>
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
  // What the lines on standard error and --check tell: each entry's line,
  // why the file was refused, where, and as what.
  std::vector<uint64_t> lines;
  vf::Refusal refusal = vf::Refusal::None;
  uint64_t refused_line = 0;
  std::string refused_entry;
  bool bare_line_feed = false;
  bool operator==(const Outcome& o) const {
    return result == o.result && config.areas == o.config.areas && config.names == o.config.names &&
           lines == o.lines && refusal == o.refusal && refused_line == o.refused_line &&
           refused_entry == o.refused_entry && bare_line_feed == o.bare_line_feed;
  }
};

Outcome load(std::string_view file, size_t block) {
  MemorySource source(file, block);
  vf::EntryReader reader(source);
  Outcome out;
  vf::LoadNotes notes;
  notes.stored = [&out](const vf::EntryStart& where, std::string_view, const vf::Text&) {
    out.lines.push_back(where.line);
  };
  try {
    out.result = vf::load_entries(reader, out.config, &notes) == vf::LoadResult::Accepted ? 0 : 1;
  } catch (const vf::RunError& error) {
    out.result = error.number;
    require(error.step == vf::Step::ConfigRead, "the loader fails only while reading an entry");
  }
  out.refusal = notes.refusal;
  out.refused_line = notes.refused.line;
  out.refused_entry = notes.refused_entry;
  out.bare_line_feed = notes.bare_line_feed;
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

// `file` with every byte 0x01 spelled `keyword`, each letter lower-case
// where its bit in `cases` is set.
std::string spelled(std::string_view file, std::string_view keyword, unsigned cases) {
  std::string word(keyword);
  for (size_t i = 0; i < word.size(); ++i)
    if ((cases >> i & 1) && word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] + 32);
  std::string out;
  for (char c : file) {
    if (c == '\x01')
      out += word;
    else
      out += c;
  }
  return out;
}

// A value with both keywords, wherever they stand in it, as one byte 0x01:
// what a value read from either spelling of a file holds alike.
std::string canonical(std::string_view value) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    if (value.substr(at).starts_with("PATH:")) {
      out += '\x01';
      at += 5;
    } else if (value.substr(at).starts_with("JAM:")) {
      out += '\x01';
      at += 4;
    } else {
      out += value[at++];
    }
  }
  return out;
}

void check_jam_read_as_path(std::string_view file) {
  const unsigned cases = static_cast<unsigned>(file.size()) * 2654435761u;  // a spread of letter cases
  const Outcome as_path = load(spelled(file, "PATH:", cases), 512);
  const Outcome as_jam = load(spelled(file, "JAM:", cases >> 5), 512);
  require(as_path.result == as_jam.result, "JAM: and PATH: accept and reject alike");
  require(as_path.config.names.size() == as_jam.config.names.size() &&
              as_path.config.areas.size() == as_jam.config.areas.size(),
          "JAM: and PATH: entries are counted alike");
  for (size_t i = 0; i < as_path.config.names.size(); ++i)
    require(canonical(as_path.config.names[i]) == canonical(as_jam.config.names[i]),
            "a name reads alike beside either keyword");
  // Spelled NAME:, the entries 0x01 begins are names: so many of them were
  // areas above, and spelled JAM:, every one of them was a JAM base.
  const Outcome as_name = load(spelled(file, "NAME:", cases >> 10), 512);
  require(as_name.result == as_path.result, "NAME: and PATH: accept and reject alike");
  const size_t begun = as_path.config.areas.size() - as_name.config.areas.size();
  require(as_name.config.areas.size() <= as_path.config.areas.size() &&
              as_name.config.names.size() == as_path.config.names.size() + begun,
          "an entry 0x01 begins is an area or a name as its keyword says");
  const auto jam_bases = [](const Outcome& o) {
    size_t n = 0;
    for (const vf::AreaEntry& area : o.config.areas) n += area.format == "jam";
    return n;
  };
  require(jam_bases(as_jam) == jam_bases(as_path) + begun, "every entry begun by JAM: is a JAM base");
  for (size_t i = 0; i < as_path.config.areas.size(); ++i) {
    const vf::AreaEntry& p = as_path.config.areas[i];
    const vf::AreaEntry& j = as_jam.config.areas[i];
    require(canonical(p.value) == canonical(j.value), "a JAM: value is read as a PATH: value");
    require(p.format == j.format ||
                (p.format == "stored" && j.format == "jam"),
            "only the keyword spelled JAM: makes a JAM base");
  }
}

// Line numbers rise with the entries and stay within the file's line ends;
// a refusal comes with a rejection or an empty file, its entry cut short.
void check_places(std::string_view file, const Outcome& o) {
  uint64_t line_end_bytes = 0;
  for (char c : file.substr(0, file.find('\x1a'))) line_end_bytes += c == '\r' || c == '\n';
  for (size_t i = 0; i < o.lines.size(); ++i) {
    require(o.lines[i] >= 1 && o.lines[i] <= line_end_bytes + 1, "an entry's line is in the file");
    require(i == 0 || o.lines[i] >= o.lines[i - 1], "entries' lines never go back");
  }
  require((o.result == 1) == (o.refusal != vf::Refusal::None && o.refusal != vf::Refusal::NoEntry),
          "a rejected file, and only one, has the reason of an entry");
  require(o.refusal != vf::Refusal::NoEntry || (o.result == 0 && o.lines.empty()),
          "no entry: an accepted file without one");
  require(o.refused_entry.size() <= 40, "the entry shown is cut at 40 bytes");
  if (o.result == 1) {
    require(o.refused_line <= line_end_bytes + 1, "the refused entry's line is in the file");
    require(o.lines.empty() || o.refused_line + 1 >= o.lines.back(),
            "the refused entry follows the entries stored");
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
  check_places(file, whole);
  if (file.find('\x01') != std::string_view::npos) check_jam_read_as_path(file);
  return 0;
}
