/*
 * Counts the messages of one directory without opening a message file. Resolving the host path
 * settles readability; then the search a purge uses walks the *.MSG names, and each hit is judged
 * by its number alone.
 */
#include <cstring>
#include <string_view>

#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "formats/stored/number.h"
#include "formats/stored/stored_format.h"
#include "formats/stored/stored_messages.h"

namespace vf {
namespace {

constexpr size_t kFoundNameSize = 12;

// Reads the search's current hit, so first() or next() must just have succeeded. 12.MSG counts,
// 0.MSG does not.
bool found_name_is_numbered() {
  Text name(kFoundNameSize, ' ');
  int16_t length = 0;
  GetFoundName(name, length);
  name.resize(static_cast<size_t>(length > 0 ? length : 0));
  const NumberReading reading = read_message_number(std::string_view(name).substr(0, name.find('.')));
  return reading.error == 0 && reading.number >= 1;
}

std::string host_reason(const dos::Cause& why, const char* otherwise) {
  return why.error ? std::strerror(why.error) : otherwise;
}

}  // namespace

// A directory that resolves can be searched: one that cannot be listed does
// not open either.
AreaCheck check_stored_area(const Text& current_path) {
  AreaCheck check;
  dos::Cause why;
  check.host_path = dos::host_directory_path_of(current_path.c_str(), why);
  check.readable = !check.host_path.empty();
  if (!check.readable) check.why = "cannot be read: " + host_reason(why, "not found");
  // Searched even when the path did not resolve, because first() is what reports an unsearchable
  // area.
  StoredMessageArea area(current_path);
  if (area.first()) {
    do check.messages += found_name_is_numbered() ? 1 : 0;
    while (area.next());
  }
  return check;
}

}  // namespace vf
