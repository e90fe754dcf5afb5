/*
 * Counts a base's messages by running the purge's own scan to its end and dropping what it yields.
 * Problems go to the report, and one that ends the scan also makes the area unreadable.
 */
#include <string_view>

#include "runtime/diagnostics.h"
#include "dosfile/dos.h"
#include "formats/jam/jam_dos.h"
#include "formats/jam/jam_format.h"
#include "formats/jam/jam_purge.h"

namespace vf {
namespace {

// Every live message of the index; nothing is judged and nothing deleted.
AreaCheck count_base(jam::DosJamFiles& files, const Text& base) {
  AreaCheck check;
  jam::JamScan scan(files);
  jam::ScannedMessage message;
  while (scan.next(message)) {
  }
  // failures_of wants a deleter; this one is handed no message, so it adds no failure.
  const jam::JamDeleter idle(files, jam::system_clock(), [](std::string_view) { return false; }, {});
  for (const jam::Failure& failure : jam::failures_of(scan, jam::Failure{}, idle))
    report_problem("JAM base " + base + ": " + jam::describe(failure));
  // Damage to single messages is reported yet leaves the base readable.
  check.readable = !scan.failure();
  // Locked messages count here, though next() passes over them.
  check.messages = scan.present();
  if (!check.readable) check.why = jam::describe(scan.failure());
  return check;
}

}  // namespace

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

}  // namespace vf
