// A JAM message base as a message area: the area scan judges, counts and
// reports its messages as it does those of a stored-message directory, and
// the purge engine (jam_purge.h) walks and deletes them.
//
// Its messages are the live, unlocked ones of the index, in order, each with
// its number (basemsgnum + index position) and its first SENDERNAME whole. A
// LOCKED one is passed over as a read-only *.MSG file is: not judged, not
// counted, not reported. A base with no live message, or one that cannot be
// found, read or trusted, shows no files. Matching messages are kept in
// batches and deleted under the base's lock (JamDeleter); each is counted and
// reported when it went, after the lock is released; in a base whose files
// may not be written, none is (in a dry run neither). What went wrong with a
// base is told on standard error, one line each, naming the base as
// configured: "JAM base <base>: <what>"; the run then ends with status 3.
#pragma once

#include <memory>
#include <optional>

#include "runtime/text.h"
#include "formats/jam/jam_dos.h"
#include "formats/jam/jam_purge.h"
#include "purge/message_area.h"
#include "purge/sender.h"

namespace vf {

class JamArea final : public MessageArea {
 public:
  // `base` is the base's path without extension, as configured; it and
  // `names` outlive the area. Its files are reached through the file layer.
  // Under `charset` the senders are read in it, or in the charset of their
  // CHRS kludge.
  JamArea(const Text& base, const SenderNames& names, std::optional<Charset> charset);
  // The same over files already open (a test's base in memory, or files
  // watched on their way to the file layer), which outlive the area, and a
  // clock and options of the caller's.
  JamArea(const Text& base, const SenderNames& names, jam::JamFiles& files, jam::Clock& clock,
          const jam::PurgeOptions& options = {}, std::optional<Charset> charset = std::nullopt);

  bool first() override;
  bool next() override;
  bool open_message(Message& message) override;
  // Where the base is read in a charset, the scan found it on its walk.
  std::string_view charset_kludge() const override {
    return options_.read_charset_kludges ? current_.charset_kludge
                                         : jam::charset_kludge(current_.subfields);
  }
  bool may_delete() override;
  // A failure at a message is the base's.
  std::string message_name() const override { return "JAM base " + base_; }
  void close_message() override {}
  bool delete_message() override;
  bool deletes_in_batches() const override { return true; }
  void delete_batch(bool walk_over, const OnDeleted& deleted) override;

 private:
  bool open_files();
  bool step_on();
  bool flush(const OnDeleted& deleted);
  void finish();

  const Text& base_;
  const SenderNames& names_;
  MessageCharsets charsets_;
  jam::Clock& clock_;
  const jam::PurgeOptions options_;
  std::unique_ptr<jam::DosJamFiles> owned_;  // opened by first(), closed by finish()
  jam::JamFiles* files_ = nullptr;
  std::optional<jam::JamScan> scan_;
  std::optional<jam::JamDeleter> deleter_;
  jam::ScannedMessage current_;
  bool at_message_ = false;  // false: the base has only LOCKED live messages left
  bool stopped_ = false;     // a failure while deleting ended the base
  bool finished_ = false;
  jam::Failure refused_;  // why the base's matches may not be written
  jam::Ticket kept_;
};

}  // namespace vf
