#include "formats/stored/stored_messages.h"
#include "formats/stored/stored_steps.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/diagnostics.h"
#include "runtime/runerror.h"
#include "dosfile/delete.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "formats/stored/number.h"
#include "purge/sender.h"

namespace vf {
namespace {

using dos::Code;

// Search mask 0: ordinary files only, never directories, hidden or system entries.
constexpr int16_t kOrdinaryFiles = 0;
constexpr size_t kFoundNameSize = 12;  // eight characters, a dot, three characters

Text blank_text(size_t length) {
  text_storage_check();
  return Text(length, ' ');
}

// Why a search failed: the words for a symbolic link a root run did not
// follow, the host's reason, or, where the host gave none, words of our own.
std::string search_failure(int16_t result, const dos::Cause& why) {
  if (!why.refused_link.empty()) return why.refused_link;
  if (why.error != 0) return std::strerror(why.error);
  switch (dos::code_of(result)) {
    case Code::PathNotFound: return "path not found";
    case Code::TooManyOpenFiles: return "too many open files";
    case Code::AccessDenied: return "access denied";
    default: return "DOS error " + std::to_string(result);
  }
}

// The name before its dot. A found name has at most 12 bytes: a plain loop
// costs less here than a library search.
std::string_view base_name(std::string_view name) {
  size_t dot = 0;
  while (dot < name.size() && name[dot] != '.') ++dot;
  return name.substr(0, dot);
}

// Running out of descriptors or memory is no verdict on an area or a file:
// taking it for one would leave a listed sender's messages behind on a run
// that looks successful.
void raise_if_out_of_resources(int16_t result, const dos::Cause& why) {
  if (result == Code::TooManyOpenFiles || result == Code::OutOfMemory)
    raise_host_error(kErrorTooManyFiles, why.error);
}

}  // namespace

// The search pattern and the buffers, then the search.
bool StoredMessageArea::first() {
  enter_step(StoredStep::FindFirst);
  pattern_ = make_text(path_);
  pattern_ += "*.MSG";
  found_name_ = blank_text(kFoundNameSize);
  header_ = blank_text(kHeaderSize);

  int16_t result = 0;
  dos::Cause why;
  FindFirst(pattern_, kOrdinaryFiles, result, why);
  raise_if_out_of_resources(result, why);
  if (result == Code::Ok) return true;
  if (result != Code::NoMoreFiles && result != Code::FileNotFound) report_unsearchable(result, why);
  return false;
}

// A directory that is missing, is not one, or cannot be read shows no
// files like an empty one; the run goes on, but must not end as a success.
void StoredMessageArea::report_unsearchable(int16_t result, const dos::Cause& why) {
  report_problem("area " + path_ + ": " + search_failure(result, why));
}

bool StoredMessageArea::next() {
  enter_step(StoredStep::FindNext);
  int16_t result = 0;
  FindNext(result);
  return result == Code::Ok;
}

// A read that failed leaves the message unjudged, and it is closed at once.
bool StoredMessageArea::open_message(Message& message) {
  if (!take_message_number() || !open_found_file()) return false;
  if (!read_header()) {
    close_message();
    return false;
  }
  message.number = static_cast<uint64_t>(number_);
  message.sender = std::string_view(header_.data(), kSenderFieldSize);
  return true;
}

// The message number of the file found; false for a file that is not a
// message (a number of 0 or less). The file is reached through the area's
// directory, never by a full path, so no length of path passes one over.
bool StoredMessageArea::take_message_number() {
  enter_step(StoredStep::FoundName);
  int16_t length = 0;
  GetFoundName(found_name_, length);
  const std::string_view name(found_name_.data(),
                              static_cast<size_t>(std::max<int16_t>(length, 0)));

  enter_step(StoredStep::MessageNumber);
  text_storage_check();  // the base name
  number_ = message_number(base_name(name));
  return number_ > 0;
}

// A file that does not open (gone, not the file listed, not a regular
// file, held by another program) is passed over: no read and no close on a
// handle that was never given. It is opened for reading only.
bool StoredMessageArea::open_found_file() {
  enter_step(StoredStep::OpenMessage);
  int16_t result = 0;
  dos::Cause why;
  OpenFoundFile(handle_, result, why);
  raise_if_out_of_resources(result, why);
  return result == Code::Ok;
}

// Bytes the file does not supply are spaces, so nothing of an earlier
// file's header can decide about this one. A read that failed supplied
// nothing: the message is not judged.
bool StoredMessageArea::read_header() {
  enter_step(StoredStep::ReadHeader);
  int16_t count = 0;
  int16_t result = 0;
  ReadFile(handle_, header_, count, result);
  if (result != Code::Ok && result != Code::ShortTransfer) return false;
  std::fill(header_.begin() + count, header_.end(), ' ');
  return true;
}

// A message that DOS would refuse to open for writing (read-only, locked
// by another program) is passed over, though it was opened for reading
// only; only a matching message is asked, as the verdict changes nothing
// for any other. The one that may go is pinned: the delete takes this
// file or none.
bool StoredMessageArea::may_delete() {
  enter_step(StoredStep::OpenMessage);
  int16_t result = 0;
  TestWriteAccess(handle_, result);
  if (result != Code::Ok) return false;
  identity_ = pin_identity(handle_);
  return true;
}

std::string StoredMessageArea::message_name() const {
  std::string path = found_host_path();
  if (!path.empty()) return path;
  Text name(kFoundNameSize, ' ');
  int16_t length = 0;
  GetFoundName(name, length);
  name.resize(static_cast<size_t>(length > 0 ? length : 0));
  return path_ + name;
}

void StoredMessageArea::close_message() {
  enter_step(StoredStep::CloseMessage);
  CloseFile(handle_);
}

// The delete goes ahead only for the file whose header was read. One that
// had to be kept aside under another name (told on standard error) was
// not deleted.
bool StoredMessageArea::delete_message() {
  enter_step(StoredStep::DeleteMessage);
  return delete_found_file(identity_);
}

}  // namespace vf
