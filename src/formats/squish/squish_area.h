// A Squish message base as a message area: the area scan judges, counts and
// reports its messages as it does those of the other formats, and the purge
// engine (squish_purge.h) walks and deletes them.
//
// Its messages are the index records 1 to num_msg whose frames are messages,
// in order, each with its UMSGID as its number and its XMSG from field as its
// sender (under a charset read in the one its CHRS kludge names, if any).
// Records of messages another program is writing are passed over with no
// line. A base with no message, or one that cannot be found, read or
// trusted, shows no files. Matching messages are deleted in holds of the
// base's lock (SquishDeleter) and each is counted and reported when it went;
// in a dry run each is judged as a hold would judge it, with nothing written.
// What went wrong with a base is told on standard error, one line each:
// "Squish base <base>: <what>"; the run then ends with status 3.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/text.h"
#include "purge/area.h"
#include "purge/message_area.h"
#include "purge/sender.h"
#include "formats/squish/squish_dos.h"
#include "formats/squish/squish_purge.h"

namespace vf {

class SquishArea final : public MessageArea {
 public:
  // `base` is the base's path without extension, as configured; it and
  // `names` outlive the area. Its files are reached through the file layer.
  // Senders are compared by `charset`'s rules (or those of the charset their
  // CHRS kludge names), or byte for byte without one.
  SquishArea(const Text& base, const SenderNames& names, ScanMode mode,
             std::optional<Charset> charset);
  // The same over files already open (a test's base in memory), which
  // outlive the area, and a clock and options of the caller's.
  SquishArea(const Text& base, const SenderNames& names, ScanMode mode, squish::SquishFiles& files,
             squish::Clock& clock, const squish::PurgeOptions& options = {},
             std::optional<Charset> charset = std::nullopt);

  bool first() override;
  bool next() override;
  bool open_message(Message& message) override;
  std::string_view charset_kludge() const override { return kludge_; }
  bool may_delete() override;
  // A failure at a message is the base's.
  std::string message_name() const override { return "Squish base " + base_; }
  void close_message() override {}
  bool delete_message() override;
  bool deletes_in_batches() const override { return true; }
  void delete_batch(bool walk_over, const OnDeleted& deleted) override;

 private:
  bool open_files();
  bool step_on();
  bool flush(const OnDeleted& deleted);
  void finish();
  bool listed(std::string_view display, std::string_view kludge) {
    return names_.lists_sender(display, charsets_.of(kludge));
  }

  const Text& base_;
  const SenderNames& names_;
  const ScanMode mode_;
  MessageCharsets charsets_;
  squish::Clock& clock_;
  const squish::PurgeOptions options_;
  std::unique_ptr<squish::DosSquishFiles> owned_;  // opened by first(), closed by finish()
  squish::SquishFiles* files_ = nullptr;
  std::optional<squish::SquishScan> scan_;
  std::optional<squish::SquishDeleter> deleter_;
  squish::ScannedMessage current_;
  // The open message's sender and kludge, kept here: a dry run's judging
  // reads the base again, which may move the block the scan's views are in.
  std::array<char, squish::kSenderSize> sender_{};
  Text kludge_;
  bool at_message_ = false;
  bool stopped_ = false;
  bool finished_ = false;
  squish::Ticket kept_;
  squish::Failure refused_;  // why the base's matches may not be written
};

}  // namespace vf
