// Reading VORNAFEL.CFG entry by entry, over any source of bytes.
//
// The reader knows the byte rules of the file (line ends, commas, quotes,
// NUL, Ctrl-Z, spaces and tabs); load_entries knows the keywords and fills the
// lists (configuration.h). Neither touches a file: load_configuration
// (config.h) hands them the real file, tests hand them bytes in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "runtime/text.h"

namespace vf {

// The bytes of the file, block by block, in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next block; an empty block means the file has ended. The bytes stay
  // valid until the next call.
  virtual std::string_view next_block() = 0;
};

// Where the entry read last began, for the lines that name it.
struct EntryStart {
  // 1 + the line ends (CR LF, LF CR, a lone CR or a lone LF, inside quotes
  // too) before its first byte after leading spaces, tabs and line feeds.
  uint64_t line = 1;
  bool at_file_start = false;   // that byte is the file's first
  bool at_cr_after_cr = false;  // that byte is a CR right after a CR
  bool after_comma = false;     // the entry before it ended at a comma outside quotes
};

class EntryReader {
 public:
  explicit EntryReader(ByteSource& source) : source_(source) {}

  // True when no byte is left, the next byte is Ctrl-Z, or a Ctrl-Z was met.
  // Looks at the next byte without consuming it.
  bool at_end();

  // Reads the next entry: collects it from the file, then shapes it (leading
  // blanks removed; a quoted entry unwrapped, any other one stripped of its
  // trailing spaces). Raises kErrorInputPastEnd when only spaces remain.
  Text read_entry();

  // Whether a line feed outside quotes that does not directly follow a
  // carriage return has been read: the sign of a file written with LF line
  // ends, which reads as one single entry. The reading does not change.
  bool met_bare_line_feed() const { return bare_line_feed_; }

  const EntryStart& entry_start() const { return start_; }

 private:
  static constexpr int kEnd = -1;

  int peek();  // the next byte (0..255), or kEnd
  void consume();
  bool consume_if(int byte);
  void skip_spaces();
  void collect_quoted(Text& text);
  void collect_unquoted(Text& text);
  void mark_start();
  void count_line_end(int byte);

  ByteSource& source_;
  std::string_view block_;
  bool ended_ = false;  // physical end or Ctrl-Z met: nothing more is read
  bool bare_line_feed_ = false;
  // The position of the next byte: line ends before it, and what came last.
  uint64_t line_ends_ = 0;
  uint64_t consumed_ = 0;
  int previous_ = kEnd;
  int unpaired_end_ = kEnd;  // a CR or LF that may still pair with the next byte
  bool started_ = false;     // the entry being read has its first byte
  bool ended_at_comma_ = false;
  EntryStart start_;
};

// Why a file was refused, for its line on standard error.
enum class Refusal : uint8_t {
  None,
  NoEntry,        // nothing but the end of the file
  ByteOrderMark,  // EF BB BF as its first bytes
  CrCrLf,         // an empty entry at a CR right after a CR
  AfterComma,     // the entry began after a comma outside quotes
  Empty,          // a blank line
  Comment,        // an entry beginning with # or ;
  Unknown,        // any other entry without a keyword
  UnknownCharset, // a CHARSET: naming no charset this program knows
  NameNotUtf8,    // with CHARSET: lines, the first NAME: that is not UTF-8 text
};

// What load_entries tells beyond its result.
struct LoadNotes {
  // Called for each entry stored, in file order (for a listing of the file).
  std::function<void(const EntryStart& where, std::string_view keyword, const Text& value)> stored;
  Refusal refusal = Refusal::None;
  EntryStart refused;  // where the refused entry began
  std::string refused_entry;  // its first 40 bytes as the file has them (not upper-cased)
  bool bare_line_feed = false;  // EntryReader::met_bare_line_feed when the reading stopped
};

// The keywords, as a reason line lists them: "PATH:, JAM:, SQUISH:, NAME: or
// CHARSET:".
std::string keyword_list();

// Reads entries until the end of the file (Accepted) or until an entry that
// begins with none of "PATH:", "JAM:", "SQUISH:", "NAME:" and "CHARSET:", or
// a CHARSET: that names no charset this program knows (Rejected; nothing
// after it is read). The values go to the end of their lists (PATH:, JAM:
// and SQUISH: to the one list of areas, each with the charset of the last
// CHARSET: before it), upper-cased and without surrounding spaces. With any
// CHARSET: line, the first name that is not valid UTF-8 refuses the file once
// it is read.
// A refused file gets its Refusal in `notes`; an accepted one without any
// entry is Refusal::NoEntry there (and Accepted).
LoadResult load_entries(EntryReader& reader, Configuration& config, LoadNotes* notes = nullptr);

}  // namespace vf
