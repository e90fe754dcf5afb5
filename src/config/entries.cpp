#include "config/entries.h"

#include <utility>

#include "runtime/runerror.h"

namespace vf {
namespace {

constexpr int kCtrlZ = 26;

// The keywords an entry may begin with, each with where its values go.
struct Keyword {
  std::string_view text;  // colon included: the value follows it
  void (*store)(Configuration& config, Text value);
};
constexpr Keyword kKeywords[] = {
    {"PATH:",
     [](Configuration& c, Text v) { c.areas.push_back({AreaFormat::StoredMessages, std::move(v)}); }},
    {"JAM:", [](Configuration& c, Text v) { c.areas.push_back({AreaFormat::Jam, std::move(v)}); }},
    {"SQUISH:",
     [](Configuration& c, Text v) { c.areas.push_back({AreaFormat::Squish, std::move(v)}); }},
    {"NAME:", [](Configuration& c, Text v) { c.names.push_back(std::move(v)); }},
};

std::string_view without_leading(std::string_view text, std::string_view blanks) {
  const size_t start = text.find_first_not_of(blanks);
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view without_trailing_spaces(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The collected text becomes the entry: leading blanks go; a quoted entry is
// unwrapped as it stands, any other one loses its trailing spaces.
Text shape_entry(std::string_view collected) {
  std::string_view entry = without_leading(collected, " \t\n");
  if (!entry.empty() && entry.front() == '"') {
    entry.remove_prefix(1);
    entry = entry.substr(0, entry.find('"'));
  } else {
    entry = without_trailing_spaces(entry);
  }
  return make_text(entry);
}

// The keyword an (upper-cased) entry begins with, or none.
const Keyword* keyword_of(std::string_view entry) {
  for (const Keyword& keyword : kKeywords)
    if (entry.starts_with(keyword.text)) return &keyword;
  return nullptr;
}

// The value of an entry that starts with `keyword`: the rest, without
// surrounding spaces (tabs stay).
Text value_of(std::string_view entry, const Keyword& keyword) {
  std::string_view value = entry.substr(keyword.text.size());
  return make_text(without_trailing_spaces(without_leading(value, " ")));
}

}  // namespace

int EntryReader::peek() {
  if (ended_) return kEnd;
  if (block_.empty()) {
    block_ = source_.next_block();
    if (block_.empty()) {
      ended_ = true;
      return kEnd;
    }
  }
  const int byte = static_cast<unsigned char>(block_.front());
  if (byte == kCtrlZ) {
    ended_ = true;
    return kEnd;
  }
  return byte;
}

bool EntryReader::at_end() { return peek() == kEnd; }

bool EntryReader::consume_if(int byte) {
  if (peek() != byte) return false;
  consume();
  return true;
}

void EntryReader::skip_spaces() {
  while (consume_if(' ')) {
  }
}

// The opening quote is kept and the closing one dropped; every byte between
// them but NUL belongs to the entry. After it, spaces and one separator
// (a comma, or a carriage return with its line feed) are consumed.
void EntryReader::collect_quoted(Text& text) {
  consume();
  text += '"';
  for (int byte = peek(); byte != kEnd; byte = peek()) {
    consume();
    if (byte == '"') {
      skip_spaces();
      if (!consume_if(',') && consume_if('\r')) consume_if('\n');
      return;
    }
    if (byte != 0) text += static_cast<char>(byte);
  }
}

// Up to a comma or a carriage return (with its line feed). A line feed does
// not end the entry: it is dropped, and so is a carriage return right after it.
void EntryReader::collect_unquoted(Text& text) {
  for (int byte = peek(); byte != kEnd; byte = peek()) {
    consume();
    switch (byte) {
      case ',':
        return;
      case '\r':
        consume_if('\n');
        return;
      case '\n':
        note_bare_line_feed();
        consume_if('\r');
        break;
      case 0:
        break;
      default:
        text += static_cast<char>(byte);
    }
  }
}

void EntryReader::note_bare_line_feed() {
  if (!bare_line_feed_) return;
  const std::function<void()> notice = std::move(bare_line_feed_);
  bare_line_feed_ = nullptr;
  notice();
}

Text EntryReader::read_entry() {
  skip_spaces();
  if (at_end()) raise_run_error(kErrorInputPastEnd);
  Text collected = make_text("");
  if (peek() == '"')
    collect_quoted(collected);
  else
    collect_unquoted(collected);
  return shape_entry(collected);
}

LoadResult load_entries(EntryReader& reader, Configuration& config) {
  for (;;) {
    enter_step(Step::ConfigEndTest);
    if (reader.at_end()) return LoadResult::Accepted;
    enter_step(Step::ConfigRead);
    const Text entry = upper_case(reader.read_entry());
    const Keyword* keyword = keyword_of(entry);
    if (keyword == nullptr) return LoadResult::Rejected;
    enter_step(Step::ConfigStore);
    keyword->store(config, value_of(entry, *keyword));
  }
}

}  // namespace vf
