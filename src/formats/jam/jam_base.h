// A JAM message base, read from its bytes: the fixed header and message
// headers of BASE.jhr and the index records of BASE.jdx.
//
// Everything here is pure: it reads the bytes it is given, checks every
// length against them and against the sizes of the files they came from, and
// never trusts what tossers are known to write wrong (activemsgs, the
// password CRCs, the ToCRC and MSGID CRCs). Damage is a named verdict, never
// a guess. The deletion of a message is computed here as byte patches; a
// writer elsewhere applies them.
//
// All integers in the format are little-endian and unsigned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vf::jam {

constexpr uint64_t kFixedHeaderSize = 1024;
constexpr uint64_t kIndexRecordSize = 8;
constexpr uint64_t kMessageHeaderSize = 76;  // before its subfields
constexpr uint64_t kSubfieldHeaderSize = 8;  // LoID, HiID, datlen
// The longest subfields a header may declare: no tosser writes a header near
// it, and no header is read into more memory than this.
constexpr uint32_t kMaxSubfieldLen = 1024 * 1024;

// Offsets in the fixed header.
constexpr uint64_t kModCounterAt = 8;
constexpr uint64_t kActiveMsgsAt = 12;
// Offsets in a message header.
constexpr uint64_t kSubfieldLenAt = 8;
constexpr uint64_t kAttributeAt = 52;

constexpr uint32_t kLocked = 0x40000000;
constexpr uint32_t kDeleted = 0x80000000;
constexpr uint16_t kSenderNameLoId = 2;
constexpr uint16_t kFtsKludgeLoId = 2000;

// What is wrong with a base or one of its messages. kOk is the only good one;
// every other verdict names one kind of damage for a diagnostic line.
enum class Verdict : uint8_t {
  kOk,
  kShortFixedHeader,       // .jhr is shorter than its fixed header
  kBadFixedSignature,      // the fixed header does not begin with JAM NUL
  kIndexOutsideHeaders,    // an index record points outside the message headers of .jhr
  kBadHeaderSignature,     // the message header does not begin with JAM NUL
  kSubfieldsPastFile,      // subfieldlen runs past the end of .jhr
  kSubfieldPastHeader,     // a subfield runs past the end of its header's subfields
  kTextPastFile,           // txtoffset + txtlen runs past the end of .jdt
  kSubfieldsTooLong,       // subfieldlen is above kMaxSubfieldLen
  kSharedHeader,           // an earlier index record points at the same header
};

// The words a diagnostic uses for the verdict ("" for kOk).
std::string_view verdict_text(Verdict verdict);

struct FixedHeader {
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;   // not to be trusted: only ever lowered by a deletion
  uint32_t password_crc = 0;  // not to be trusted
  uint32_t base_msg_num = 0;
};

struct FixedHeaderRead {
  Verdict verdict = Verdict::kOk;
  FixedHeader header;  // filled when verdict is kOk
};

// Reads the fixed header from the first bytes of .jhr (at least 1024 of them
// for a good base; only the signature is checked).
FixedHeaderRead read_fixed_header(std::string_view jhr_start);

// One index record: the CRC of the receiver's name (unused, and written wrong
// by some tossers) and the offset of the message header in .jhr.
struct IndexRecord {
  uint32_t to_crc = 0;
  uint32_t header_offset = 0;

  // 0xFFFFFFFF/0xFFFFFFFF: this message number has no message.
  bool empty() const { return to_crc == 0xFFFFFFFF && header_offset == 0xFFFFFFFF; }
};

// Whole records in an index of `jdx_size` bytes. Bytes of a record that a
// tosser is still appending (fewer than 8 at the end) are not a record.
uint64_t index_record_count(uint64_t jdx_size);

// Record `position` (from 0) of an index held whole in `jdx`. A position past
// the last whole record reads as an empty record.
IndexRecord index_record(std::string_view jdx, uint64_t position);

// The 8 bytes of one record.
IndexRecord decode_index_record(std::string_view eight_bytes);

// The message number of index record `position`: never wraps.
uint64_t message_number(const FixedHeader& fixed, uint64_t position);

// Bytes of .jhr that the caller holds: [start, start + bytes.size()) of a file
// of file_size bytes (file_size >= start + bytes.size()).
struct Window {
  uint64_t start = 0;
  std::string_view bytes;
  uint64_t file_size = 0;

  uint64_t end() const { return start + bytes.size(); }
  bool holds(uint64_t from, uint64_t to) const { return from >= start && to <= end(); }
};

// A message header as the purge needs it.
struct MessageHeader {
  uint64_t offset = 0;  // in .jhr
  uint32_t subfield_len = 0;
  uint32_t attribute = 0;
  uint32_t text_offset = 0;
  uint32_t text_len = 0;
  bool has_sender = false;
  std::string_view sender;  // the first SENDERNAME's bytes, whole; a view into the window
  std::string_view subfields;  // all of them, checked; a view into the window
  // The first CHRS kludge, whole, where the reading was asked to find it
  // (see charset_kludge); "" without one. A view into the window.
  std::string_view charset_kludge;

  bool deleted() const { return (attribute & kDeleted) != 0; }
  bool locked() const { return (attribute & kLocked) != 0; }
  uint64_t end() const { return offset + kMessageHeaderSize + subfield_len; }
};

struct HeaderRead {
  Verdict verdict = Verdict::kOk;
  // With verdict kOk: when complete, the header is filled; otherwise the
  // window lacks bytes and [offset, need_end) of .jhr must be supplied.
  bool complete = false;
  uint64_t need_end = 0;
  MessageHeader header;
};

// Reads the message header at `offset` of .jhr out of `window`, checking its
// place in the file, its signature and every subfield; with
// `find_charset_kludge`, the one walk over the subfields also finds the
// header's CHRS kludge.
HeaderRead read_message_header(const Window& window, uint64_t offset,
                               bool find_charset_kludge = false);
// The same into `into`, which a reader keeps from header to header.
void read_message_header(const Window& window, uint64_t offset, bool find_charset_kludge,
                         HeaderRead& into);

// The first FTSKLUDGE of checked `subfields` that begins with "CHRS:" in
// any case, whole ("" without one). Looked for only where a charset is read.
std::string_view charset_kludge(std::string_view subfields);

// kTextPastFile when the header's text does not lie within .jdt.
Verdict check_text(const MessageHeader& header, uint64_t jdt_size);

// One index record and what it leads to, read against whole images of .jhr
// and .jdx.
struct Message {
  uint64_t position = 0;
  uint64_t number = 0;
  IndexRecord record;
  Verdict verdict = Verdict::kOk;
  MessageHeader header;  // filled when verdict is kOk and the record is not empty

  bool live() const { return verdict == Verdict::kOk && !record.empty() && !header.deleted(); }
};

Message read_message(const FixedHeader& fixed, std::string_view jhr, std::string_view jdx,
                     uint64_t position);

// The change of a few bytes of one file.
enum class BaseFile : uint8_t { kJhr, kJdx };

struct Patch {
  BaseFile file = BaseFile::kJhr;
  uint64_t offset = 0;
  uint8_t size = 0;
  std::array<uint8_t, 8> bytes{};

  std::string_view data() const {
    return {reinterpret_cast<const char*>(bytes.data()), size};
  }
};

// The deletion of one live message, in the order it is to be written: the
// header's attribute with DELETED set, the index record emptied, then
// modcounter raised by 1 (wrapping) and activemsgs lowered by 1 (never below
// 0). Every reader accepts the base after any prefix of these writes.
struct Deletion {
  std::array<Patch, 3> patches;
  FixedHeader fixed_after;  // the fixed header the third patch leaves, for the next deletion
};

Deletion deletion_patches(const FixedHeader& fixed, const MessageHeader& header,
                          uint64_t position);

}  // namespace vf::jam
