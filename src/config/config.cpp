#include "config/config.h"

#include "config/entries.h"
#include "console/diagnostics.h"
#include "console/runerror.h"
#include "dosfile/dos.h"

namespace vf {
namespace {

constexpr const char* kFileName = "VORNAFEL.CFG";
constexpr uint8_t kReadCompatible = 0;  // read access, compatibility sharing
constexpr uint16_t kBlockSize = 512;

constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;

// DOS 3 and later tell a sharing or lock violation from other denials.
bool sharing_or_lock_violation() {
  if (dos::version_major() < 3) return false;
  const uint16_t code = dos::extended_error();
  return code == dos::kSharingViolation || code == dos::kLockViolation;
}

uint16_t denied_error() { return sharing_or_lock_violation() ? 70 : 75; }

uint16_t open_error(int dos_code) {
  switch (dos_code) {
    case kDosPathNotFound:
      return 76;
    case kDosAccessDenied:
      return denied_error();
    default:  // file not found, no free handle, anything else
      return 53;
  }
}

uint16_t read_error(int dos_code) { return dos_code == kDosAccessDenied ? denied_error() : 75; }

// VORNAFEL.CFG, opened read-only and read forward in blocks. The handle stays
// open: the end of the run closes it with every other file.
class ConfigurationFile final : public ByteSource {
 public:
  ConfigurationFile() {
    enter_step(Step::ConfigOpen);
    dos::clear_host_error();
    const int result = dos::open(kFileName, kReadCompatible, handle_);
    if (result != 0) raise_run_error(open_error(result));
  }

  std::string_view next_block() override {
    uint16_t got = 0;
    dos::clear_host_error();
    const int result = dos::read(handle_, buffer_, kBlockSize, got);
    if (result != 0) raise_run_error(read_error(result));
    return {buffer_, got};
  }

 private:
  dos::Handle handle_ = 0;
  char buffer_[kBlockSize];
};

}  // namespace

LoadResult load_configuration(Configuration& config) {
  ConfigurationFile file;
  EntryReader reader(file);
  // The reading stays as it is, but such a file purges nothing: say so.
  reader.on_bare_line_feed([] {
    report_problem("VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF");
  });
  return load_entries(reader, config);
}

}  // namespace vf
