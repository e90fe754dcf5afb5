#include "config/config.h"

#include "config/entries.h"
#include "runtime/runerror.h"
#include "dosfile/dos.h"

namespace vf {
namespace {

constexpr const char* kFileName = "VORNAFEL.CFG";
constexpr uint8_t kReadCompatible = 0;  // read access, compatibility sharing
constexpr uint16_t kBlockSize = 512;

// DOS 3 and later tell a sharing or lock violation from other denials: get
// extended error answers with the code the failed call kept.
bool sharing_or_lock_violation() {
  if (dos::version_major() < dos::kSharingFromMajor) return false;
  const uint16_t code = dos::extended_error();
  return code == dos::kSharingViolation || code == dos::kLockViolation;
}

uint16_t denied_error() {
  return sharing_or_lock_violation() ? kErrorPermissionDenied : kErrorPathFileAccess;
}

uint16_t open_error(dos::Code code) {
  switch (code) {
    case dos::Code::PathNotFound:
      return kErrorPathNotFound;
    case dos::Code::AccessDenied:
      return denied_error();
    default:  // file not found, no free handle, anything else
      return kErrorFileNotFound;
  }
}

uint16_t read_error(dos::Code code) {
  return code == dos::Code::AccessDenied ? denied_error() : kErrorPathFileAccess;
}

// VORNAFEL.CFG, opened read-only and read forward in blocks. The handle stays
// open: the end of the run closes it with every other file.
class ConfigurationFile final : public ByteSource {
 public:
  ConfigurationFile() {
    enter_step(Step::ConfigOpen);
    const dos::Outcome opened = dos::open(kFileName, kReadCompatible, handle_);
    if (opened != dos::Code::Ok) raise_host_error(open_error(opened), opened.cause.error);
  }

  std::string_view next_block() override {
    uint16_t got = 0;
    const dos::Outcome read = dos::read(handle_, buffer_, kBlockSize, got);
    if (read != dos::Code::Ok) raise_host_error(read_error(read), read.cause.error);
    return {buffer_, got};
  }

 private:
  dos::Handle handle_ = 0;
  char buffer_[kBlockSize];
};

}  // namespace

LoadResult load_configuration(Configuration& config, LoadNotes* notes) {
  ConfigurationFile file;
  EntryReader reader(file);
  return load_entries(reader, config, notes);
}

}  // namespace vf
