// Reading VORNAFEL.CFG entry by entry, over any source of bytes.
//
// The reader knows the byte rules of the file (line ends, commas, quotes,
// NUL, Ctrl-Z, spaces and tabs); load_entries knows the keywords and fills the
// lists. Neither touches a file: load_configuration (config.h) hands them the
// real file, tests hand them bytes in memory.
#pragma once

#include <functional>
#include <string_view>

#include "config/config.h"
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

  // `notice` is called once, at the first line feed outside quotes that does
  // not directly follow a carriage return: the sign of a file written with LF
  // line ends, which reads as one single entry. The reading does not change.
  void on_bare_line_feed(std::function<void()> notice) { bare_line_feed_ = std::move(notice); }

 private:
  static constexpr int kEnd = -1;

  int peek();  // the next byte (0..255), or kEnd
  void consume() { block_.remove_prefix(1); }
  bool consume_if(int byte);
  void skip_spaces();
  void collect_quoted(Text& text);
  void collect_unquoted(Text& text);
  void note_bare_line_feed();

  ByteSource& source_;
  std::string_view block_;
  bool ended_ = false;  // physical end or Ctrl-Z met: nothing more is read
  std::function<void()> bare_line_feed_;  // called once, then dropped
};

// Reads entries until the end of the file (Accepted) or until an entry that
// begins with none of "PATH:", "JAM:", "NAME:" and "CHARSET:", or a
// CHARSET: that names no known charset (Rejected; nothing after it is
// read). The values go to the end of their lists (PATH: and JAM: to the one
// list of areas, each with the charset of the last CHARSET: before it),
// upper-cased and without surrounding spaces. With any CHARSET: line, the
// first name that is not valid UTF-8 rejects the file once it is read.
// `refusal` tells why a keyword's value was refused (else left empty).
LoadResult load_entries(EntryReader& reader, Configuration& config, Text& refusal);
LoadResult load_entries(EntryReader& reader, Configuration& config);

}  // namespace vf
