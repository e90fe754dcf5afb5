// A message area as the area scan walks it, whatever its format: its
// messages in order, each opened for judging and closed again, and a
// matching one deleted.
//
// A format plugs in by realising MessageArea in its folder (formats/stored/
// is the stored-message directory, one *.MSG file per message), which its
// registry row (format.h) opens for the run driver to hand to scan_area
// (area.h); the scan judges the senders, counts, and prints every line of
// the report (report.h), the same for every format. Each step a
// realisation takes that can fail is a Step (runtime/runerror.h, or one of
// the format's own), entered before the step; a failure ends the run with
// a run-time error raised there, is told on standard error
// (runtime/diagnostics.h), or passes the message over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vf {

// One message, as the scan judges and reports it.
struct Message {
  // Printed whole on its deletion line: 1 to 32767 for a *.MSG file; a JAM
  // base's basemsgnum + index position has up to 33 bits.
  uint64_t number = 0;
  // The sender field as it is stored, of any length (36 bytes of a *.MSG
  // header, a JAM subfield whole): the scan trims it, cuts it at its first
  // NUL and compares it without regard to the case of a-z (sender.h). Its
  // bytes stay valid until the next open_message.
  std::string_view sender;
};

class MessageArea {
 public:
  virtual ~MessageArea() = default;

  // Goes to the first message. False when there is none: the area is empty,
  // missing or cannot be read (the last two told on standard error).
  virtual bool first() = 0;
  // Goes to the next message; false when there is no further one.
  virtual bool next() = 0;

  // Opens the message gone to and reads its number and sender into
  // `message`. True: it stays open until close_message. False: it is no
  // message to judge (not numbered, gone, held by another program, not
  // readable), and nothing of it stays open.
  virtual bool open_message(Message& message) = 0;

  // For an open message whose sender is listed: whether it may be deleted,
  // told by the same open message (write permission, another program's
  // lock). When it may, what deleting exactly this message needs is kept.
  virtual bool may_delete() = 0;

  // The text of the open message's CHRS kludge, which names the charset it
  // is written in ("" without one; a stored message has none). Asked only
  // where senders are read in a charset; valid until the next open_message.
  virtual std::string_view charset_kludge() const { return {}; }

  // What a line on standard error calls the message gone to: its file, as
  // the host names it, or the base; empty when the format names none.
  virtual std::string message_name() const { return {}; }

  // Ends the judging of the open message.
  virtual void close_message() = 0;

  // Deletes the message may_delete last kept, and no other. True when it is
  // gone; false when it had to be left, as told on standard error (it is then
  // not counted). A refusal that ends the run raises its run-time error.
  // A format that deletes in batches keeps the message for delete_batch
  // instead, and says true.
  virtual bool delete_message() = 0;

  // Whether messages are deleted in batches (under a lock, many to one hold
  // of it): delete_message then only keeps them, delete_batch deletes them,
  // and they are counted and reported as it tells of them.
  virtual bool deletes_in_batches() const { return false; }

  // Told of each message of a batch that went, in the order they were kept.
  using OnDeleted = std::function<void(uint64_t number, std::string_view display_sender,
                                       std::string_view charset_kludge)>;

  // Called after each message kept (`walk_over` false: the batch is deleted
  // once it is full) and once the walk of an area with messages is over
  // (true, in a report-only scan too: the rest is deleted, and what went
  // wrong with the area told on standard error). A message that had to be
  // left (changed since it was judged, or a failure) is not told of.
  virtual void delete_batch(bool /*walk_over*/, const OnDeleted& /*deleted*/) {}
};

}  // namespace vf
