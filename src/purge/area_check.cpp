/*
 * Gets a file's host path from a briefly opened handle, closing it before the path is returned.
 */
#include "purge/area_check.h"

#include "dosfile/dos.h"

namespace vf {

std::string host_path_of_file(const Text& dos_path) {
  dos::Handle handle = 0;
  if (dos::open_shared(dos_path.c_str(), false, handle) != dos::Code::Ok) return "";
  std::string path = dos::host_path_of(handle);
  dos::close(handle);
  return path;
}

}  // namespace vf
