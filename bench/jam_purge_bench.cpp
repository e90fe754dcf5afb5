// Times the JAM purge engine on a base it makes: N messages, every K-th
// from the listed sender, with headers of the size a tosser writes.
//
//   jam_purge_bench DIR [N [K]]      (N 100000, K 10)
//
// Writes DIR/bench.{jhr,jdx,jdt,jlr}, purges them through the engine with
// the real files and clock, and prints the time of the whole purge, the
// number of holds of the lock and the longest of them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "purge/jam_posix.h"
#include "purge/jam_purge.h"

namespace {

void put32(std::string& to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to += static_cast<char>(v >> (8 * i));
}

void subfield(std::string& to, uint16_t lo_id, const std::string& data) {
  to += static_cast<char>(lo_id);
  to += static_cast<char>(lo_id >> 8);
  to += std::string(2, '\0');
  put32(to, static_cast<uint32_t>(data.size()));
  to += data;
}

std::string header(const std::string& sender, uint32_t number) {
  std::string sub;
  subfield(sub, 0, "2:5020/1042.7");
  subfield(sub, 2, sender);
  subfield(sub, 3, "All");
  subfield(sub, 6, "Re: message " + std::to_string(number));
  subfield(sub, 4, "2:5020/1042.7 " + std::to_string(0x5f000000 + number));
  subfield(sub, 7, "CrashMail II/Linux 1.7");
  subfield(sub, 2001, "5020/1042 1043 1044 1045 1046 1047");
  subfield(sub, 2002, "5020/1042");
  std::string h("JAM\0", 4);
  h += std::string("\1\0\0\0", 4);  // revision, reserved
  put32(h, static_cast<uint32_t>(sub.size()));
  h += std::string(36, '\0');  // timesread .. dateprocessed
  put32(h, number);
  put32(h, 0x01000000);  // TYPEECHO
  put32(h, 0);
  h += std::string(8, '\0');  // txtoffset, txtlen
  put32(h, 0xFFFFFFFF);
  put32(h, 0);
  return h + sub;
}

void write_base(const std::string& base, uint32_t n, uint32_t k) {
  std::string jhr("JAM\0", 4);
  put32(jhr, 0);
  put32(jhr, 0);
  put32(jhr, n);
  put32(jhr, 0xFFFFFFFF);
  put32(jhr, 1);
  jhr.resize(1024, '\0');
  std::string jdx;
  for (uint32_t i = 0; i < n; ++i) {
    put32(jdx, 0);
    put32(jdx, static_cast<uint32_t>(jhr.size()));
    jhr += header(i % k == 0 ? "Spammer" : "Friend Number " + std::to_string(i % 97), i + 1);
  }
  std::ofstream(base + ".jhr", std::ios::binary) << jhr;
  std::ofstream(base + ".jdx", std::ios::binary) << jdx;
  std::ofstream(base + ".jdt", std::ios::binary) << "";
  std::ofstream(base + ".jlr", std::ios::binary) << "";
}

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jam_purge_bench DIR [N [K]]\n");
    return 2;
  }
  const std::string base = std::string(argv[1]) + "/bench";
  const uint32_t n = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 100000;
  const uint32_t k = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 10;
  write_base(base, n, k);

  const auto start = std::chrono::steady_clock::now();
  vf::jam::Failure failure;
  auto files = vf::jam::PosixJamFiles::open(base + ".jhr", base + ".jdx", failure);
  if (!files) {
    std::fprintf(stderr, "jam_purge_bench: %s\n", vf::jam::describe(failure).c_str());
    return 1;
  }
  uint64_t killed = 0;
  const vf::jam::PurgeOutcome out = vf::jam::purge_base(
      *files, vf::jam::system_clock(), [](std::string_view s) { return s == "SPAMMER"; },
      [&](const vf::jam::Killed&) { ++killed; });
  const auto took = std::chrono::steady_clock::now() - start;
  for (const vf::jam::Failure& f : out.failures)
    std::fprintf(stderr, "jam_purge_bench: %s\n", vf::jam::describe(f).c_str());
  std::printf("messages %u, deleted %llu, purge %.1f ms, holds %llu, longest hold %.2f ms\n", n,
              static_cast<unsigned long long>(killed), ms(took),
              static_cast<unsigned long long>(out.holds), ms(out.longest_hold));
  return out.failures.empty() ? 0 : 1;
}
