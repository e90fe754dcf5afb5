// The run's log (--log FILE): a time-stamped line for each event of a run,
// appended to a file that a sysop keeps beside the report, for cron and for
// audits. The report on standard output does not change with it.
//
// A line is the local time (2026-12-24T04:00:01+01:00), the event and its
// fields, separated by tabs and ended by a line feed, in UTF-8. Each line
// goes to the file in one write, so that runs appending to the same file
// never mix their lines. Every field shows bytes 0x00-0x1F and 0x7F as \xHH
// and bytes from 0x80 on as the code page 437 glyph the screen shows.
//
// A write that fails is a problem (diagnostics.h): it is told once on
// standard error, nothing more is logged, and the run goes on.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vf {

// Opens `path` (relative to the current directory) for appending: created
// with mode 0644 less the umask, never through a symbolic link, and only
// when it is a regular file; the open never waits (a FIFO without a reader).
// Empty when the log is open; else why it could not be opened.
std::string log_open(const std::string& path);

// Closes the log; nothing is logged until the next log_open.
void log_close();

// The events, each a line when a log is open and no write to it has failed.
// Lines of events before the start of the run wait until its start line is
// written. The area of a deletion is the text its heading shows; `sender`
// the sender as its deletion line shows it.
// The start of a run: `version`, the working directory, "dry-run" or
// "run", the process id.
void log_start(std::string_view version, bool dry_run);
void log_deletion(bool dry_run, std::string_view area, uint64_t number, std::string_view sender);
void log_problem(std::string_view text);  // a standard-error line, without "vornafel: "
void log_error(uint16_t number, std::string_view text);
void log_end(uint64_t deleted, int status);

// The time stamp of a line written at `when`, in local time with its offset.
std::string log_time_stamp(std::time_t when);

}  // namespace vf
