// A scratch directory with area A, and the report of a run over it: for the
// tests of message files that turn hostile, in the test process and through
// the built program.
#pragma once

#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace vftest::hostile {

inline constexpr const char* kConfiguration = "PATH:A\r\nNAME:John Smith\r\n";

// The report of a run over area A that deletes the listed sender's messages
// `numbers`, in this order (the directory's).
inline std::string report_deleting(const std::vector<int>& numbers) {
  std::string lines;
  for (int number : numbers) lines += deletion(number, "John Smith");
  const int count = static_cast<int>(numbers.size());
  return area_heading("A\\") + lines + area_end() + area_total(count, "A\\") + grand_total(count);
}

// A scratch directory with VORNAFEL.CFG and area A holding `listed` (from
// John Smith) and `others` (from Jane Doe).
struct Scratch {
  vftest::TempDir dir;
  std::string area = dir / "A";
  Scratch(const std::vector<std::string>& listed, const std::vector<std::string>& others = {},
          const std::string& configuration = kConfiguration) {
    vftest::write_file(dir / "VORNAFEL.CFG", configuration);
    vftest::make_dir(area);
    for (const std::string& name : listed) put_message(area, name, "John Smith");
    for (const std::string& name : others) put_message(area, name, "Jane Doe");
  }
  std::string operator/(const std::string& relative) const { return dir / relative; }
};

}  // namespace vftest::hostile
