// Run-time errors: numbered failures of a step, never trapped by the program.
//
// A step that fails throws RunError; the run driver's outermost frame turns it
// into the one-line report and ends the run. Like the BASIC runtime this
// program was written for, the runtime keeps the step now running, so that a
// failure deep in a service (a critical error, exhausted text storage) is
// reported with the location of the step that called it.
#pragma once

#include <cstdint>
#include <string>

namespace vf {

// Every step that can fail. Each has its own line number and code offset.
enum class Step : uint8_t {
  Start,            // before anything else of the run
  ConfigOpen,       // opening VORNAFEL.CFG
  ConfigEndTest,    // the end-of-file test before each configuration entry
  ConfigRead,       // reading and shaping one configuration entry
  ConfigStore,      // storing an entry's value in its list
  ConfigErrorLine,  // the configuration error message
  PathNormalise,    // appending the backslash to a path entry
  AreaHeading,      // the Scanning heading of an area
  FindFirst,        // the first search of an area
  FindNext,         // every further search of an area
  FoundName,        // taking the found name and building the full path
  MessageNumber,    // reading the message number from the base name
  OpenMessage,      // opening a message file
  ReadHeader,       // reading the stored message header
  SenderCheck,      // deriving the senders and comparing with the name list
  CloseMessage,     // closing a message file
  DeleteMessage,    // the delete service
  DeletionLine,     // the Killed message line
  NoFiles,          // the no-files notice
  AreaEnd,          // the closing empty line of an area
  AreaTotal,        // the empty lines and the area total line
  GrandTotal,       // the empty line and the grand total line
  EndOfRun,         // closing files and ending the process
  JamOpen,          // finding and opening a JAM base's files for the scan
  JamRead,          // reading a JAM base's index and headers
  JamOpenForWriting,  // opening them for writing, at the first deletion
  JamLock,          // taking and releasing the lock of a JAM base
  JamCheckFiles,    // checking, under the lock, that the base's paths still name its files
  JamWrite,         // the writes of a deletion
  JamClose,         // closing a JAM base's files
  SquishOpen,       // finding and opening a Squish base's files for the scan
  SquishRead,       // reading a Squish base's header, index and frames
  SquishOpenForWriting,  // opening them for writing, at the first deletion
  SquishLock,       // taking and releasing the lock of a Squish base
  SquishCheckFiles,  // checking, under the lock, that the base's paths still name its files
  SquishWrite,      // the writes of a hold's deletions
  SquishClose,      // closing a Squish base's files
  Count_
};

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
inline void enter_step(Step step) { detail::g_current_step = step; }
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
};

[[noreturn]] void raise_run_error(uint16_t number);              // at the current step
[[noreturn]] void raise_run_error(uint16_t number, Step step);

// The message of an error number, or "Unprintable error".
const char* error_message(uint16_t number);

// The report: CR LF, "<message> in line <n> of module VORNAFEL at address SSSS:OOOO", CR LF.
std::string format_report(uint16_t number, Step step);

}  // namespace vf
