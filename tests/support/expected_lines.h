// The lines of a run as they reach a redirected standard output (CR LF line
// ends, NUL left out), built from their parts so a test reads like the report.
#pragma once

#include <string>

namespace vftest {

inline std::string line(const std::string& text) { return text + "\r\n"; }

inline std::string area_heading(const std::string& path) {
  return line("") + line("Scanning " + path + " ...") + line("");
}

// The bell, a zone step to column 15, the notice.
inline std::string no_files() {
  return line("") + line("\x07" + std::string(13, ' ') + "** No Files **") + line("");
}

// "from:" at column 24, the sender at column 30.
inline std::string deletion(int number, const std::string& sender) {
  std::string head = "Killed message # " + std::to_string(number) + " ";
  head.resize(23, ' ');
  return line(head + "from: " + sender);
}

inline std::string area_end() { return line(""); }

inline std::string area_total(int count, const std::string& path) {
  return line("") + line("Total of " + std::to_string(count) + " messages deleted from " + path) +
         line("");
}

inline std::string grand_total(int count) {
  return line("") + line(" " + std::to_string(count) + " Messages Deleted");
}

inline std::string configuration_error() {
  return line("") + line("\x07" "Error in VORNAFEL.CFG - aborting");
}

}  // namespace vftest
