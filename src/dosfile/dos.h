// The DOS services the program calls (INT 21h), realised on Linux.
//
// Results are DOS result codes (Code below), each with the cause behind a
// failure (Outcome). A host failure that DOS would report through its
// critical-error handler does not return: it raises the mapped run-time
// error at the current step (runtime/runerror.h), which carries its errno.
//
// Paths: backslash and slash both separate components; "X:" followed by a
// separator is the root, "X:" followed by anything else the current
// directory. Each component is resolved without regard to the case of a-z:
// an exact match wins, else the one entry equal under folding.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dosfile/identity.h"

namespace vf::dos {

using Handle = uint16_t;

// DOS result codes, as the services return them and as the library routines
// of files.h write them into the caller's int16_t variables.
enum class Code : int16_t {
  Ok = 0,
  InvalidFunction = 1,  // a service the file system does not give (record locks)
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  OutOfMemory = 8,  // DOS's "insufficient memory"
  InvalidAccessCode = 12,
  NoMoreFiles = 18,
  // remove_found: the file was another one and could not go back (DOS's
  // "file exists"); it stays under its private name.
  KeptAside = 80,
  // dos_code of a host error that DOS reports through its critical-error
  // handler (DOS's "fail on INT 24"). No service gives it back: the layer
  // raises the run-time error first (raise_if_critical).
  CriticalFailure = 83,
  // The library's own verdicts (files.h).
  ShortTransfer = -1,  // fewer bytes moved than the buffer holds
  EmptyPattern = -1,   // FindFirst without a pattern: no search made
};

// The library's int16_t results and the codes they hold, converted where
// they cross: a result compares with a code directly (only an int16_t
// result does, never a bare number).
constexpr int16_t to_result(Code code) { return static_cast<int16_t>(code); }
constexpr Code code_of(int16_t result) { return static_cast<Code>(result); }
template <std::same_as<int16_t> Result>
constexpr bool operator==(Code code, Result result) {
  return to_result(code) == result;
}

// Why a service failed, carried with its code to whoever tells it: the
// host's errno (0 when the layer refused on its own, or nothing failed), and
// the words for a symbolic link a root run did not follow, as "<path> is a
// symbolic link owned by <user>; ..." (empty when there was none).
struct Cause {
  int error = 0;
  std::string refused_link{};
};

// What a service gives back: its DOS code, and the cause behind it. It reads
// as its code wherever a code is asked for.
struct Outcome {
  Code code = Code::Ok;
  Cause cause{};

  Outcome() = default;
  Outcome(Code c) : code(c) {}  // a refusal of the layer's own: no host error
  Outcome(Code c, int error) : code(c), cause{error} {}
  operator Code() const { return code; }
};

// Sharing codes, and the extended error that tells a sharing violation, from DOS 3.0 on.
constexpr uint8_t kSharingFromMajor = 3;

constexpr int kTransferAreaSize = 128;
constexpr size_t kMaxPath = 4095;  // longest name or pattern accepted, as on the host

// Attribute bits of a directory entry.
constexpr uint8_t kAttrReadOnly = 1;
constexpr uint8_t kAttrHidden = 2;
constexpr uint8_t kAttrSystem = 4;
constexpr uint8_t kAttrVolume = 8;
constexpr uint8_t kAttrDirectory = 16;
constexpr uint8_t kAttrArchive = 32;

// Find data in a transfer area, after a successful search.
constexpr int kFoundAttribute = 21;  // 1 byte
constexpr int kFoundTime = 22;       // 2 bytes, low first
constexpr int kFoundDate = 24;       // 2 bytes, low first
constexpr int kFoundSize = 26;       // 4 bytes, low word first
constexpr int kFoundName = 30;       // 13 bytes, NUL-terminated

// DOS's extended codes for a sharing and a lock violation.
constexpr uint16_t kSharingViolation = 0x20;
constexpr uint16_t kLockViolation = 0x21;

uint8_t* get_transfer_area();                  // 2Fh
void set_transfer_area(uint8_t* area);         // 1Ah
Outcome find_first(const char* pattern, uint16_t attributes);  // 4Eh, into the current area
Outcome find_next();                              // 4Fh, from the current area

uint8_t version_major();                       // 30h
Outcome open(const char* path, uint8_t mode, Handle& handle);                  // 3Dh
Outcome read(Handle handle, void* buffer, uint16_t count, uint16_t& got);      // 3Fh
Outcome write(Handle handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
Outcome create(const char* path, uint16_t attributes, Handle& handle);         // 3Ch
void close(Handle handle);                     // 3Eh
Outcome remove(const char* path);                 // 41h
// 59h: the code of the last failed service; 20h/21h mark a sharing or lock violation
uint16_t extended_error();

// End of run: every handle from 5 up is closed, every search snapshot released.
// Never raises: whatever the host reports is dropped.
void close_all();
// A fresh state of the layer, as when the program starts (for in-process
// runs of tests). The library above keeps its own areas (files.h).
void reset();
// How many handles from 5 up are open.
int open_handle_count();

// ---- beyond DOS: what this layer adds for the library above it -------------

// A listing learns only names and entry types; the attribute, time, date and
// size of the entry last found into `area` are read from the host when first
// asked for, by this call. Leaves the fields as they are when the entry is gone.
void fill_found_details(uint8_t* area);

// The file `handle` was opened on; not known for a handle that is not open.
// Pins it: from then on the handle's close keeps the host file referenced
// until the next such close, remove_found or close_all, so that its inode
// number cannot pass to a file created in the meantime (identity.h).
FileIdentity pin_identity(Handle handle);

// Opens the entry last found into `area` for reading, in the directory the
// search listed and by the entry's host name, so no length of path stands
// in the way; never following a symlink, never waiting. Ok with the handle;
// FileNotFound when the entry is gone, is not a regular file or is not the
// file the search saw; AccessDenied when it cannot be opened now (a lease, a
// running program, a mount on it); TooManyOpenFiles or OutOfMemory when no
// handle, descriptor or memory is left.
Outcome open_found(const uint8_t* area, Handle& handle);

// Whether DOS would let the file open on `handle` be opened for writing,
// told without opening it so: Ok; AccessDenied (a sharing violation when
// another process holds a lock on it) when its owner's write bit is clear, it
// is immutable or append-only, this process may not write it, or another
// process locks it; InvalidHandle when the handle is not open.
Outcome test_write_access(Handle handle);

// Removes the entry last found into `area` (one direct lookup just made, or a
// listed entry), if it is still the file `expected` names when that is known:
// it is renamed to a private name in its directory, checked, and unlinked;
// what is not to be removed goes back under its own name (identity.h).
// Releases the file pinned by pin_identity, whatever the outcome. Ok;
// FileNotFound when it is gone or is another file; AccessDenied when it is
// read-only or access is denied; KeptAside when it was another file and a
// new file has taken its name meanwhile, so it stays under the private name
// (told on standard error).
Outcome remove_found(const uint8_t* area, const FileIdentity& expected);

// ---- beyond DOS: files other programs write at the same time ----------------
// The files of a message base (JAM) are shared with tossers and readers that
// keep them open: they are opened by path without regard to other programs'
// record locks (readers of such a base take none), read and written at
// positions, and locked by region while they are changed.

// Opens the file `path` names, by the path rules above (the last component's
// extension found without regard to case too), for reading only or, with
// `writing`, for reading and writing; never following a symlink in its
// place, never waiting. Ok with the handle; FileNotFound with no host error
// behind it when it names something other than a regular file or a
// symlink; else FileNotFound, PathNotFound (a symlink among them, ELOOP),
// AccessDenied (access denied, or it cannot be opened now), TooManyOpenFiles
// or OutOfMemory.
Outcome open_shared(const char* path, bool writing, Handle& handle);

// The file `handle` was opened on (device and inode); not known for a handle
// that is not open. Unlike pin_identity, nothing is pinned.
FileIdentity identity_of(Handle handle);

// Whether `path` names, by the path rules above, the regular file `identity`,
// looked up without following a symlink: Ok; FileNotFound when it names
// another file or none; PathNotFound, AccessDenied, TooManyOpenFiles or
// OutOfMemory when the lookup itself fails.
Outcome names_file(const char* path, const FileIdentity& identity);

// The entries a base's files may be: in the directory `path` names (by the
// path rules above), every one whose name is the last component of `path`
// without regard to case, a dot and three bytes. Each with its host name and
// the file it is (looked up without following a symlink), in the order the
// directory lists them; one gone meanwhile is left out. Ok; PathNotFound,
// AccessDenied, TooManyOpenFiles or OutOfMemory when the directory cannot be
// found or listed or an entry cannot be looked up.
struct StemEntry {
  std::string name;
  FileIdentity identity;
};
Outcome entries_of_stem(const char* path, std::vector<StemEntry>& entries);

// Whether a file open on `handle` may be written as a message may be deleted:
// Ok; AccessDenied when its owner's write bit is clear (root too), it is
// immutable or append-only, or this process may not write it. Another
// program's lock is no refusal here: writers of a shared base lock it while
// they change it. InvalidHandle when the handle is not open.
Outcome may_be_written(Handle handle);

// The size of the file open on `handle` now.
Outcome file_size(Handle handle, uint64_t& size);

// Reads up to `count` bytes at `offset` of the file open on `handle` (one
// host call: fewer come back at the end of the file, or when the host gives
// fewer), leaving the handle's position alone. Ok with `got`.
Outcome read_at(Handle handle, uint64_t offset, void* buffer, size_t count, size_t& got);

// Writes up to `count` bytes at `offset` (one host call), leaving the
// handle's position alone. Ok with `done`; a full disk, as DOS has it, is a
// short write: Ok with done 0, and ENOSPC behind it.
Outcome write_at(Handle handle, uint64_t offset, const void* buffer, size_t count, size_t& done);

// Takes a write lock on [start, start + length) of the file open on
// `handle` (opened for writing), without waiting. The lock belongs to the
// open file (an open-file-description lock): it conflicts with the record
// locks of other programs and of other opens, and no close of another
// descriptor loses it. Ok; AccessDenied, with the extended error
// kLockViolation, when another holds a conflicting lock; InvalidFunction
// when the file system keeps no such locks; InvalidHandle.
Outcome lock_region(Handle handle, uint64_t start, uint64_t length);

// Releases that lock; whatever the host reports is dropped (the handle's
// close releases it in any case).
void unlock_region(Handle handle, uint64_t start, uint64_t length);

// ---- for the lines on standard error

// The host's absolute path of the entry last found into `area` (its real
// name, in the directory as it is now); empty when no entry is found there or
// the host does not tell the directory's path.
std::string found_host_path(const uint8_t* area);

// For a listing of the configuration: the host's absolute path of the
// directory a DOS directory path (an area's, ending in a separator) names,
// and of the file open on `handle`; empty when it cannot be resolved (`why`
// says why) or the host does not tell.
std::string host_directory_path_of(const char* directory, Cause& why);
std::string host_path_of(Handle handle);

}  // namespace vf::dos
