#include "run/driver.h"

#include <memory>
#include <new>
#include <string_view>

#include "config/config.h"
#include "config/entries.h"
#include "runtime/diagnostics.h"
#include "console/printlist.h"
#include "runtime/run_log.h"
#include "runtime/runerror.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "formats/formats.h"
#include "purge/area.h"
#include "purge/report.h"
#include "run/diagnosis.h"

namespace vf {
namespace {

constexpr int kBell = 7;

void print_empty_line() { print_text("", Sep::End); }

void print_configuration_error() {
  enter_step(Step::ConfigErrorLine);
  print_empty_line();
  print_text(character_text(kBell), Sep::Join);
  print_text("Error in VORNAFEL.CFG - aborting", Sep::End);
}

// The run-wide state of one run.
struct RunState {
  Configuration config;
  LoadNotes notes;
  bool line_feeds_told = false;
  Tally tally;
  const AreaEntry* area = nullptr;  // the area being scanned, or the entry normalising failed at
};

// A file with LF line ends purges nothing, whatever else becomes of the run: said once.
void tell_bare_line_feeds(RunState& run) {
  if (!run.notes.bare_line_feed || run.line_feeds_told) return;
  run.line_feeds_told = true;
  report_problem(bare_line_feed_diagnosis());
}

// Loads VORNAFEL.CFG; false when it was refused (its reason told).
bool load_accepted(RunState& run) {
  const LoadResult result = load_configuration(run.config, &run.notes);
  const bool refused = result == LoadResult::Rejected ||
                       (run.config.areas.empty() && run.config.names.empty());
  if (refused) diagnose(configuration_refusal(run.notes));
  tell_bare_line_feeds(run);
  return !refused;
}

}  // namespace

void normalise_areas(std::vector<AreaEntry>& areas, const AreaEntry*& failed_at) {
  enter_step(Step::PathNormalise);
  for (AreaEntry& area : areas) {
    Text& value = area.value;
    if (value.empty()) {
      failed_at = &area;
      raise_run_error(kErrorIllegalFunctionCall);
    }
    format_of(area.format).normalise(value);
  }
}

namespace {

void scan(const AreaEntry& area, const SenderNames& names, Tally& tally, ScanMode mode) {
  const Text current = make_text(area.value);
  const std::unique_ptr<MessageArea> opened =
      format_of(area.format).open(current, names, mode, area.charset);
  scan_area(*opened, current, names, tally, mode, area.charset);
}

// The run up to its end; returns the exit status.
int run_steps(const RunSettings& settings, RunState& run) {
  Configuration& config = run.config;
  Tally& tally = run.tally;

  if (settings.dry_run) print_text("Dry run: no message is deleted.", Sep::End);

  if (!load_accepted(run)) {
    print_configuration_error();
    return kExitConfigError;
  }
  normalise_areas(config.areas, run.area);

  const SenderNames names(config.names, !config.charsets.empty());
  const ScanMode mode = settings.dry_run ? ScanMode::ReportOnly : ScanMode::Delete;
  const size_t areas = config.areas.size();
  for (size_t index = 0; index < areas; ++index) {
    enter_step(Step::AreaHeading);
    run.area = &config.areas[index];
    scan(config.areas[index], names, tally, mode);
    print_area_total(tally.area_deletions, config.areas[index].value);
    tally.area_deletions = 0;
  }
  print_grand_total(tally.grand_total);
  enter_step(Step::EndOfRun);
  flush_output();
  return 0;
}

// A run-time error ends the run: what failed and why on standard error, the
// report, the files closed, the prompt.
int end_after_report(const RunError& error, RunState& run) {
  flush_output();
  tell_bare_line_feeds(run);
  diagnose(run_error_diagnosis(error, run.area));
  console_report(error.number, error.step);
  log_error(error.number, error_message(error.number));
  dos::close_all();
  console_end_of_run_prompt();
  return error.number;
}

int exit_status(int status) { return status == 0 && run_had_problems() ? kExitProblems : status; }

}  // namespace

int run_vornafel(const ConsoleSetup& setup, const RunSettings& settings) {
  reset_file_services();
  enter_step(Step::Start);
  console_start(setup);  // a standard output found closed is the log's first problem
  log_start(VORNAFEL_VERSION, settings.dry_run);

  int status;
  RunState run;
  try {
    status = run_steps(settings, run);
  } catch (const RunError& error) {
    status = end_after_report(error, run);
  } catch (const std::bad_alloc&) {
    status = end_after_report({kErrorOutOfStringSpace, current_step()}, run);
  }
  dos::close_all();
  console_end();  // its last write (a terminal given back) may fail too
  diagnostics_release();  // below the report, on a terminal given back
  log_end(run.tally.grand_total, exit_status(status));
  return exit_status(status);  // the end line may have failed to be written
}

}  // namespace vf
