/*
 * Turns a failed step into a thrown RunError and formats the text that reports it. Code calls
 * enter_step before work that can fail, which sets g_current_step; the raise functions that take
 * no step copy that value into the error, so later steps do not alter it. format_report joins the
 * message looked up by number with the step's line and address.
 */
#include "runtime/runerror.h"

#include <cstdio>

namespace vf {
namespace {

// The segment at which the program's one code module sits for this run.
constexpr uint16_t kCodeSegment = 0x1F3C;

constexpr Step kRunSteps[] = {
    Step::Start,       Step::ConfigOpen,  Step::ConfigEndTest, Step::ConfigRead,
    Step::ConfigStore, Step::ConfigErrorLine, Step::PathNormalise, Step::AreaHeading,
    Step::SenderCheck, Step::DeletionLine, Step::NoFiles,     Step::AreaEnd,
    Step::AreaTotal,   Step::GrandTotal,  Step::EndOfRun,     Step::Open,
    Step::Read,        Step::OpenForWriting, Step::Lock,      Step::Write,
};

// The text points at a string literal, so what error_message returns stays valid for the whole
// run.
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
// Adding or dropping a row stops the build until this count is changed with it.
static_assert(sizeof kMessages / sizeof kMessages[0] == 43);

}  // namespace

namespace detail {
Step g_current_step = Step::Start;
}  // namespace detail

using detail::g_current_step;

std::span<const Step> run_steps() { return kRunSteps; }

StepLocation location_of(Step step) { return {step.line, kCodeSegment, step.offset}; }

void raise_run_error(uint16_t number) { raise_run_error(number, g_current_step); }

void raise_run_error(uint16_t number, Step step) { throw RunError{number, step}; }

// The errno comes in as a value, so host calls made between the failure and the throw cannot
// change what the error carries.
void raise_host_error(uint16_t number, int error) { throw RunError{number, g_current_step, error}; }

const char* error_message(uint16_t number) {
  for (const Message& m : kMessages)
    if (m.number == number) return m.text;
  // A number without a row, such as 8 or 12, runs through the whole table and ends here.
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
