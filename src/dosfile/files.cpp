// The file-service library: directory search in a transfer area of its own,
// and handle files. Every result goes into the caller's variables.
#include "dosfile/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dosfile/dos.h"
#include "dosfile/dosname.h"

namespace vf {
namespace {

// The library's own areas, zero when the program starts.
struct LibraryAreas {
  std::array<uint8_t, dos::kTransferAreaSize> search_area{};
  std::array<char, dos::kMaxPath + 1> pattern{};  // for the find services
  std::array<char, dos::kMaxPath + 1> name{};     // for open and create
};
LibraryAreas g_areas;

// Copies a text into a buffer as a NUL-terminated name, stopping before its
// first NUL. False when it would not fit: such a name is refused, never cut.
template <size_t N>
bool copy_name(const Text& text, std::array<char, N>& buffer) {
  const size_t length = std::min(text.size(), std::strlen(text.c_str()));
  if (length > N - 1) return false;
  std::memcpy(buffer.data(), text.data(), length);
  buffer[length] = '\0';
  return true;
}

// The search transfer area is current for the lifetime of the object; then the
// caller's area is current again, even when a critical error ends the run.
class InSearchArea {
 public:
  InSearchArea() : caller_(dos::get_transfer_area()) {
    dos::set_transfer_area(g_areas.search_area.data());
  }
  ~InSearchArea() { dos::set_transfer_area(caller_); }
  InSearchArea(const InSearchArea&) = delete;
  InSearchArea& operator=(const InSearchArea&) = delete;

 private:
  uint8_t* caller_;
};

uint16_t field16(int offset) {
  const uint8_t* p = g_areas.search_area.data() + offset;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t field32(int offset) { return field16(offset) | static_cast<uint32_t>(field16(offset + 2)) << 16; }

// The details of the found entry, read from the host when first asked for.
const uint8_t* found_details() {
  dos::fill_found_details(g_areas.search_area.data());
  return g_areas.search_area.data();
}

uint16_t transfer_length(const Text& buffer) {
  return static_cast<uint16_t>(std::min<size_t>(buffer.size(), 0xFFFF));
}

// What OpenFile and CreateFile share: file not found for an empty name (the
// handle not written), the name copy, then the handle and result of the service.
template <class Service>
void open_by_name(const Text& name, int16_t& handle, int16_t& result, Service service) {
  if (name.empty()) {
    result = dos::to_result(dos::Code::FileNotFound);
    return;
  }
  dos::Handle given = 0;
  dos::Code code = dos::Code::PathNotFound;  // a name too long is refused whole
  if (copy_name(name, g_areas.name)) code = service(g_areas.name.data(), given);
  handle = code == dos::Code::Ok ? static_cast<int16_t>(given) : 0;
  result = dos::to_result(code);
}

// Count and result of a read or write: a failure moves nothing; a transfer
// shorter than the buffer is the library's short transfer.
void report_transfer(dos::Code code, uint16_t moved, const Text& buffer, int16_t& count,
                     int16_t& result) {
  count = code == dos::Code::Ok ? static_cast<int16_t>(moved) : 0;
  if (code == dos::Code::Ok && moved != buffer.size()) code = dos::Code::ShortTransfer;
  result = dos::to_result(code);
}

}  // namespace

void FindFirst(const Text& pattern, int16_t attributes, int16_t& result) {
  dos::Cause why;
  FindFirst(pattern, attributes, result, why);
}

void FindFirst(const Text& pattern, int16_t attributes, int16_t& result, dos::Cause& why) {
  InSearchArea in_search_area;
  if (pattern.empty()) {
    result = dos::to_result(dos::Code::EmptyPattern);
    return;
  }
  if (!copy_name(pattern, g_areas.pattern)) {
    why = {ENAMETOOLONG};  // refused whole, as the host would
    result = dos::to_result(dos::Code::PathNotFound);
    return;
  }
  dos::Outcome found = dos::find_first(g_areas.pattern.data(), static_cast<uint16_t>(attributes));
  result = dos::to_result(found.code);
  why = std::move(found.cause);
}

void FindNext(int16_t& result) {
  InSearchArea in_search_area;
  result = dos::to_result(dos::find_next());
}

void GetFoundName(Text& name, int16_t& length) {
  if (name.size() < dos::kMaxDosName) {
    length = -1;
    return;
  }
  const char* found = reinterpret_cast<const char*>(g_areas.search_area.data() + dos::kFoundName);
  const size_t count = strnlen(found, dos::kMaxDosName);
  std::memcpy(name.data(), found, count);
  length = static_cast<int16_t>(count);
}

void GetFoundAttribute(int16_t& attribute) {
  attribute = static_cast<int8_t>(found_details()[dos::kFoundAttribute]);
}

void GetFoundSize(int16_t& low, int16_t& high) {
  found_details();
  low = static_cast<int16_t>(field16(dos::kFoundSize));
  high = static_cast<int16_t>(field16(dos::kFoundSize + 2));
}

void GetFoundSizeLong(int32_t& size) {
  found_details();
  size = static_cast<int32_t>(field32(dos::kFoundSize));
}

void GetFoundTime(int16_t& hours, int16_t& minutes, int16_t& seconds) {
  found_details();
  const uint16_t packed = field16(dos::kFoundTime);
  hours = static_cast<int16_t>(packed >> 11);
  minutes = static_cast<int16_t>((packed >> 5) & 0x3F);
  seconds = static_cast<int16_t>((packed & 0x1F) * 2);
}

void GetFoundDate(int16_t& month, int16_t& day, int16_t& year) {
  found_details();
  const uint16_t packed = field16(dos::kFoundDate);
  month = static_cast<int16_t>((packed >> 5) & 0x0F);
  day = static_cast<int16_t>(packed & 0x1F);
  year = static_cast<int16_t>((packed >> 9) + 1980);
}

void OpenFile(const Text& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& result) {
  const uint8_t mode = open_mode_byte(access, sharing, dos::version_major());
  open_by_name(name, handle, result,
               [&](const char* path, dos::Handle& given) { return dos::open(path, mode, given); });
}

uint8_t open_mode_byte(int16_t access, int16_t sharing, uint8_t dos_major) {
  uint8_t mode = access & 3;
  if (dos_major >= dos::kSharingFromMajor) mode = static_cast<uint8_t>(mode | (sharing & 7) << 4);
  return mode;
}

void OpenFoundFile(int16_t& handle, int16_t& result) {
  dos::Cause why;
  OpenFoundFile(handle, result, why);
}

void OpenFoundFile(int16_t& handle, int16_t& result, dos::Cause& why) {
  dos::Handle given = 0;
  dos::Outcome opened = dos::open_found(g_areas.search_area.data(), given);
  handle = static_cast<int16_t>(given);
  result = dos::to_result(opened.code);
  if (opened.code != dos::Code::Ok) why = std::move(opened.cause);  // nothing to carry otherwise
}

void TestWriteAccess(int16_t handle, int16_t& result) {
  result = dos::to_result(dos::test_write_access(static_cast<dos::Handle>(handle)));
}

void ReadFile(int16_t handle, Text& buffer, int16_t& count, int16_t& result) {
  if (buffer.empty()) return;
  const uint16_t wanted = transfer_length(buffer);
  uint16_t got = 0;
  const dos::Code code = dos::read(static_cast<dos::Handle>(handle), buffer.data(), wanted, got);
  report_transfer(code, got, buffer, count, result);
}

std::string found_host_path() { return dos::found_host_path(g_areas.search_area.data()); }

void CloseFile(int16_t handle) { dos::close(static_cast<dos::Handle>(handle)); }

void CreateFile(const Text& name, int16_t attributes, int16_t& handle, int16_t& result) {
  open_by_name(name, handle, result, [&](const char* path, dos::Handle& given) {
    return dos::create(path, static_cast<uint16_t>(attributes), given);
  });
}

void WriteFile(int16_t handle, const Text& buffer, int16_t& count, int16_t& result) {
  if (buffer.empty()) return;
  uint16_t done = 0;
  const dos::Code code = dos::write(static_cast<dos::Handle>(handle), buffer.data(),
                              transfer_length(buffer), done);
  report_transfer(code, done, buffer, count, result);
}

void reset_file_services() {
  dos::reset();
  g_areas = LibraryAreas{};
}

const uint8_t* library_search_area() { return g_areas.search_area.data(); }

}  // namespace vf
