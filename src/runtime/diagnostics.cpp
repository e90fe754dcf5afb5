#include "runtime/diagnostics.h"

#include "runtime/writes.h"

namespace vf {
namespace {

struct Diagnostics {
  int fd = 2;
  std::string* capture = nullptr;
  bool silent = false;
  bool problems = false;
};

Diagnostics g_diagnostics;

}  // namespace

void diagnostics_start(int fd, std::string* capture) { g_diagnostics = {fd, capture, false, false}; }

void diagnostics_silence(bool silent) { g_diagnostics.silent = silent; }

std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

void diagnose(std::string_view what) {
  if (g_diagnostics.silent) return;
  // Names and paths from outside are in `what`; escaping the whole line
  // keeps every problem on one line whoever made it.
  std::string line = "vornafel: ";
  line += escaped(what);
  line += '\n';
  if (g_diagnostics.capture)
    g_diagnostics.capture->append(line);
  else
    write_fully(g_diagnostics.fd, line);  // standard error gone: the status still tells
}

void report_problem(std::string_view what) {
  diagnose(what);
  note_problem();
}

void note_problem() { g_diagnostics.problems = true; }

bool run_had_problems() { return g_diagnostics.problems; }

}  // namespace vf
