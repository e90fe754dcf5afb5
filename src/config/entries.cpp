#include "config/entries.h"

#include <iterator>
#include <utility>

#include "codepage/utf8.h"
#include "runtime/runerror.h"

namespace vf {
namespace {

constexpr int kCtrlZ = 26;
constexpr size_t kShownEntryBytes = 40;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool store_area(Configuration& c, std::string_view format, Text value) {
  c.areas.push_back({format, std::move(value), c.charset_in_force()});
  return true;
}

// A CHARSET: line names a charset this program knows, or refuses the file.
bool store_charset(Configuration& c, Text value) {
  const std::optional<Charset> charset = charset_named(value);
  if (!charset) return false;
  c.charsets.push_back(*charset);
  return true;
}

// The keywords an entry may begin with, each with where its values go; a
// store that refuses its value refuses the file.
struct Keyword {
  std::string_view text;  // colon included: the value follows it
  bool (*store)(Configuration& config, Text value);
};
constexpr Keyword kKeywords[] = {
    {"PATH:", [](Configuration& c, Text v) { return store_area(c, "stored", std::move(v)); }},
    {"JAM:", [](Configuration& c, Text v) { return store_area(c, "jam", std::move(v)); }},
    {"SQUISH:", [](Configuration& c, Text v) { return store_area(c, "squish", std::move(v)); }},
    {"NAME:",
     [](Configuration& c, Text v) {
       c.names.push_back(std::move(v));
       return true;
     }},
    {"CHARSET:", store_charset},
};
constexpr std::string_view kNameKeyword = "NAME:";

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

// Leading bytes that do not begin an entry.
bool is_leading_blank(int byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

Refusal refusal_of(const EntryStart& start, std::string_view written) {
  if (start.at_file_start && written.starts_with(kByteOrderMark)) return Refusal::ByteOrderMark;
  if (written.empty() && start.at_cr_after_cr) return Refusal::CrCrLf;
  if (start.after_comma) return Refusal::AfterComma;
  if (written.empty()) return Refusal::Empty;
  if (written.front() == '#' || written.front() == ';') return Refusal::Comment;
  return Refusal::Unknown;
}

// `written`: the entry's first bytes as the file has them. A CR CR LF line
// end is told on the line its first CR ends.
void note_refusal(const EntryStart& start, std::string_view written, LoadNotes& notes) {
  notes.refusal = refusal_of(start, written);
  notes.refused = start;
  if (notes.refusal == Refusal::CrCrLf) --notes.refused.line;
  notes.refused_entry = std::string(written);
}

// The first name that is not valid UTF-8, where it stands: with CHARSET:
// lines in the file it refuses the file once the file is read.
struct BadName {
  bool found = false;
  EntryStart start;
  std::string shown;

  void note(const EntryStart& at, std::string_view keyword, const Text& value,
            std::string_view written) {
    if (found || keyword != kNameKeyword || valid_utf8(value)) return;
    found = true;
    start = at;
    shown = std::string(written);
  }
};

// Where the file ended: a file with CHARSET: lines and a name that is not
// UTF-8 is refused at that name.
LoadResult at_end(const Configuration& config, const BadName& bad_name, bool stored_any,
                  LoadNotes& told) {
  if (!stored_any) told.refusal = Refusal::NoEntry;
  if (config.charsets.empty() || !bad_name.found) return LoadResult::Accepted;
  told.refusal = Refusal::NameNotUtf8;
  told.refused = bad_name.start;
  told.refused_entry = bad_name.shown;
  return LoadResult::Rejected;
}

}  // namespace

std::string keyword_list() {
  std::string list;
  const size_t count = std::size(kKeywords);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += kKeywords[i].text;
  }
  return list;
}

void EntryReader::consume() {
  const int byte = static_cast<unsigned char>(block_.front());
  count_line_end(byte);
  previous_ = byte;
  ++consumed_;
  block_.remove_prefix(1);
}

// CR LF and LF CR are one line end each, a lone CR or LF one too.
void EntryReader::count_line_end(int byte) {
  if (byte != '\r' && byte != '\n') {
    unpaired_end_ = kEnd;
    return;
  }
  if (unpaired_end_ == ('\r' + '\n' - byte)) {
    unpaired_end_ = kEnd;
    return;
  }
  ++line_ends_;
  unpaired_end_ = byte;
}

// Called before the entry's first byte is consumed, or at the end of the file.
void EntryReader::mark_start() {
  started_ = true;
  start_.line = line_ends_ + 1;
  start_.at_file_start = consumed_ == 0;
  start_.at_cr_after_cr = previous_ == '\r' && peek() == '\r';
}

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
      ended_at_comma_ = consume_if(',');
      if (!ended_at_comma_ && consume_if('\r')) consume_if('\n');
      return;
    }
    if (byte != 0) text += static_cast<char>(byte);
  }
}

// Up to a comma or a carriage return (with its line feed). A line feed does
// not end the entry: it is dropped, and so is a carriage return right after it.
void EntryReader::collect_unquoted(Text& text) {
  for (int byte = peek(); byte != kEnd; byte = peek()) {
    if (!started_ && !is_leading_blank(byte)) mark_start();
    consume();
    switch (byte) {
      case ',':
        ended_at_comma_ = true;
        return;
      case '\r':
        consume_if('\n');
        return;
      case '\n':
        bare_line_feed_ = true;
        consume_if('\r');
        break;
      case 0:
        break;
      default:
        text += static_cast<char>(byte);
    }
  }
}

Text EntryReader::read_entry() {
  skip_spaces();
  if (at_end()) raise_run_error(kErrorInputPastEnd);
  start_ = EntryStart{};
  start_.after_comma = ended_at_comma_;
  started_ = false;
  ended_at_comma_ = false;
  Text collected = make_text("");
  if (peek() == '"') {
    mark_start();
    collect_quoted(collected);
  } else {
    collect_unquoted(collected);
  }
  if (!started_) mark_start();
  return shape_entry(collected);
}

LoadResult load_entries(EntryReader& reader, Configuration& config, LoadNotes* notes) {
  LoadNotes unused;
  LoadNotes& told = notes ? *notes : unused;
  bool stored_any = false;
  BadName bad_name;
  for (;;) {
    enter_step(Step::ConfigEndTest);
    if (reader.at_end()) return at_end(config, bad_name, stored_any, told);
    enter_step(Step::ConfigRead);
    Text entry = reader.read_entry();
    told.bare_line_feed = reader.met_bare_line_feed();
    const std::string shown = entry.substr(0, kShownEntryBytes);
    for (char& c : entry) c = ascii_upper(c);
    const Keyword* keyword = keyword_of(entry);
    if (keyword == nullptr) {
      note_refusal(reader.entry_start(), shown, told);
      return LoadResult::Rejected;
    }
    enter_step(Step::ConfigStore);
    Text value = value_of(entry, *keyword);
    if (told.stored) told.stored(reader.entry_start(), keyword->text, value);
    bad_name.note(reader.entry_start(), keyword->text, value, shown);
    if (!keyword->store(config, std::move(value))) {
      told.refusal = Refusal::UnknownCharset;
      told.refused = reader.entry_start();
      told.refused_entry = shown;
      return LoadResult::Rejected;
    }
    stored_any = true;
  }
}

}  // namespace vf
