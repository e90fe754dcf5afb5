// The DOS services the program calls (INT 21h), realised on Linux.
//
// Results are DOS error codes: 0 for success, else 2 file not found, 3 path
// not found, 4 too many open files, 5 access denied, 6 invalid handle, 12
// invalid access code, 18 no more files. A host failure that DOS would report
// through its critical-error handler does not return: it raises the mapped
// run-time error at the current step (console/runerror.h).
#pragma once

#include <cstdint>

namespace vf::dos {

using Handle = uint16_t;

constexpr int kTransferAreaSize = 128;

uint8_t* get_transfer_area();                  // 2Fh
void set_transfer_area(uint8_t* area);         // 1Ah
int find_first(const char* pattern, uint16_t attributes);  // 4Eh, into the current area
int find_next();                               // 4Fh, from the current area

uint8_t version_major();                       // 30h
int open(const char* path, uint8_t mode, Handle& handle);                  // 3Dh
int read(Handle handle, void* buffer, uint16_t count, uint16_t& got);      // 3Fh
int write(Handle handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
int create(const char* path, uint16_t attributes, Handle& handle);         // 3Ch
void close(Handle handle);                     // 3Eh
int remove(const char* path);                  // 41h
uint16_t extended_error();                     // 59h: 20h/21h mark a sharing or lock violation

// End of run: every handle from 5 up is closed, every search snapshot released.
void close_all();
// A fresh state, as when the program starts (for in-process runs of tests).
void reset();
// How many handles from 5 up are open.
int open_handle_count();

}  // namespace vf::dos
