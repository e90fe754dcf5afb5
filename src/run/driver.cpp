#include "run/driver.h"

#include <new>

#include "config/config.h"
#include "runtime/diagnostics.h"
#include "console/printlist.h"
#include "runtime/runerror.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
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

// Every path ends with a backslash before the first area is scanned. An empty
// path has no last character to look at: error 5.
void normalise_paths(std::vector<Text>& paths) {
  enter_step(Step::PathNormalise);
  for (Text& path : paths) {
    if (path.empty()) raise_run_error(kErrorIllegalFunctionCall);
    if (path.back() != '\\') {
      text_storage_check();
      path += '\\';
    }
  }
}

// The run-wide state of one run.
struct RunState {
  Configuration config;
  Tally tally;
  const Text* area = nullptr;  // the path list entry being scanned
};

// The run up to its end; returns the exit status.
int run_steps(const RunSettings& settings, RunState& run) {
  Configuration& config = run.config;
  Tally& tally = run.tally;

  if (settings.dry_run) print_text("Dry run: no message is deleted.", Sep::End);

  if (load_configuration(config) == LoadResult::Rejected ||
      (config.paths.empty() && config.names.empty())) {
    print_configuration_error();
    return kExitConfigError;
  }
  normalise_paths(config.paths);

  const SenderNames names(config.names);
  const ScanMode mode = settings.dry_run ? ScanMode::ReportOnly : ScanMode::Delete;
  const size_t areas = config.paths.size();
  for (size_t index = 0; index < areas; ++index) {
    enter_step(Step::AreaHeading);
    run.area = &config.paths[index];
    const Text current_path = make_text(config.paths[index]);
    scan_area(current_path, names, tally, mode);
    print_area_total(tally.area_deletions, config.paths[index]);
    tally.area_deletions = 0;
  }
  print_grand_total(tally.grand_total);
  enter_step(Step::EndOfRun);
  flush_output();
  return 0;
}

// A run-time error ends the run: what failed and why on standard error, the
// report, the files closed, the prompt.
int end_after_report(uint16_t number, Step step, const RunState& run) {
  flush_output();
  diagnose(run_error_diagnosis(number, step, run.area));
  console_report(number, step);
  dos::close_all();
  console_end_of_run_prompt();
  return number;
}

}  // namespace

int run_vornafel(const ConsoleSetup& setup, const RunSettings& settings) {
  reset_file_services();
  enter_step(Step::Start);
  console_start(setup);

  int status;
  RunState run;
  try {
    status = run_steps(settings, run);
  } catch (const RunError& error) {
    status = end_after_report(error.number, error.step, run);
  } catch (const std::bad_alloc&) {
    status = end_after_report(kErrorOutOfStringSpace, current_step(), run);
  }
  dos::close_all();
  console_end();  // its last write (a terminal given back) may fail too
  return status == 0 && run_had_problems() ? kExitProblems : status;
}

}  // namespace vf
