// A message base scanned as the program scans it: scan_area over its area
// (a JAM area here on files the caller gives: a base in memory, or files of
// the file layer watched on their way), with the report, the lines for
// standard error and the deletions the scan was told of kept. No test
// framework: the fuzz targets use it too.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/printlist.h"
#include "console/session.h"
#include "purge/area.h"
#include "formats/jam/jam_area.h"
#include "formats/jam/jam_files.h"
#include "formats/jam/jam_purge.h"
#include "purge/message_area.h"
#include "purge/sender.h"
#include "runtime/signals.h"

namespace vftest {

// The base's name as its standard-error lines show it.
inline const vf::Text kScannedBase = "BASE";

struct AreaScan {
  std::vector<std::pair<uint64_t, std::string>> killed;  // number and sender, as told
  int64_t counted = 0;            // the area's deletions as the scan tallied them
  std::string out;                // the report, in redirected mode
  std::string err;                // the lines for standard error
  bool told_under_lock = false;   // a deletion was told while the lock was held
};

// Passes every call on to the area it watches; keeps each deletion the scan
// is told of (in a report-only scan: each match it may delete, which the
// scan reports at once), and whether the lock was held when it was told.
class WatchedArea final : public vf::MessageArea {
 public:
  WatchedArea(vf::MessageArea& area, AreaScan& scan, vf::ScanMode mode,
              std::function<bool()> locked)
      : area_(area), scan_(scan), mode_(mode), locked_(std::move(locked)) {}

  bool first() override { return area_.first(); }
  bool next() override { return area_.next(); }
  bool open_message(vf::Message& message) override {
    const bool opened = area_.open_message(message);
    if (opened) open_ = message;
    return opened;
  }
  std::string_view charset_kludge() const override { return area_.charset_kludge(); }
  bool may_delete() override {
    const bool may = area_.may_delete();
    if (may && mode_ == vf::ScanMode::ReportOnly)
      scan_.killed.emplace_back(open_.number, vf::display_sender_whole(open_.sender));
    return may;
  }
  void close_message() override { area_.close_message(); }
  bool delete_message() override { return area_.delete_message(); }
  bool deletes_in_batches() const override { return area_.deletes_in_batches(); }
  void delete_batch(bool walk_over, const OnDeleted& deleted) override {
    area_.delete_batch(walk_over, [&](uint64_t number, std::string_view sender,
                                      std::string_view charset_kludge) {
      scan_.told_under_lock |= locked_ && locked_();
      scan_.killed.emplace_back(number, std::string(sender));
      deleted(number, sender, charset_kludge);
    });
  }

 private:
  vf::MessageArea& area_;
  AreaScan& scan_;
  const vf::ScanMode mode_;
  std::function<bool()> locked_;
  vf::Message open_;
};

// Scans `area` (named kScannedBase) for `names` as a run does (a
// report-only scan: as a dry run does). `locked`, when given, tells whether
// the base's lock is held now.
inline AreaScan scan_watched(vf::MessageArea& area, const vf::SenderNames& names,
                             vf::ScanMode mode = vf::ScanMode::Delete,
                             std::function<bool()> locked = {}) {
  AreaScan scan;
  vf::ConsoleSetup setup;
  setup.capture = &scan.out;
  setup.err_capture = &scan.err;
  // The run's handlers of its fatal signals would end this process by a
  // signal its test framework uses (libFuzzer's SIGALRM timer): the ones
  // there were before are put back, and the fatal signals wait meanwhile so
  // that a timer firing between the two goes to the framework's handler.
  sigset_t fatal, saved;
  sigemptyset(&fatal);
  vf::add_fatal_signals(fatal);
  pthread_sigmask(SIG_BLOCK, &fatal, &saved);
  vf::console_start(setup);
  vf::fatal_signals_end();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  WatchedArea watched(area, scan, mode, std::move(locked));
  vf::Tally tally;
  try {
    vf::scan_area(watched, kScannedBase, names, tally, mode);
  } catch (...) {
    vf::console_end();
    throw;
  }
  vf::flush_output();
  vf::console_end();
  scan.counted = tally.area_deletions;
  return scan;
}

// "JAM base BASE: <failure>", the line a failure of the base gives.
inline std::string jam_problem_line(const vf::jam::Failure& failure) {
  return "vornafel: JAM base " + kScannedBase + ": " + vf::jam::describe(failure) + "\n";
}

// The JAM base on `files` scanned for `names` as a run scans it.
inline AreaScan scan_jam_files(vf::jam::JamFiles& files, vf::jam::Clock& clock,
                               const std::vector<vf::Text>& names,
                               const vf::jam::PurgeOptions& options = {},
                               vf::ScanMode mode = vf::ScanMode::Delete,
                               std::function<bool()> locked = {}) {
  const vf::SenderNames listed(names);
  vf::JamArea area(kScannedBase, listed, files, clock, options);
  return scan_watched(area, listed, mode, std::move(locked));
}

}  // namespace vftest
