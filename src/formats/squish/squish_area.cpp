/*
 * Walks one Squish base message by message and passes matches to a deleter that works in batches.
 * first() builds the scan and the deleter over the same files and steps to the first message.
 * open_message() copies what the scan yields, may_delete() notes the message's ticket and
 * delete_message() queues that ticket, so the two must be called in this order for the same
 * message. delete_batch() flushes the queue, and finish() reports the base's failures once.
 */
#include "formats/squish/squish_area.h"

#include <algorithm>
#include <string>

#include "runtime/diagnostics.h"

namespace vf {
namespace {

void report_failure(const Text& base, const squish::Failure& failure) {
  const std::string& link = failure.refused_link;
  report_problem("Squish base " + escaped(base) + ": " +
                 (link.empty() ? squish::describe(failure) : link));
}

// The charset alone decides whether kludges are read; a value the caller set is overwritten.
squish::PurgeOptions reading_kludges(squish::PurgeOptions options, std::optional<Charset> charset) {
  options.read_charset_kludges = charset.has_value();
  return options;
}

}  // namespace

SquishArea::SquishArea(const Text& base, const SenderNames& names, ScanMode mode,
                       std::optional<Charset> charset)
    : base_(base),
      names_(names),
      mode_(mode),
      charsets_(charset),
      clock_(squish::system_clock()),
      options_(reading_kludges({}, charset)) {}

SquishArea::SquishArea(const Text& base, const SenderNames& names, ScanMode mode,
                       squish::SquishFiles& files, squish::Clock& clock,
                       const squish::PurgeOptions& options, std::optional<Charset> charset)
    : base_(base),
      names_(names),
      mode_(mode),
      charsets_(charset),
      clock_(clock),
      options_(reading_kludges(options, charset)),
      files_(&files) {}

bool SquishArea::first() {
  if (!files_ && !open_files()) return false;
  scan_.emplace(*files_, options_.read_charset_kludges);
  // The judge captures this, so the area must stay at its address while the deleter lives.
  deleter_.emplace(
      *files_, clock_,
      [this](std::string_view display, std::string_view kludge) { return listed(display, kludge); },
      options_);
  if (step_on()) return true;
  finish();
  return false;
}

bool SquishArea::open_files() {
  squish::Failure failure;
  owned_ = squish::DosSquishFiles::open(base_, failure);
  files_ = owned_.get();
  if (files_) return true;
  // Makes finish() return before it reads scan_ and deleter_, which are not built yet.
  finished_ = true;
  report_failure(base_, failure);
  return false;
}

bool SquishArea::next() { return step_on(); }

bool SquishArea::step_on() {
  // After a failed flush the scan is not stepped again, and the walk ends as if no message were
  // left.
  at_message_ = !stopped_ && scan_->next(current_);
  return at_message_;
}

bool SquishArea::open_message(Message& message) {
  if (!at_message_) return false;
  message.number = current_.number;
  const size_t length = std::min(current_.sender.size(), sender_.size());
  std::copy_n(current_.sender.begin(), length, sender_.begin());
  message.sender = std::string_view(sender_.data(), length);
  if (current_.charset_kludge.size() > kludge_.capacity()) text_storage_check();
  kludge_.assign(current_.charset_kludge);
  return true;
}

// Files that may be written, first; a dry run then judges the match as a
// hold would, on the base as it stands.
bool SquishArea::may_delete() {
  // A refusal sticks: the files are not asked again, and later matches are turned down too.
  if (!refused_) refused_ = files_->writable();
  if (refused_) return false;
  kept_ = current_.ticket;
  if (mode_ == ScanMode::ReportOnly)
    return scan_->would_delete(kept_, [this](std::string_view display, std::string_view kludge) {
      return listed(display, kludge);
    });
  return true;
}

bool SquishArea::delete_message() {
  deleter_->add(kept_);
  return true;
}

void SquishArea::delete_batch(bool walk_over, const OnDeleted& deleted) {
  if (!walk_over) {
    if (deleter_->pending() >= options_.batch && !flush(deleted)) stopped_ = true;
    return;
  }
  // A failed scan leaves the matches still waiting undeleted. finish() comes after the flush
  // because it collects the deleter's failures and closes the files.
  if (!scan_->failure()) flush(deleted);
  finish();
}

bool SquishArea::flush(const OnDeleted& deleted) {
  return deleter_->flush(
      [&](const squish::Killed& k) { deleted(k.number, k.display_sender, k.charset_kludge); });
}

void SquishArea::finish() {
  if (finished_) return;
  finished_ = true;
  for (const squish::Failure& failure : squish::failures_of(*scan_, refused_, *deleter_))
    report_failure(base_, failure);
  // Files the caller passed in stay open.
  if (owned_) owned_->close();
}

}  // namespace vf
