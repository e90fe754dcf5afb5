/*
 * Prints the purge's report on standard output, one function for each piece of it. Each one enters
 * its own step before its first print, so that a run-time error raised while printing carries the
 * step of the piece that failed. The functions keep nothing between calls, so the order of the
 * report is the caller's.
 */
#include "purge/report.h"

#include "console/printlist.h"
#include "runtime/runerror.h"

namespace vf {
namespace {

constexpr int kBell = 7;
constexpr int kFromColumn = 24;
constexpr int kSenderColumn = 30;
// The widest number whose trailing space ends before kFromColumn.
constexpr uint64_t kWidestAlignedNumber = 99999;

void print_empty_line() { print_text("", Sep::End); }

}  // namespace

void print_area_heading(std::string_view area) {
  enter_step(Step::AreaHeading);
  print_empty_line();
  print_text("Scanning ", Sep::Join);
  print_text(area, Sep::Join);
  print_text(" ...", Sep::End);
  print_empty_line();
}

void print_deletion_line(uint64_t number, std::string_view display_sender,
                         std::optional<Charset> charset) {
  enter_step(Step::DeletionLine);
  print_text("Killed message #", Sep::Join);
  print_integer(static_cast<int64_t>(number), Sep::Join);
  // "Killed message #" takes 16 columns; a blank for the sign, five digits and the trailing space
  // bring 99999 to column 23, so the tab to 24 still lies ahead. With 100000 the cursor is already
  // at 25, and a tab back to 24 would break the line.
  if (number <= kWidestAlignedNumber) {
    print_tab(kFromColumn);
    print_text("", Sep::Join);
    print_text("from:", Sep::Join);
    print_tab(kSenderColumn);
    print_text("", Sep::Join);
  } else {
    print_text("from:", Sep::Join);
    print_text(" ", Sep::Join);
  }
  print_text_in(display_sender, Sep::End, charset);
}

void print_no_files() {
  enter_step(Step::NoFiles);
  print_empty_line();
  print_text(character_text(kBell), Sep::Zone);
  print_text("** No Files **", Sep::End);
  print_empty_line();
}

void print_area_end() {
  enter_step(Step::AreaEnd);
  print_empty_line();
}

void print_area_total(int64_t area_deletions, std::string_view area) {
  enter_step(Step::AreaTotal);
  print_empty_line();
  print_text("Total of", Sep::Join);
  print_integer(area_deletions, Sep::Join);
  print_text("messages deleted from ", Sep::Join);
  print_text(area, Sep::End);
  print_empty_line();
}

void print_grand_total(uint64_t grand_total) {
  enter_step(Step::GrandTotal);
  print_empty_line();
  // As a double the count stays exact up to 2^53.
  print_number(static_cast<double>(grand_total), Sep::Join);
  print_text("Messages Deleted", Sep::End);
}

}  // namespace vf
