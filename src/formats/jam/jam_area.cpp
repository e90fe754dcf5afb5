#include "formats/jam/jam_area.h"

#include <string>

#include "runtime/diagnostics.h"

namespace vf {
namespace {

jam::PurgeOptions with_kludges(jam::PurgeOptions options, std::optional<Charset> charset) {
  options.read_charset_kludges = charset.has_value();
  return options;
}

void report_failure(const Text& base, const jam::Failure& failure) {
  const std::string& link = failure.refused_link;
  report_problem("JAM base " + base + ": " + (link.empty() ? jam::describe(failure) : link));
}

}  // namespace

JamArea::JamArea(const Text& base, const SenderNames& names, std::optional<Charset> charset)
    : base_(base),
      names_(names),
      charsets_(charset),
      clock_(jam::system_clock()),
      options_(with_kludges({}, charset)) {}

JamArea::JamArea(const Text& base, const SenderNames& names, jam::JamFiles& files,
                 jam::Clock& clock, const jam::PurgeOptions& options,
                 std::optional<Charset> charset)
    : base_(base),
      names_(names),
      charsets_(charset),
      clock_(clock),
      options_(with_kludges(options, charset)),
      files_(&files) {}

// A base that cannot be opened, or whose walk ends before any live message,
// shows no files; one whose live messages are all LOCKED has messages, none
// of them to judge.
bool JamArea::first() {
  if (!files_ && !open_files()) return false;
  scan_.emplace(*files_, options_.read_charset_kludges);
  deleter_.emplace(
      *files_, clock_,
      jam::SenderJudge([this](std::string_view display, std::string_view charset_kludge) {
        return names_.lists_sender(display, charsets_.of(charset_kludge));
      }),
      options_);
  if (step_on() || scan_->present() > 0) return true;
  finish();
  return false;
}

bool JamArea::open_files() {
  jam::Failure failure;
  owned_ = jam::DosJamFiles::open(base_, failure);
  files_ = owned_.get();
  if (files_) return true;
  finished_ = true;
  report_failure(base_, failure);
  return false;
}

bool JamArea::next() { return step_on(); }

bool JamArea::step_on() {
  at_message_ = !stopped_ && scan_->next(current_);
  return at_message_;
}

bool JamArea::open_message(Message& message) {
  if (!at_message_) return false;
  message.number = current_.number;
  message.sender = current_.sender;
  return true;
}

// What deleting exactly this message needs: files that may be written, its
// index position and the header that record pointed at.
bool JamArea::may_delete() {
  if (!refused_) refused_ = files_->writable();
  if (refused_) return false;
  kept_ = current_.ticket;
  return true;
}

bool JamArea::delete_message() {
  deleter_->add(kept_);
  return true;
}

// A failure while deleting ends the walk of the base; a scan that failed
// leaves its last matches as they are.
void JamArea::delete_batch(bool walk_over, const OnDeleted& deleted) {
  if (!walk_over) {
    if (deleter_->pending() >= options_.batch && !flush(deleted)) stopped_ = true;
    return;
  }
  if (!scan_->failure()) flush(deleted);
  finish();
}

bool JamArea::flush(const OnDeleted& deleted) {
  return deleter_->flush(
      [&](const jam::Killed& k) { deleted(k.number, k.display_sender, k.charset_kludge); });
}

// The lines on standard error, then the files closed.
void JamArea::finish() {
  if (finished_) return;
  finished_ = true;
  for (const jam::Failure& failure : jam::failures_of(*scan_, refused_, *deleter_))
    report_failure(base_, failure);
  if (owned_) owned_->close();
}

}  // namespace vf
