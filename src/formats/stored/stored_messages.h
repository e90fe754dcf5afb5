// The stored-message directory: one <number>.MSG file per message, each
// beginning with the 190-byte header whose first 36 bytes are the sender.
//
// Its messages are the *.MSG files the file-service library's search finds
// (dosfile/files.h), in directory order; a file whose name gives no number
// of 1 or more is none. Each is opened for reading only, through the
// directory the search listed, and its header read at once; a matching one
// is checked for writing on that open file, its identity pinned, and the
// delete service removes exactly that file (dosfile/identity.h).
#pragma once

#include <cstdint>

#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/identity.h"
#include "purge/message_area.h"

namespace vf {

class StoredMessageArea final : public MessageArea {
 public:
  // `current_path` ends in a backslash and outlives the area.
  explicit StoredMessageArea(const Text& current_path) : path_(current_path) {}

  bool first() override;
  bool next() override;
  bool open_message(Message& message) override;
  bool may_delete() override;
  // The message file the search found last, as the host names it; else as
  // DOS does.
  std::string message_name() const override;
  void close_message() override;
  bool delete_message() override;

 private:
  bool take_message_number();
  bool open_found_file();
  bool read_header();
  void report_unsearchable(int16_t result, const dos::Cause& why);

  const Text& path_;
  // Set up afresh by first(): the search pattern and the buffers.
  Text pattern_;
  Text found_name_;
  Text header_;
  int16_t number_ = 0;
  int16_t handle_ = 0;
  FileIdentity identity_;
};

}  // namespace vf
