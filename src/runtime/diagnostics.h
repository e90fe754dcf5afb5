// Diagnostics: lines on standard error for what the report on standard
// output does not tell, and the problems that let a run finish but must not
// let it end with status 0.
//
// A problem (an area that cannot be searched, a report that cannot be
// written, a message that was to be deleted and could not be) is told as it
// happens, the run goes on, and it ends with status 3 unless a run-time error
// or the configuration error gives a status of its own.
#pragma once

#include <string>
#include <string_view>

namespace vf {

constexpr int kExitProblems = 3;

// A fresh run: no problem yet; lines go to `fd`, or are appended to `capture`
// when it is set (runs inside a test).
void diagnostics_start(int fd, std::string* capture = nullptr);

// Lines are not written while silenced (console mode with standard error on
// the same terminal as the screen); problems are still counted.
void diagnostics_silence(bool silent);

// `bytes` as a standard-error line shows a name or a path that came from
// outside (an area, a base, a file name, the configuration): bytes 0x00-0x1F
// and 0x7F as \xHH, so that no stranger's byte can move the cursor, set a
// title or split the line; every other byte as it is. For safety, not
// reversible: a backslash stays a backslash.
std::string escaped(std::string_view bytes);

// Writes "vornafel: <what>" and a line feed, in one write; `what` as
// escaped() shows it, so that it is always one line.
void diagnose(std::string_view what);

// Tells a problem (as diagnose does) and marks the run as having had one.
void report_problem(std::string_view what);

// Marks the run as having had a problem without a line of its own.
void note_problem();

bool run_had_problems();

}  // namespace vf
