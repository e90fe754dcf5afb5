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

}  // namespace
