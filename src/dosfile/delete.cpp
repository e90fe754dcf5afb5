#include "dosfile/delete.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/runerror.h"
#include "dosfile/dos.h"
#include "dosfile/dosname.h"
#include "dosfile/files.h"

namespace vf {
namespace {

// The delete service's own transfer area and name buffer: its search never
// touches the search transfer area of the library.
std::array<uint8_t, dos::kTransferAreaSize> g_delete_area{};
std::array<char, dos::kMaxPath + 1> g_delete_name{};

// Finds `name` (mask 0: ordinary files only) in the delete area; the caller's
// transfer area is current again afterwards.
dos::Outcome find_in_delete_area(const char* name) {
  struct Restore {
    uint8_t* caller = dos::get_transfer_area();
    ~Restore() { dos::set_transfer_area(caller); }
  } restore;
  dos::set_transfer_area(g_delete_area.data());
  return dos::find_first(name, 0);
}

// The outcome of a removal for the purge: removed, kept aside, or a run-time
// error with the removal's cause.
bool removed(const dos::Outcome& outcome) {
  const dos::Code code = outcome.code;
  if (code == dos::Code::AccessDenied) raise_host_error(kErrorPathFileAccess, outcome.cause.error);
  if (code != dos::Code::Ok && code != dos::Code::KeptAside)
    raise_host_error(kErrorFileNotFound, outcome.cause.error);
  return code == dos::Code::Ok;
}

}  // namespace

FileIdentity pin_identity(int16_t handle) {
  return dos::pin_identity(static_cast<dos::Handle>(handle));
}

bool delete_file(const Text& path, const FileIdentity& expected) {
  const size_t length = std::min(path.size(), std::strlen(path.c_str()));
  if (length == 0 || length > dos::kMaxPath) raise_run_error(kErrorFileNotFound);
  // One named file, never whatever a wildcard would happen to find first.
  if (dos::has_wildcards(std::string_view(path.data(), length)))
    raise_run_error(kErrorFileNotFound);
  std::memcpy(g_delete_name.data(), path.data(), length);
  g_delete_name[length] = '\0';

  if (const dos::Outcome found = find_in_delete_area(g_delete_name.data()); found != dos::Code::Ok)
    raise_host_error(kErrorFileNotFound, found.cause.error);
  return removed(dos::remove_found(g_delete_area.data(), expected));
}

bool delete_found_file(const FileIdentity& expected) {
  return removed(dos::remove_found(library_search_area(), expected));
}

}  // namespace vf
