// Names and paths in standard-error lines: a stranger's control bytes are
// shown, never sent to the sysop's terminal.
#include <gtest/gtest.h>

#include <string>

#include "runtime/diagnostics.h"

namespace {

TEST(Escaping, ControlBytesShowAsHexAndNothingElseChanges) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"/var/spool/ftn/echo", "/var/spool/ftn/echo"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"line\r\nbreak\t", "line\\x0D\\x0Abreak\\x09"},
      {"\x1f\x20\x7e\x7f", "\\x1F ~\\x7F"},
      {"C:\\MAIL\\x41", "C:\\MAIL\\x41"},  // a backslash stays: not reversible, by design
      {"\x80\x8f\xff", "\x80\x8f\xff"},    // code-page letters (CP866 capitals) kept
  };
  for (const auto& c : cases) EXPECT_EQ(vf::escaped(c.bytes), c.shown);
}

// The same in a UTF-8 file: the bytes from 0x80 on as the code page 437
// characters the screen shows, so that the whole line is valid UTF-8.
TEST(Escaping, InUtf8HighBytesBecomeTheirCodePage437Characters) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"John Smith", "John Smith"},
      {std::string("\0\t\r\n\x7f", 5), "\\x00\\x09\\x0D\\x0A\\x7F"},
      {"M\x81ller", "M\xC3\xBCller"},                 // u with diaeresis
      {"\x80\xff", "\xC3\x87\xC2\xA0"},               // C cedilla, no-break space
      {"\xb0\xdb", "\xE2\x96\x91\xE2\x96\x88"},       // shade, full block
      {"C:\\MAIL\\", "C:\\MAIL\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(vf::escaped_utf8(c.bytes), c.shown);
}

}  // namespace
