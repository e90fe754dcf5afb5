#include "runtime/runerror.h"

#include <cstdio>

namespace vf {
namespace {

// The segment at which the program's one code module sits for this run.
constexpr uint16_t kCodeSegment = 0x1F3C;

struct StepInfo {
  uint16_t line;
  uint16_t offset;
};

// Line numbers and code offsets of the steps, in the order of enum Step.
constexpr StepInfo kSteps[] = {
    {0, 0x0010},     // Start
    {0, 0x0094},     // ConfigOpen
    {0, 0x00F6},     // ConfigEndTest
    {0, 0x0131},     // ConfigRead
    {0, 0x01A6},     // ConfigStore
    {0, 0x0215},     // ConfigErrorLine
    {0, 0x0288},     // PathNormalise
    {0, 0x0317},     // AreaHeading
    {0, 0x0392},     // FindFirst
    {0, 0x03F0},     // FindNext
    {0, 0x0451},     // FoundName
    {0, 0x04C8},     // MessageNumber
    {0, 0x0533},     // OpenMessage
    {1090, 0x05A9},  // ReadHeader
    {1090, 0x0624},  // SenderCheck
    {0, 0x06B2},     // CloseMessage
    {0, 0x0718},     // DeleteMessage
    {0, 0x0795},     // DeletionLine
    {1090, 0x0823},  // NoFiles
    {1090, 0x0890},  // AreaEnd
    {0, 0x090B},     // AreaTotal
    {1090, 0x0987},  // GrandTotal
    {1090, 0x09F2},  // EndOfRun
    {0, 0x0A6D},     // JamOpen
    {1090, 0x0AE4},  // JamRead
    {0, 0x0B52},     // JamOpenForWriting
    {0, 0x0BC9},     // JamLock
    {0, 0x0C38},     // JamCheckFiles
    {0, 0x0CA7},     // JamWrite
    {0, 0x0D1E},     // JamClose
    {0, 0x0D95},     // SquishOpen
    {1090, 0x0E0C},  // SquishRead
    {0, 0x0E7A},     // SquishOpenForWriting
    {0, 0x0EF1},     // SquishLock
    {0, 0x0F60},     // SquishCheckFiles
    {0, 0x0FCF},     // SquishWrite
    {0, 0x1046},     // SquishClose
};
static_assert(sizeof kSteps / sizeof kSteps[0] == static_cast<size_t>(Step::Count_));

struct Message {
  uint16_t number;
  const char* text;
};

constexpr Message kMessages[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {kErrorIllegalFunctionCall, "Illegal function call"},
    {kErrorOverflow, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {kErrorTypeMismatch, "Type mismatch"},
    {kErrorOutOfStringSpace, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {kErrorDeviceTimeout, "Device timeout"},
    {kErrorDeviceFault, "Device fault"},
    {kErrorOutOfPaper, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {kErrorFileNotFound, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {kErrorDeviceIo, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {kErrorInputPastEnd, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {kErrorTooManyFiles, "Too many files"},
    {kErrorDeviceUnavailable, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {kErrorPermissionDenied, "Permission denied"},
    {kErrorDiskNotReady, "Disk not ready"},
    {kErrorDiskMedia, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {kErrorPathFileAccess, "Path/File access error"},
    {kErrorPathNotFound, "Path not found"},
};
static_assert(sizeof kMessages / sizeof kMessages[0] == 43);

}  // namespace

namespace detail {
Step g_current_step = Step::Start;
}  // namespace detail

using detail::g_current_step;

StepLocation location_of(Step step) {
  const StepInfo& info = kSteps[static_cast<size_t>(step)];
  return {info.line, kCodeSegment, info.offset};
}

void raise_run_error(uint16_t number) { raise_run_error(number, g_current_step); }

void raise_run_error(uint16_t number, Step step) { throw RunError{number, step}; }

const char* error_message(uint16_t number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  return "Unprintable error";
}

std::string format_report(uint16_t number, Step step) {
  StepLocation where = location_of(step);
  char tail[64];
  std::snprintf(tail, sizeof tail, " in line %u of module VORNAFEL at address %04X:%04X\r\n",
                static_cast<unsigned>(where.line), static_cast<unsigned>(where.segment),
                static_cast<unsigned>(where.offset));
  return std::string("\r\n") + error_message(number) + tail;
}

}  // namespace vf
