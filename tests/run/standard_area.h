// An area two directories down with listed and other senders: for the tests
// of the standard descriptors, in the test process and through the built
// program.
#pragma once

#include "purge/area_files.h"
#include "support/harness.h"

namespace vftest::standard {

// Listed and other senders, so a report line written into any message of
// either kind would show, in an area two directories down: the first one is
// opened and closed on the way, which leaves its number free for a message.
struct Message {
  const char* name;
  const char* sender;
  bool listed;
};
inline constexpr Message kMessages[] = {
    {"1.MSG", "John Smith", true},
    {"2.MSG", "Jane Doe", false},
    {"3.MSG", "John Smith", true},
    {"4.MSG", "Somebody Else", false},
};

inline void make_area(const TempDir& dir) {
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:MAIL\\ECHO\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "mail");
  vftest::make_dir(dir / "mail/echo");
  for (const auto& m : kMessages) vftest::put_message(dir / "mail/echo", m.name, m.sender);
}

}  // namespace vftest::standard
