// Runs the JAM purge engine on existing bases, with the real files and
// clock, for the benchmark: it stands in for vornafel until the program
// reads JAM bases from its configuration.
//
//   jam_purge_bench [-n NAME]... BASE...
//
// BASE is a path without extension (BASE.jhr, BASE.jdx). The report on
// standard output has vornafel's lines in redirected mode (CR LF ends, one
// write per line), with BASE upper-cased standing for the configured value;
// the deletion lines are formatted here from what the engine reports. For
// each base one line on standard error gives the time of the purge, the
// number of holds of the lock and the longest of them. Status 1 when a base
// could not be opened or a failure ended its purge.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "purge/jam_dos.h"
#include "purge/jam_purge.h"

namespace {

// The listed names, looked up by view: no string is made per message.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Names = std::unordered_set<std::string, ViewHash, std::equal_to<>>;

void emit(const std::string& line) {
  if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::perror("jam_purge_bench: write");
    std::exit(1);
  }
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "Killed message # N" and "from:" at column 24, the sender at column 30; a
// number of more than five digits is followed by one space, and so is "from:".
std::string deletion_line(uint64_t number, std::string_view sender) {
  std::string line = "Killed message # " + std::to_string(number) + ' ';
  if (line.size() < 23) line.resize(23, ' ');
  line += "from: ";
  line += sender;
  return line + "\r\n";
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One base; the deletions are added to `total`. False when it failed.
bool purge(const std::string& base, const Names& names, uint64_t& total) {
  const std::string shown = upper(base);
  emit("\r\nScanning " + shown + " ...\r\n\r\n");
  const auto start = std::chrono::steady_clock::now();
  vf::jam::Failure failure;
  auto files = vf::jam::DosJamFiles::open(base + ".jhr", base + ".jdx", failure);
  vf::jam::PurgeOutcome out;
  std::vector<std::string> lines;
  if (files) {
    out = vf::jam::purge_base(
        *files, vf::jam::system_clock(),
        [&](std::string_view s) { return names.contains(s); },
        [&](const vf::jam::Killed& k) { lines.push_back(deletion_line(k.number, k.display_sender)); });
  } else {
    out.failures.push_back(failure);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  if (out.present == 0) {
    emit("\r\n\a             ** No Files **\r\n\r\n");
  } else {
    for (const std::string& line : lines) emit(line);
    emit("\r\n");
  }
  emit("\r\nTotal of " + std::to_string(out.killed) + " messages deleted from " + shown +
       "\r\n\r\n");
  total += out.killed;
  for (const vf::jam::Failure& f : out.failures)
    std::fprintf(stderr, "jam_purge_bench: %s: %s\n", base.c_str(), vf::jam::describe(f).c_str());
  std::fprintf(stderr,
               "jam_purge_bench: %s: deleted %llu, purge %.1f ms, holds %llu, longest hold %.2f ms\n",
               base.c_str(), static_cast<unsigned long long>(out.killed), ms(took),
               static_cast<unsigned long long>(out.holds), ms(out.longest_hold));
  return out.failures.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Names names;
  int opt;
  while ((opt = getopt(argc, argv, "n:")) != -1) {
    if (opt != 'n') {
      std::fprintf(stderr, "usage: jam_purge_bench [-n NAME]... BASE...\n");
      return 2;
    }
    std::string_view name(optarg);
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    names.insert(upper(name));
  }
  bool ok = true;
  uint64_t total = 0;
  for (int i = optind; i < argc; ++i) ok = purge(argv[i], names, total) && ok;
  emit("\r\n " + std::to_string(total) + " Messages Deleted\r\n");
  return ok ? 0 : 1;
}
