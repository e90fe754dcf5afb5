// The real JAM programs as test peers: crashwrite and crashmail make a base,
// jamnntpd reads it back over NNTP on a private loopback (tests/jam/*.sh).
//
// crashmail comes from its Debian package (.ci/run installs it); jamnntpd's
// i386 build is unpacked under the build tree's peers/jamnntpd by the
// fetch_jamnntpd test (or VORNAFEL_JAMNNTPD names the binary). A test that needs them fails when they
// cannot run; it never skips.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/tmux_pane.h"  // run_command
#include "support/harness.h"

namespace vftest::peers {

inline std::string script(const std::string& name) {
  return std::string(VORNAFEL_SOURCE_DIR) + "/tests/jam/" + name;
}

inline std::string jamnntpd_path() {
  if (const char* set = std::getenv("VORNAFEL_JAMNNTPD")) return set;
  return std::string(VORNAFEL_PEERS_DIR) + "/jamnntpd/usr/sbin/jamnntpd";
}

// Tosses one message per sender, in order, into a new base dir/<name>, and
// gives the base's path (without extension); a failure is the test's. Message i (from 1) has the
// subject "Message i", and the kludge line kludges[i - 1] in its text where one is given
// ("" for none).
inline std::string toss(const TempDir& dir, const std::string& name,
                        const std::vector<std::string>& senders,
                        const std::vector<std::string>& kludges = {}) {
  const auto lines_of = [](const std::vector<std::string>& texts) {
    std::string lines;
    for (const std::string& s : texts) lines += s + "\n";
    return lines;
  };
  const std::string work = dir / (name + ".work");
  make_dir(work);
  write_file(work + "/senders", lines_of(senders));
  write_file(work + "/kludges", lines_of(kludges));
  const std::string base = dir / name;
  int status = -1;
  const std::string out = run_command(
      {"sh", script("toss.sh"), work, base, work + "/senders", "1", work + "/kludges"}, &status);
  if (status != 0)
    ADD_FAILURE() << "crashwrite and crashmail could not make the base (.ci/run installs "
                     "crashmail):\n"
                  << out;
  return base;
}

// Starts toss.sh in the background to append to the base at `base` the
// messages of the senders in the file `senders`, numbered from `first`; its
// output goes into the file `out`. Gives its process id.
inline pid_t start_toss(const std::string& work, const std::string& base,
                        const std::string& senders, size_t first, const std::string& out) {
  const std::string toss_sh = script("toss.sh");
  const std::string from = std::to_string(first);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(127);
    execlp("sh", "sh", toss_sh.c_str(), work.c_str(), base.c_str(), senders.c_str(),
           from.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

struct Article {
  uint64_t number = 0;
  std::string subject;
  std::string from;  // the sender's name as the reader shows it, before " <address>"
};

struct Listing {
  int status = -1;          // of nntp.sh: 0 when jamnntpd ran, answered and was stopped
  std::string group_line;  // the answer to GROUP
  std::vector<Article> articles;
  bool ended = false;  // the XOVER listing ended with its "." line
  std::string raw;
};

inline std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
    parts.push_back(text.substr(from, to - from));
  parts.push_back(text.substr(from));
  return parts;
}

inline Article article_of(const std::string& line) {
  const std::vector<std::string> fields = split(line, '\t');
  Article a;
  a.number = std::stoull(fields.at(0));
  a.subject = fields.at(1);
  a.from = fields.at(2).substr(0, fields.at(2).rfind(" <"));
  return a;
}

// jamnntpd's answers to GROUP and to XOVER over [low, high], in a network
// namespace of their own; the server is stopped before this returns.
inline Listing list_group(const std::string& base, uint64_t low, uint64_t high) {
  Listing l;
  l.raw = run_command({"bash", script("nntp.sh"), jamnntpd_path(), base + ".nntp", base,
                       "GROUP TEST", "XOVER " + std::to_string(low) + "-" + std::to_string(high)},
                      &l.status);
  if (l.status != 0) {
    ADD_FAILURE() << "jamnntpd could not run (the fetch_jamnntpd test unpacks its i386 build to "
                  << jamnntpd_path() << " and installs libc6:i386 and iproute2):\n"
                  << l.raw;
    return l;
  }
  bool in_listing = false;
  for (std::string line : split(l.raw, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (in_listing) {
      if (line == ".") {
        in_listing = false;
        l.ended = true;
      } else {
        l.articles.push_back(article_of(line));
      }
    } else if (line.rfind("211 ", 0) == 0) {
      l.group_line = line;
    } else if (line.rfind("224 ", 0) == 0) {
      in_listing = true;
    }
  }
  return l;
}

// jamnntpd lists, of a base tossed from `senders` and numbered from `first`,
// exactly the messages at the positions `shown`; its GROUP counts every
// index record, deleted ones too.
inline void expect_reader_lists(const std::string& base, const std::vector<std::string>& senders,
                                uint64_t first, const std::vector<size_t>& shown) {
  const uint64_t last = first + senders.size() - 1;
  const Listing listing = list_group(base, first, last);
  ASSERT_EQ(listing.status, 0);
  // GROUP counts the index records: number, first and last article.
  EXPECT_EQ(listing.group_line.substr(0, listing.group_line.find(" TEST")),
            "211 " + std::to_string(senders.size()) + " " + std::to_string(first) + " " +
                std::to_string(last))
      << listing.raw;
  EXPECT_TRUE(listing.ended) << listing.raw;
  ASSERT_EQ(listing.articles.size(), shown.size()) << listing.raw;
  for (size_t k = 0; k < shown.size(); ++k) {
    const Article& a = listing.articles[k];
    const size_t i = shown[k];
    SCOPED_TRACE(i);
    EXPECT_EQ(a.number, first + i);
    EXPECT_EQ(a.subject, "Message " + std::to_string(i + 1));
    // jamnntpd shows the name's bytes as they stand, "unknown" for none.
    EXPECT_EQ(a.from, senders[i].empty() ? "unknown" : senders[i]);
  }
}

}  // namespace vftest::peers
