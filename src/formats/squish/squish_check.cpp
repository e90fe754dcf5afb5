/*
 * Scans one base from end to end without deleting, reports each failure gathered, and returns
 * whether it could be read and its message count.
 */
#include <memory>
#include <string_view>

#include "runtime/diagnostics.h"
#include "formats/squish/squish_dos.h"
#include "formats/squish/squish_format.h"
#include "formats/squish/squish_purge.h"

namespace vf {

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
  // The scan keeps its own count and damage, so the messages are dropped here.
  while (scan.next(message)) {
  }
  // Needed only as an argument to failures_of; it is never flushed.
  const squish::SquishDeleter idle(*files, squish::system_clock(),
                                   [](std::string_view, std::string_view) { return false; }, {});
  for (const squish::Failure& f : squish::failures_of(scan, squish::Failure{}, idle)) tell(f);
  // Damaged messages alone leave the base readable; a failure that ends the scan does not.
  check.readable = !scan.failure();
  check.messages = scan.present();
  if (!check.readable) check.why = squish::describe(scan.failure());
  files->close();
  check.host_path = host_path_of_file(base + ".SQD");
  return check;
}

}  // namespace vf
