#include "runtime/diagnostics.h"

#include <cstdint>
#include <vector>

#include "runtime/glyphs.h"
#include "runtime/writes.h"

namespace vf {
namespace {

struct Diagnostics {
  int fd = 2;
  std::string* capture = nullptr;
  bool holding = false;
  bool problems = false;
  std::vector<std::string> held;
  uint64_t beyond_held = 0;
  void (*echo)(std::string_view) = nullptr;  // kept by diagnostics_start
};

Diagnostics g_diagnostics;

// `bytes` with 0x00-0x1F and 0x7F as \xHH, and each byte from 0x80 on as
// `high` gives it.
template <typename High>
std::string escape_controls(std::string_view bytes, High high) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else if (byte >= 0x80) {
      shown += high(byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

void write_line(const std::string& line) {
  if (g_diagnostics.capture)
    g_diagnostics.capture->append(line);
  else
    write_fully(g_diagnostics.fd, line);  // standard error gone: the status still tells
}

void hold_line(std::string line) {
  if (g_diagnostics.held.size() < kMaxHeldLines)
    g_diagnostics.held.push_back(std::move(line));
  else
    ++g_diagnostics.beyond_held;
}

}  // namespace

void diagnostics_start(int fd, std::string* capture) {
  const auto echo = g_diagnostics.echo;
  g_diagnostics = Diagnostics{};
  g_diagnostics.echo = echo;
  g_diagnostics.fd = fd;
  g_diagnostics.capture = capture;
}

void diagnostics_echo(void (*echo)(std::string_view text)) { g_diagnostics.echo = echo; }

void diagnostics_hold(bool hold) { g_diagnostics.holding = hold; }

void diagnostics_release() {
  if (!g_diagnostics.holding) return;
  g_diagnostics.holding = false;
  for (const std::string& line : g_diagnostics.held) write_line(line);
  if (g_diagnostics.beyond_held > 0)
    write_line("vornafel: and " + std::to_string(g_diagnostics.beyond_held) + " more\n");
  g_diagnostics.held.clear();
  g_diagnostics.beyond_held = 0;
}

std::string escaped(std::string_view bytes) {
  return escape_controls(bytes, [](unsigned char byte) { return static_cast<char>(byte); });
}

std::string escaped_utf8(std::string_view bytes) {
  return escape_controls(bytes, [](unsigned char byte) { return glyph_utf8(byte); });
}

// The log gets the line after standard error, and also while the screen
// holds standard error back.
void diagnose(std::string_view what) {
  // Names and paths from outside are in `what`; escaping the whole line
  // keeps every problem on one line whoever made it.
  std::string line = "vornafel: ";
  line += escaped(what);
  line += '\n';
  if (g_diagnostics.holding)
    hold_line(std::move(line));
  else
    write_line(line);
  if (g_diagnostics.echo) g_diagnostics.echo(what);
}

void report_problem(std::string_view what) {
  diagnose(what);
  note_problem();
}

void note_problem() { g_diagnostics.problems = true; }

bool run_had_problems() { return g_diagnostics.problems; }

}  // namespace vf
