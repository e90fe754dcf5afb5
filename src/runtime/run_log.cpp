#include "runtime/run_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/writes.h"

namespace vf {
namespace {

// The log of the run: its descriptor (-1: none, or a write failed), the
// path it was opened by (for the line that tells of a failed write), and
// the lines of events before the start line (a standard output found closed
// as the console starts), kept without their time stamps until it is written.
struct RunLog {
  int fd = -1;
  std::string path;
  bool started = false;
  std::vector<std::string> early;
};

RunLog g_log;

// O_NONBLOCK: a FIFO without a reader refuses the open instead of keeping
// the run waiting; it changes nothing for the regular file that is kept.
constexpr int kOpenFlags =
    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
constexpr mode_t kMode = 0644;

bool is_symlink(const std::string& path) {
  struct stat st {};
  return host::host().fstatat(AT_FDCWD, path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Why the open of `path` failed with `error`, in words a sysop reads.
std::string open_failure(const std::string& path, int error) {
  if (error == ELOOP && is_symlink(path)) return "a symbolic link";
  if (error == ENXIO) return "not a regular file";  // a FIFO without a reader, a socket
  return std::strerror(error);
}

// Empty when `fd` is a regular file, else why it is no log.
std::string not_a_log(int fd) {
  struct stat st {};
  if (host::host().fstat(fd, &st) != 0) return std::strerror(errno);
  return S_ISREG(st.st_mode) ? "" : "not a regular file";
}

// The working directory as the kernel names it; when it has none (it was
// removed), why not.
std::string working_directory() {
  char* name = getcwd(nullptr, 0);
  if (!name) return std::string("(") + std::strerror(errno) + ")";
  std::string directory(name);
  std::free(name);
  return directory;
}

void stop_logging(const std::string& why) {
  host::host().close(g_log.fd);
  g_log.fd = -1;
  report_problem("log '" + escaped(g_log.path) + "': " + why + "; nothing more is logged");
}

// The whole line in one write, so that another run appending to the same
// file cannot come between its parts; the rest of a line the file took only
// in part goes after it, and a failure of that tells why.
void write_line(const std::string& line) {
  if (const int error = write_fully(g_log.fd, line)) stop_logging(std::strerror(error));
}

void write_stamped(const std::string& event_and_fields) {
  write_line(log_time_stamp(std::time(nullptr)) + '\t' + event_and_fields);
}

// A field of a line: bytes shown by escaped_utf8, or text already readable.
struct Field {
  // Every text converts, as the fields of a line are written in braces.
  Field(std::string_view b) : bytes(b) {}
  Field(const std::string& b) : bytes(b) {}
  Field(const char* b) : bytes(b) {}
  Field(std::string_view b, bool is_readable) : bytes(b), readable(is_readable) {}
  std::string_view bytes;
  bool readable = false;
};

// The line of an event; the start line comes first of a run's lines.
void log_line(std::string_view event, std::initializer_list<Field> fields) {
  if (g_log.fd < 0) return;
  std::string line(event);
  for (const Field& field : fields) {
    line += '\t';
    line += field.readable ? std::string(field.bytes) : escaped_utf8(field.bytes);
  }
  line += '\n';
  if (!g_log.started) return g_log.early.push_back(line);
  write_stamped(line);
}

}  // namespace

std::string log_open(const std::string& path) {
  log_close();
  tzset();  // the time zone as it is now, for every line of the run
  const int fd = host::host().openat(AT_FDCWD, path.c_str(), kOpenFlags, kMode);
  if (fd < 0) return open_failure(path, errno);
  const std::string refused = not_a_log(fd);
  if (!refused.empty()) {
    host::host().close(fd);
    return refused;
  }
  g_log.fd = fd;
  g_log.path = path;
  diagnostics_echo(log_problem);
  return {};
}

void log_close() {
  if (g_log.fd >= 0) host::host().close(g_log.fd);
  g_log = {};
  diagnostics_echo(nullptr);
}

bool logging() { return g_log.fd >= 0; }

void log_start(std::string_view version, bool dry_run) {
  if (g_log.fd < 0) return;
  g_log.started = true;
  log_line("start", {version, working_directory(), dry_run ? "dry-run" : "run",
                     std::to_string(getpid())});
  std::vector<std::string> early;
  early.swap(g_log.early);
  for (const std::string& line : early)
    if (g_log.fd >= 0) write_stamped(line);
}

// Every deletion comes here, logged or not: its number is made a text only
// for a line that is written.
void log_deletion(bool dry_run, std::string_view area, uint64_t number, std::string_view sender,
                  bool sender_readable) {
  if (!logging()) return;
  log_line(dry_run ? "would-delete" : "delete",
           {area, std::to_string(number), Field(sender, sender_readable)});
}

void log_problem(std::string_view text) { log_line("problem", {text}); }

void log_error(uint16_t number, std::string_view text) {
  log_line("error", {std::to_string(number), text});
}

void log_end(uint64_t deleted, int status) {
  log_line("end", {std::to_string(deleted), std::to_string(status)});
}

std::string log_time_stamp(std::time_t when) {
  struct tm local {};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  const long minutes = std::labs(offset) / 60;
  char zone[32];  // room for any long, though an offset stays within a day
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return std::string(stamp) + zone;
}

}  // namespace vf
