#include "purge/area.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/diagnostics.h"
#include "console/printlist.h"
#include "console/runerror.h"
#include "dosfile/delete.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "purge/number.h"

namespace vf {
namespace {

using dos::Code;

// Search mask 0: ordinary files only, never directories, hidden or system entries.
constexpr int16_t kOrdinaryFiles = 0;
constexpr size_t kFoundNameSize = 12;  // eight characters, a dot, three characters
constexpr int kBell = 7;

void print_empty_line() { print_text("", Sep::End); }

Text blank_text(size_t length) {
  text_storage_check();
  return Text(length, ' ');
}

// Why a search failed, when the host gave no reason of its own.
std::string search_failure(int16_t result) {
  switch (dos::code_of(result)) {
    case Code::PathNotFound: return "path not found";
    case Code::TooManyOpenFiles: return "too many open files";
    case Code::AccessDenied: return "access denied";
    default: return "DOS error " + std::to_string(result);
  }
}

// Running out of descriptors or memory is no verdict on an area or a file:
// taking it for one would leave a listed sender's messages behind on a run
// that looks successful.
void raise_if_out_of_resources(int16_t result) {
  if (result == Code::TooManyOpenFiles || result == Code::OutOfMemory)
    raise_run_error(kErrorTooManyFiles);
}

// The working values of one area scan, shared by its steps and set up afresh
// for every area.
class AreaScan {
 public:
  AreaScan(const Text& current_path, const SenderNames& names, Tally& tally, ScanMode mode)
      : path_(current_path), names_(names), tally_(tally), mode_(mode) {}

  void run() {
    print_heading();
    set_up();
    int16_t result = 0;
    dos::clear_host_error();
    FindFirst(pattern_, kOrdinaryFiles, result);
    raise_if_out_of_resources(result);
    if (result != Code::Ok) {
      if (result != Code::NoMoreFiles && result != Code::FileNotFound) report_unsearchable(result);
      print_no_files();
      return;
    }
    do {
      handle_found_file();
      enter_step(Step::FindNext);
      FindNext(result);
    } while (result == Code::Ok);
    enter_step(Step::AreaEnd);
    print_empty_line();
  }

 private:
  void print_heading() {
    enter_step(Step::AreaHeading);
    print_empty_line();
    print_text("Scanning ", Sep::Join);
    print_text(path_, Sep::Join);
    print_text(" ...", Sep::End);
    print_empty_line();
  }

  // The search pattern and the buffers.
  void set_up() {
    enter_step(Step::FindFirst);
    pattern_ = make_text(path_);
    pattern_ += "*.MSG";
    found_name_ = blank_text(kFoundNameSize);
    header_ = blank_text(kHeaderSize);
  }

  // A directory that is missing, is not one, or cannot be read shows no
  // files like an empty one; the run goes on, but must not end as a success.
  void report_unsearchable(int16_t result) {
    const int error = dos::last_host_error();
    report_problem("area " + path_ + ": " + (error ? std::strerror(error) : search_failure(result)));
  }

  void print_no_files() {
    enter_step(Step::NoFiles);
    print_empty_line();
    print_text(character_text(kBell), Sep::Zone);
    print_text("** No Files **", Sep::End);
    print_empty_line();
  }

  // The message stays open until it is judged: a matching one is checked
  // for what its delete needs while it is still the file whose header was read.
  void handle_found_file() {
    if (!take_message_number()) return;
    if (!open_message()) return;
    if (read_header()) check_sender();
    enter_step(Step::CloseMessage);
    CloseFile(handle_);
    if (matched_) purge_message();
  }

  // The message number of the file found; false for a file that is not a
  // message (a number of 0 or less). The file is reached through the area's
  // directory, never by a full path, so no length of path passes one over.
  bool take_message_number() {
    enter_step(Step::FoundName);
    int16_t length = 0;
    GetFoundName(found_name_, length);
    const std::string_view name(found_name_.data(),
                                static_cast<size_t>(std::max<int16_t>(length, 0)));

    enter_step(Step::MessageNumber);
    text_storage_check();  // the base name
    number_ = message_number(name.substr(0, name.find('.')));
    return number_ > 0;
  }

  // A file that does not open (gone, not the file listed, not a regular
  // file, held by another program) is passed over: no read and no close on a
  // handle that was never given. It is opened for reading only.
  bool open_message() {
    enter_step(Step::OpenMessage);
    int16_t result = 0;
    dos::clear_host_error();
    OpenFoundFile(handle_, result);
    raise_if_out_of_resources(result);
    return result == Code::Ok;
  }

  // Bytes the file does not supply stay spaces, so nothing of an earlier
  // file's header can decide about this one. A read that failed supplied
  // nothing: the message is not judged.
  bool read_header() {
    enter_step(Step::ReadHeader);
    std::fill(header_.begin(), header_.end(), ' ');
    int16_t count = 0;
    int16_t result = 0;
    ReadFile(handle_, header_, count, result);
    return result == Code::Ok || result == Code::ShortTransfer;
  }

  void check_sender() {
    enter_step(Step::SenderCheck);
    const std::string_view field(header_.data(), kSenderFieldSize);
    text_storage_check();  // the display sender
    display_ = display_sender(field);
    if (!names_.contains(match_sender(field)) || !may_open_for_writing()) return;
    identity_ = pin_identity(handle_);
    matched_ = true;
    ++tally_.grand_total;
    ++tally_.area_deletions;
  }

  // A message that DOS would refuse to open for writing (read-only, locked
  // by another program) is passed over, though it was opened for reading
  // only; only a matching message is asked, as the verdict changes nothing
  // for any other.
  bool may_open_for_writing() {
    enter_step(Step::OpenMessage);
    int16_t result = 0;
    TestWriteAccess(handle_, result);
    return result == Code::Ok;
  }

  // The delete goes ahead only for the file whose header was read. One that
  // had to be kept aside under another name (told on standard error) was
  // not deleted, and is not counted.
  void purge_message() {
    enter_step(Step::DeleteMessage);
    matched_ = false;
    if (mode_ == ScanMode::Delete) dos::clear_host_error();
    if (mode_ == ScanMode::Delete && !delete_found_file(identity_)) {
      --tally_.grand_total;
      --tally_.area_deletions;
      return;
    }
    print_deletion_line();
  }

  void print_deletion_line() {
    enter_step(Step::DeletionLine);
    print_text("Killed message #", Sep::Join);
    print_integer(number_, Sep::Join);
    print_tab(24);
    print_text("", Sep::Join);
    print_text("from:", Sep::Join);
    print_tab(30);
    print_text("", Sep::Join);
    print_text(display_, Sep::End);
  }

  const Text& path_;
  const SenderNames& names_;
  Tally& tally_;
  const ScanMode mode_;

  Text pattern_;
  Text found_name_;
  Text header_;
  int16_t number_ = 0;
  int16_t handle_ = 0;
  FileIdentity identity_;
  std::string_view display_;  // into header_
  bool matched_ = false;
};

}  // namespace

void scan_area(const Text& current_path, const SenderNames& names, Tally& tally, ScanMode mode) {
  AreaScan(current_path, names, tally, mode).run();
}

}  // namespace vf
