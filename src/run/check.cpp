#include "run/check.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/readable.h"
#include "config/config.h"
#include "config/entries.h"
#include "runtime/diagnostics.h"
#include "runtime/runerror.h"
#include "runtime/writes.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "formats/formats.h"
#include "purge/area_check.h"
#include "run/diagnosis.h"
#include "run/driver.h"

namespace vf {
namespace {

// One entry as it was read. The areas stored before it tell which area it is.
struct ListedEntry {
  uint64_t line = 0;
  std::string_view keyword;
  Text value;
  size_t areas_before = 0;
};

// The run-wide state of one check.
struct CheckState {
  Configuration config;
  LoadNotes notes;
  std::vector<ListedEntry> entries;
  const AreaEntry* area = nullptr;  // the entry normalising failed at
  int out_fd = 1;
  std::string* out_capture = nullptr;
  bool out_failed = false;
};

void write_out(CheckState& check, const std::string& line) {
  if (check.out_capture) return void(check.out_capture->append(line));
  if (check.out_failed) return;
  if (const int error = write_fully(check.out_fd, line); error != 0) {
    check.out_failed = true;
    report_problem(std::string("standard output: ") + std::strerror(error));
  }
}

std::string area_fields(const AreaEntry& area) {
  const AreaCheck found = format_of(area.format).check(area.value);
  std::string fields = "\t" + escaped(found.host_path.empty() ? "-" : found.host_path) + "\t";
  if (found.readable) return fields + "messages " + std::to_string(found.messages);
  return fields + found.why;
}

// An entry is an area when storing it added one.
bool is_area(const CheckState& check, size_t index) {
  const size_t after = index + 1 < check.entries.size() ? check.entries[index + 1].areas_before
                                                        : check.config.areas.size();
  return after > check.entries[index].areas_before;
}

// The code pages of the file's CHARSET: lines that cannot hold `name`, as
// a field: the name matches none of their senders.
std::string unheld_field(const Configuration& config, const Text& name) {
  std::string pages;
  std::vector<Charset> told;
  Text held;
  for (const Charset charset : config.charsets) {
    if (!is_code_page(charset) || std::find(told.begin(), told.end(), charset) != told.end())
      continue;
    told.push_back(charset);
    if (held_in_page(name, charset, held)) continue;
    pages += (pages.empty() ? "" : ", ") + std::string(charset_name(charset));
  }
  return pages.empty() ? "" : "\tnot held in " + pages + ": matches no sender written there";
}

// With CHARSET: lines a name is UTF-8 text, shown as its characters.
std::string value_field(const CheckState& check, const ListedEntry& entry) {
  const bool name_in_charsets = entry.keyword == "NAME:" && !check.config.charsets.empty();
  if (!name_in_charsets) return escaped(entry.value);
  return readable_utf8(entry.value) + unheld_field(check.config, entry.value);
}

void list_entries(CheckState& check) {
  for (size_t i = 0; i < check.entries.size(); ++i) {
    const ListedEntry& entry = check.entries[i];
    std::string line = "line " + std::to_string(entry.line) + "\t" + std::string(entry.keyword) +
                       "\t" + value_field(check, entry);
    if (is_area(check, i)) line += area_fields(check.config.areas[entry.areas_before]);
    write_out(check, line + "\n");
  }
}

int check_steps(CheckState& check) {
  check.notes.stored = [&check](const EntryStart& where, std::string_view keyword, const Text& value) {
    check.entries.push_back({where.line, keyword, value, check.config.areas.size()});
  };
  const LoadResult result = load_configuration(check.config, &check.notes);
  const bool refused = result == LoadResult::Rejected || check.entries.empty();
  if (refused) diagnose(configuration_refusal(check.notes));
  if (check.notes.bare_line_feed) report_problem(bare_line_feed_diagnosis());
  if (refused) return kExitConfigError;
  normalise_areas(check.config.areas, check.area);
  list_entries(check);
  return 0;
}

int end_after_error(const RunError& error, const CheckState& check) {
  diagnose(run_error_diagnosis(error, check.area));
  return error.number;
}

}  // namespace

int check_vornafel(const ConsoleSetup& setup) {
  reset_file_services();
  enter_step(Step::Start);
  diagnostics_start(setup.err_fd, setup.err_capture);
  // On a terminal that is standard error too, the problem lines follow the
  // listing instead of breaking into it.
  diagnostics_hold(!setup.capture && !setup.err_capture && same_terminal(setup.out_fd, setup.err_fd));
  CheckState check;
  check.out_fd = setup.out_fd;
  check.out_capture = setup.capture;
  int status;
  try {
    status = check_steps(check);
  } catch (const RunError& error) {
    status = end_after_error(error, check);
  } catch (const std::bad_alloc&) {
    status = end_after_error({kErrorOutOfStringSpace, current_step()}, check);
  }
  dos::close_all();
  diagnostics_release();
  return status == 0 && run_had_problems() ? kExitProblems : status;
}

}  // namespace vf
