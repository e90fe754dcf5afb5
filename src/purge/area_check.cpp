#include "purge/area_check.h"

#include <cstring>
#include <string_view>

#include "runtime/diagnostics.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "purge/jam_dos.h"
#include "purge/jam_purge.h"
#include "purge/number.h"
#include "purge/squish_dos.h"
#include "purge/squish_purge.h"
#include "purge/stored_messages.h"

namespace vf {
namespace {

constexpr size_t kFoundNameSize = 12;

bool found_name_is_numbered() {
  Text name(kFoundNameSize, ' ');
  int16_t length = 0;
  GetFoundName(name, length);
  name.resize(static_cast<size_t>(length > 0 ? length : 0));
  const NumberReading reading = read_message_number(std::string_view(name).substr(0, name.find('.')));
  return reading.error == 0 && reading.number >= 1;
}

std::string host_reason(const char* otherwise) {
  const int error = dos::last_host_error();
  return error ? std::strerror(error) : otherwise;
}

// The file as the host names it, opened for reading only to be named.
std::string host_path_of_file(const Text& dos_path) {
  dos::Handle handle = 0;
  if (dos::open_shared(dos_path.c_str(), false, handle) != dos::Code::Ok) return "";
  std::string path = dos::host_path_of(handle);
  dos::close(handle);
  return path;
}

// Every live message of the index; nothing is judged and nothing deleted.
AreaCheck count_base(jam::DosJamFiles& files, const Text& base) {
  AreaCheck check;
  jam::JamScan scan(files);
  jam::ScannedMessage message;
  while (scan.next(message)) {
  }
  const jam::JamDeleter idle(files, jam::system_clock(), [](std::string_view) { return false; }, {});
  for (const jam::Failure& failure : jam::failures_of(scan, jam::Failure{}, idle))
    report_problem("JAM base " + base + ": " + jam::describe(failure));
  check.readable = !scan.failure();
  check.messages = scan.present();
  if (!check.readable) check.why = jam::describe(scan.failure());
  return check;
}

}  // namespace

// A directory that resolves can be searched: one that cannot be listed does
// not open either.
AreaCheck check_stored_area(const Text& current_path) {
  AreaCheck check;
  dos::clear_host_error();
  check.host_path = dos::host_directory_path_of(current_path.c_str());
  check.readable = !check.host_path.empty();
  if (!check.readable) check.why = "cannot be read: " + host_reason("not found");
  StoredMessageArea area(current_path);
  if (area.first()) {
    do check.messages += found_name_is_numbered() ? 1 : 0;
    while (area.next());
  }
  return check;
}

AreaCheck check_jam_base(const Text& base) {
  jam::Failure failure;
  std::unique_ptr<jam::DosJamFiles> files = jam::DosJamFiles::open(base, failure);
  if (!files) {
    report_problem("JAM base " + base + ": " + jam::describe(failure));
    AreaCheck check;
    check.why = jam::describe(failure);
    return check;
  }
  AreaCheck check = count_base(*files, base);
  files->close();
  check.host_path = host_path_of_file(base + ".JHR");
  return check;
}

AreaCheck check_squish_base(const Text& base) {
  AreaCheck check;
  const auto tell = [&](const squish::Failure& failure) {
    report_problem("Squish base " + escaped(base) + ": " + squish::describe(failure));
  };
  squish::Failure failure;
  std::unique_ptr<squish::DosSquishFiles> files = squish::DosSquishFiles::open(base, failure);
  if (!files) {
    tell(failure);
    check.why = squish::describe(failure);
    return check;
  }
  squish::SquishScan scan(*files);
  squish::ScannedMessage message;
  while (scan.next(message)) {
  }
  const squish::SquishDeleter idle(*files, squish::system_clock(),
                                   [](std::string_view) { return false; }, {});
  for (const squish::Failure& f : squish::failures_of(scan, squish::Failure{}, idle)) tell(f);
  check.readable = !scan.failure();
  check.messages = scan.present();
  if (!check.readable) check.why = squish::describe(scan.failure());
  files->close();
  check.host_path = host_path_of_file(base + ".SQD");
  return check;
}

}  // namespace vf
