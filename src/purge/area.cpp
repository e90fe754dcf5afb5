#include "purge/area.h"

#include <string_view>

#include "runtime/run_log.h"
#include "codepage/readable.h"
#include "runtime/runerror.h"
#include "purge/report.h"

namespace vf {
namespace {

// The working values of one area scan, shared by its steps and set up afresh
// for every area.
class AreaScan {
 public:
  AreaScan(MessageArea& area, const Text& heading, const SenderNames& names, Tally& tally,
           ScanMode mode, std::optional<Charset> charset)
      : area_(area), heading_(heading), names_(names), tally_(tally), mode_(mode),
        charsets_(charset) {}

  // A run-time error leaves with the message it was at, named by the area
  // while its search is still there.
  void run() {
    try {
      walk();
    } catch (RunError& error) {
      error.subject = area_.message_name();
      throw;
    }
  }

 private:
  void walk() {
    print_area_heading(heading_);
    if (!area_.first()) {
      print_no_files();
      return;
    }
    do handle_message();
    while (area_.next());
    area_.delete_batch(true, count_deleted_);
    print_area_end();
  }

  // The message stays open until it is judged: a matching one is checked
  // for what its delete needs while it is still the message that was read.
  void handle_message() {
    if (!area_.open_message(message_)) return;
    check_sender();
    area_.close_message();
    if (matched_) purge_message();
  }

  void check_sender() {
    enter_step(Step::SenderCheck);
    text_storage_check();  // the display sender
    display_ = display_sender_whole(message_.sender);
    text_storage_check();  // the match sender (folded on the stack, but a text all the same)
    if (charsets_.reads_kludges()) message_charset_ = charsets_.of(area_.charset_kludge());
    if (!names_.lists_sender(display_, message_charset_) || !area_.may_delete()) return;
    matched_ = true;
    ++tally_.grand_total;
    ++tally_.area_deletions;
  }

  // A message that had to be left (told on standard error) was not deleted,
  // and is not counted.
  void purge_message() {
    matched_ = false;
    if (mode_ == ScanMode::ReportOnly)
      return report_deletion(message_.number, display_, message_charset_);
    if (area_.deletes_in_batches()) return keep_for_batch();
    if (area_.delete_message()) return report_deletion(message_.number, display_, message_charset_);
    uncount();
  }

  // A message kept for a batch is counted and reported when the batch tells
  // that it went.
  void keep_for_batch() {
    uncount();
    if (area_.delete_message()) area_.delete_batch(false, count_deleted_);
  }

  void uncount() {
    --tally_.grand_total;
    --tally_.area_deletions;
  }

  void count_batch_deletion(uint64_t number, std::string_view display_sender,
                            std::string_view charset_kludge) {
    ++tally_.grand_total;
    ++tally_.area_deletions;
    report_deletion(number, display_sender, charsets_.of(charset_kludge));
  }

  // The deletion line, then its line in the log.
  void report_deletion(uint64_t number, std::string_view display_sender,
                       std::optional<Charset> charset) {
    print_deletion_line(number, display_sender, charset);
    const bool dry = mode_ == ScanMode::ReportOnly;
    if (charset && logging())  // the sender's characters, decoded by its charset
      log_deletion(dry, heading_, number, readable_in(display_sender, *charset), true);
    else
      log_deletion(dry, heading_, number, display_sender);
  }

  MessageArea& area_;
  const Text& heading_;
  const SenderNames& names_;
  Tally& tally_;
  const ScanMode mode_;
  MessageCharsets charsets_;

  Message message_;
  std::optional<Charset> message_charset_;
  std::string_view display_;  // into the message's sender
  bool matched_ = false;
  const MessageArea::OnDeleted count_deleted_ = [this](uint64_t number, std::string_view sender,
                                                       std::string_view charset_kludge) {
    count_batch_deletion(number, sender, charset_kludge);
  };
};

}  // namespace

void scan_area(MessageArea& area, const Text& heading, const SenderNames& names, Tally& tally,
               ScanMode mode, std::optional<Charset> charset) {
  AreaScan(area, heading, names, tally, mode, charset).run();
}

}  // namespace vf
