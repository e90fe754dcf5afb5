// Diagnostics: lines on standard error for what the report on standard
// output does not tell, and the problems that let a run finish but must not
// let it end with status 0.
//
// A problem (an area that cannot be searched, a report that cannot be
// written, a message that was to be deleted and could not be) is told as it
// happens, the run goes on, and it ends with status 3 unless a run-time error
// or the configuration error gives a status of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vf {

constexpr int kExitProblems = 3;

// A fresh run: no problem yet; lines go to `fd`, or are appended to `capture`
// when it is set (runs inside a test).
void diagnostics_start(int fd, std::string* capture = nullptr);

// Every line told from now on also goes to `echo`, as its text without
// "vornafel: " (the run's log while it is open, run_log.h); nullptr: nowhere.
// A fresh run keeps it: the log is opened before the run starts.
void diagnostics_echo(void (*echo)(std::string_view text));

// While held (console mode with standard error on the same terminal as the
// screen) lines are kept, the first kMaxHeldLines of them, and only counted
// beyond; problems are still marked.
constexpr size_t kMaxHeldLines = 100;
void diagnostics_hold(bool hold);

// Writes the lines held, then "vornafel: and N more" for those beyond
// the first kMaxHeldLines, and holds no more: after the session has ended
// and the terminal is given back. A run a signal ends never gets here.
void diagnostics_release();

// `bytes` as a standard-error line shows a name or a path that came from
// outside (an area, a base, a file name, the configuration): bytes 0x00-0x1F
// and 0x7F as \xHH, so that no stranger's byte can move the cursor, set a
// title or split the line; every other byte as it is. For safety, not
// reversible: a backslash stays a backslash.
std::string escaped(std::string_view bytes);

// As escaped, with every byte from 0x80 on as the UTF-8 of the code page 437
// glyph the screen shows for it: a stranger's text as a UTF-8 file shows it.
std::string escaped_utf8(std::string_view bytes);

// Writes "vornafel: <what>" and a line feed, in one write, `what` as
// escaped() shows it, so that it is always one line; and logs <what> as a
// problem (run_log.h), held back or not.
void diagnose(std::string_view what);

// Tells a problem (as diagnose does) and marks the run as having had one.
void report_problem(std::string_view what);

// Marks the run as having had a problem without a line of its own.
void note_problem();

bool run_had_problems();

}  // namespace vf
