// The file-service library: directory search and handle file routines.
//
// The routines take the caller's variables by reference and write handles,
// counts, name lengths and DOS result codes into them (dos::Code as int16_t:
// Ok, a DOS error code, or the library's own verdict, ShortTransfer or
// EmptyPattern). An output a routine does not reach
// keeps its previous value. They never raise a run-time error themselves;
// only a critical error inside a DOS service ends the run.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/text.h"
#include "dosfile/dos.h"

namespace vf {

// Directory search, in a transfer area of the library's own. `why` gets the
// cause of a failed search.
void FindFirst(const Text& pattern, int16_t attributes, int16_t& result);
void FindFirst(const Text& pattern, int16_t attributes, int16_t& result, dos::Cause& why);
void FindNext(int16_t& result);
void GetFoundName(Text& name, int16_t& length);
void GetFoundAttribute(int16_t& attribute);
void GetFoundSize(int16_t& low, int16_t& high);
void GetFoundSizeLong(int32_t& size);
void GetFoundTime(int16_t& hours, int16_t& minutes, int16_t& seconds);
void GetFoundDate(int16_t& month, int16_t& day, int16_t& year);

// Handle files.
void OpenFile(const Text& name, int16_t access, int16_t sharing, int16_t& handle, int16_t& result);
void ReadFile(int16_t handle, Text& buffer, int16_t& count, int16_t& result);
void CloseFile(int16_t handle);
void CreateFile(const Text& name, int16_t attributes, int16_t& handle, int16_t& result);
void WriteFile(int16_t handle, const Text& buffer, int16_t& count, int16_t& result);

// Beyond the library, for the lines on standard error: the host's path of the
// entry the search found last, or empty when it is not known.
std::string found_host_path();
// The file the last FindFirst or FindNext found, reached through the
// directory that search listed and by the entry's own name, so that no
// length of path stands in the way.
// OpenFoundFile opens it for reading: handle and result Ok; else handle 0 and
// FileNotFound (gone, not a regular file, not the file the search saw),
// AccessDenied (it cannot be opened now), TooManyOpenFiles (no handle or
// descriptor left) or OutOfMemory; `why` gets the cause of a failure.
void OpenFoundFile(int16_t& handle, int16_t& result);
void OpenFoundFile(int16_t& handle, int16_t& result, dos::Cause& why);
// Whether DOS would open the file on `handle` for writing: result Ok, or
// AccessDenied when it would refuse (read-only, immutable, append-only, not
// writable by this process, locked by another process).
void TestWriteAccess(int16_t handle, int16_t& result);

// A fresh state of the file services, as when the program starts (a run
// begins with it, and so can a test): the DOS layer's (dos::reset) and the
// library's own areas.
void reset_file_services();

// The library's own search transfer area, where the purge's search lives
// (for the delete service, delete.h).
const uint8_t* library_search_area();

// The DOS open mode OpenFile passes: bits 0-1 the access code, bits 4-6 the
// sharing code from DOS 3.0 (dos::kSharingFromMajor) on, every other bit 0.
uint8_t open_mode_byte(int16_t access, int16_t sharing, uint8_t dos_major);

}  // namespace vf
