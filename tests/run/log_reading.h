// A run's log read back field by field, and a small JAM base to log the
// deletions of: for the tests of the log, in the test process and through
// the built program.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "purge/jam_image.h"
#include "support/harness.h"

namespace vftest::logfile {

// A log line cut into its fields, the time stamp read back into seconds.
struct LogLine {
  std::time_t when = 0;
  long offset = 0;  // seconds east of UTC, as the stamp says
  std::vector<std::string> fields;  // the event and what follows it
};

inline std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
    parts.push_back(text.substr(from, to - from));
  parts.push_back(text.substr(from));
  return parts;
}

// Fails the test when `text` is not a stamp of the form 2026-12-24T04:00:01+01:00.
inline LogLine parse_line(const std::string& text) {
  LogLine line;
  std::vector<std::string> fields = split(text, '\t');
  static const std::regex kStamp(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(fields[0], m, kStamp)) {
    ADD_FAILURE() << "no time stamp: " << text;
    return line;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  line.offset = (m[7] == "-" ? -1 : 1) * (std::stol(m[8]) * 3600 + std::stol(m[9]) * 60);
  line.when = timegm(&tm) - line.offset;
  fields.erase(fields.begin());
  line.fields = fields;
  return line;
}

// The lines of a log, each ended by a line feed; what follows the last one
// (a line cut short) in `rest`.
inline std::vector<LogLine> parse_log(const std::string& log, std::string* rest = nullptr) {
  std::vector<LogLine> lines;
  size_t from = 0;
  for (size_t to; (to = log.find('\n', from)) != std::string::npos; from = to + 1)
    lines.push_back(parse_line(log.substr(from, to - from)));
  if (rest) *rest = log.substr(from);
  else EXPECT_EQ(from, log.size()) << "a log line without its line feed";
  return lines;
}

inline long local_offset(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

// Every line stamped between `before` and `after`, in the local time of then.
inline void expect_stamped_between(const std::vector<LogLine>& lines, std::time_t before,
                            std::time_t after) {
  for (const LogLine& l : lines) {
    EXPECT_GE(l.when, before);
    EXPECT_LE(l.when, after);
    EXPECT_EQ(l.offset, local_offset(l.when));
  }
}

inline std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

inline bool is_process_id(const std::string& field) {
  return !field.empty() && field.find_first_not_of("0123456789") == std::string::npos &&
         std::stol(field) > 1;
}

// The start line's fields, with the process id checked and left out.
inline std::vector<std::string> start_without_pid(const LogLine& start) {
  std::vector<std::string> fields = start.fields;
  EXPECT_EQ(fields.size(), 5u);
  if (fields.size() != 5u) return fields;
  EXPECT_TRUE(is_process_id(fields[4])) << fields[4];
  fields.pop_back();
  return fields;
}

using Fields = std::vector<std::string>;

// A JAM base of John Smith (1), Jane Doe (2) and John Smith (3).
inline void put_jam_base(const std::string& stem) {
  vftest::JamImage image(1, 10, 3);
  for (const char* sender : {"John Smith", "Jane Doe", "John Smith"}) image.add_sender(sender);
  vftest::write_file(stem + ".jhr", image.jhr);
  vftest::write_file(stem + ".jdx", image.jdx);
  vftest::write_file(stem + ".jdt", std::string(200, 't'));
  vftest::write_file(stem + ".jlr", std::string(16, 'l'));
}

}  // namespace vftest::logfile
