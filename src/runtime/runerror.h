// Run-time errors: numbered failures of a step, never trapped by the program.
//
// A step that fails throws RunError; the run driver's outermost frame turns it
// into the one-line report and ends the run. Like the BASIC runtime this
// program was written for, the runtime keeps the step now running, so that a
// failure deep in a service (a critical error, exhausted text storage) is
// reported with the location of the step that called it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vf {

// A step that can fail: its line number and code offset, and what the line
// on standard error says it was doing. The steps every run and every
// message base has are Step's own; a format's own steps live beside it
// (formats/), each at an offset no other step has.
struct Step {
  uint16_t line;
  uint16_t offset;
  // "cannot open {area} for writing": {configuration}, {area}, {message}
  // and {found} (the message's name and its directory) stand for what the
  // line names; "" when the line names nothing.
  const char* doing;

  static const Step Start;            // before anything else of the run
  static const Step ConfigOpen;       // opening VORNAFEL.CFG
  static const Step ConfigEndTest;    // the end-of-file test before each configuration entry
  static const Step ConfigRead;       // reading and shaping one configuration entry
  static const Step ConfigStore;      // storing an entry's value in its list
  static const Step ConfigErrorLine;  // the configuration error message
  static const Step PathNormalise;    // making an area entry's value ready
  static const Step AreaHeading;      // the Scanning heading of an area
  static const Step SenderCheck;      // deriving the senders and comparing with the name list
  static const Step DeletionLine;     // the Killed message line
  static const Step NoFiles;          // the no-files notice
  static const Step AreaEnd;          // the closing empty line of an area
  static const Step AreaTotal;        // the empty lines and the area total line
  static const Step GrandTotal;       // the empty line and the grand total line
  static const Step EndOfRun;         // closing files and ending the process
  static const Step Open;             // finding and opening a message base's files for the scan
  static const Step Read;             // reading a message base's index and headers
  static const Step OpenForWriting;   // opening them for writing, at the first deletion
  static const Step Lock;             // taking and releasing the lock of a message base
  static const Step Write;            // the writes of a deletion
};

constexpr bool operator==(const Step& a, const Step& b) {
  return a.line == b.line && a.offset == b.offset;
}
// In the order of their offsets.
constexpr bool operator<(const Step& a, const Step& b) { return a.offset < b.offset; }

inline constexpr Step Step::Start{0, 0x0010, "{configuration}"};
inline constexpr Step Step::ConfigOpen{0, 0x0094, "{configuration}"};
inline constexpr Step Step::ConfigEndTest{0, 0x00F6, "{configuration}"};
inline constexpr Step Step::ConfigRead{0, 0x0131, "{configuration}"};
inline constexpr Step Step::ConfigStore{0, 0x01A6, "{configuration}"};
inline constexpr Step Step::ConfigErrorLine{0, 0x0215, "{configuration}"};
inline constexpr Step Step::PathNormalise{0, 0x0288, "{configuration}"};
inline constexpr Step Step::AreaHeading{0, 0x0317, "{area}"};
inline constexpr Step Step::SenderCheck{1090, 0x0624, "{message}"};
inline constexpr Step Step::DeletionLine{0, 0x0795, "{message}"};
inline constexpr Step Step::NoFiles{1090, 0x0823, "{area}"};
inline constexpr Step Step::AreaEnd{1090, 0x0890, "{area}"};
inline constexpr Step Step::AreaTotal{0, 0x090B, ""};
inline constexpr Step Step::GrandTotal{1090, 0x0987, ""};
inline constexpr Step Step::EndOfRun{1090, 0x09F2, ""};
inline constexpr Step Step::Open{0, 0x0A6D, "cannot open {area}"};
inline constexpr Step Step::Read{1090, 0x0AE4, "cannot read {area}"};
inline constexpr Step Step::OpenForWriting{0, 0x0B52, "cannot open {area} for writing"};
inline constexpr Step Step::Lock{0, 0x0BC9, "cannot lock {area}"};
inline constexpr Step Step::Write{0, 0x0CA7, "cannot write {area}"};

// The steps every run and every base has, in the order of their offsets.
std::span<const Step> run_steps();

struct StepLocation {
  uint16_t line;
  uint16_t segment;
  uint16_t offset;
};

StepLocation location_of(Step step);

namespace detail {
extern Step g_current_step;
}  // namespace detail

// The step now running; set by each step before it does anything that can
// fail (several times for every message, so inline).
inline void enter_step(const Step& step) { detail::g_current_step = step; }
inline Step current_step() { return detail::g_current_step; }

// The run-time errors this program raises; error_message holds their texts.
constexpr uint16_t kErrorIllegalFunctionCall = 5;
constexpr uint16_t kErrorOverflow = 6;
constexpr uint16_t kErrorTypeMismatch = 13;
constexpr uint16_t kErrorOutOfStringSpace = 14;
constexpr uint16_t kErrorDeviceTimeout = 24;
constexpr uint16_t kErrorDeviceFault = 25;
constexpr uint16_t kErrorOutOfPaper = 27;
constexpr uint16_t kErrorFileNotFound = 53;
constexpr uint16_t kErrorDeviceIo = 57;
constexpr uint16_t kErrorInputPastEnd = 62;
constexpr uint16_t kErrorTooManyFiles = 67;
constexpr uint16_t kErrorDeviceUnavailable = 68;
constexpr uint16_t kErrorPermissionDenied = 70;
constexpr uint16_t kErrorDiskNotReady = 71;
constexpr uint16_t kErrorDiskMedia = 72;
constexpr uint16_t kErrorPathFileAccess = 75;
constexpr uint16_t kErrorPathNotFound = 76;

struct RunError {
  uint16_t number;
  Step step;
  int error = 0;  // the host's errno behind it; 0 when no host call failed
  // What the step was at, as the line on standard error names it ({message}:
  // a message's file, a base), given by the area scan as the error leaves
  // it; empty outside a scan.
  std::string subject{};
};

[[noreturn]] void raise_run_error(uint16_t number);              // at the current step
[[noreturn]] void raise_run_error(uint16_t number, Step step);
// At the current step, for the failed host call whose errno is `error`.
[[noreturn]] void raise_host_error(uint16_t number, int error);

// The message of an error number, or "Unprintable error".
const char* error_message(uint16_t number);

// The report: CR LF, "<message> in line <n> of module VORNAFEL at address SSSS:OOOO", CR LF.
std::string format_report(uint16_t number, Step step);

}  // namespace vf
