#include "formats/jam/jam_base.h"

#include <bit>
#include <cstring>

#include "codepage/charset.h"

namespace vf::jam {
namespace {

constexpr std::string_view kSignature("JAM\0", 4);
constexpr uint64_t kTextOffsetAt = 60;
constexpr uint64_t kTextLenAt = 64;
constexpr uint64_t kBaseMsgNumAt = 20;

// A little-endian integer at `at`, which callers keep within `bytes`: one
// load where the machine is little-endian too.
template <typename Unsigned>
Unsigned load_le(std::string_view bytes, uint64_t at) {
  Unsigned v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, bytes.data() + at, sizeof v);
  } else {
    for (size_t i = sizeof v; i-- > 0;)
      v = static_cast<Unsigned>((v << 8) | static_cast<uint8_t>(bytes[at + i]));
  }
  return v;
}

uint32_t load32(std::string_view bytes, uint64_t at) { return load_le<uint32_t>(bytes, at); }
uint16_t load16(std::string_view bytes, uint64_t at) { return load_le<uint16_t>(bytes, at); }

// Whether `bytes` begin with JAM NUL: one compare of four bytes.
bool signed_jam(std::string_view bytes) {
  return bytes.size() >= kSignature.size() &&
         std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) == 0;
}

void store32(uint8_t* to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(v >> (8 * i));
}

Patch patch32(BaseFile file, uint64_t offset, uint32_t value) {
  Patch p{file, offset, 4, {}};
  store32(p.bytes.data(), value);
  return p;
}

// The walk over the subfields of a header held whole in memory, `length`
// bytes from `at`: each one's 8-byte head and its data must lie within them.
// Every step advances by at least 8 bytes, so the walk ends. While it looks
// for the first SENDERNAME (and, when asked, the first CHRS kludge) it reads
// each subfield's LoID; once it has found them it only steps from head to
// head, which is all the check of the rest needs.
class SubfieldWalk {
 public:
  SubfieldWalk(const char* at, uint64_t length) : at_(at), length_(length) {}

  // Notes the first SENDERNAME in `header`, and the first CHRS kludge with
  // `find_kludge`; false at a subfield running past the end.
  bool find(MessageHeader& header, bool find_kludge) {
    bool want_kludge = find_kludge;
    for (;;) {  // to the sender (a kludge before it is noted too)
      if (length_ - pos_ < kSubfieldHeaderSize) return true;
      const uint64_t next = next_head();
      if (next > length_) return false;
      const uint16_t lo_id = lo_id_here();
      if (lo_id == kSenderNameLoId) {
        header.has_sender = true;
        header.sender = data_here(next);
        pos_ = next;
        break;
      }
      if (want_kludge && lo_id == kFtsKludgeLoId && is_charset_kludge(data_here(next))) {
        want_kludge = false;
        header.charset_kludge = data_here(next);
      }
      pos_ = next;
    }
    while (want_kludge && length_ - pos_ >= kSubfieldHeaderSize) {  // then to the kludge
      const uint64_t next = next_head();
      if (next > length_) return false;
      if (lo_id_here() == kFtsKludgeLoId && is_charset_kludge(data_here(next))) {
        want_kludge = false;
        header.charset_kludge = data_here(next);
      }
      pos_ = next;
    }
    return true;
  }

  // Steps over the rest; false at a subfield running past the end, or at
  // bytes left over that are no subfield.
  bool check_rest() {
    uint64_t pos = pos_;
    while (length_ - pos >= kSubfieldHeaderSize) {
      const uint64_t next = pos + kSubfieldHeaderSize + datlen_at(pos);
      if (next > length_) return false;
      pos = next;
    }
    return pos == length_;
  }

 private:
  uint32_t datlen_at(uint64_t pos) const {
    return load32(std::string_view(at_ + pos, kSubfieldHeaderSize), 4);
  }
  // Where the subfield after the one at pos_ begins (its datlen is below 2^32).
  uint64_t next_head() const { return pos_ + kSubfieldHeaderSize + datlen_at(pos_); }
  uint16_t lo_id_here() const { return load16(std::string_view(at_ + pos_, 2), 0); }
  // The data of the subfield at pos_, which ends where the next one begins.
  std::string_view data_here(uint64_t next) const {
    return {at_ + pos_ + kSubfieldHeaderSize, next - pos_ - kSubfieldHeaderSize};
  }

  const char* at_;
  uint64_t length_;
  uint64_t pos_ = 0;
};

// The subfields of a header held whole in the window: the first SENDERNAME
// (and CHRS kludge, with `find_kludge`) noted, every one checked.
Verdict read_subfields(const Window& window, MessageHeader& header, bool find_kludge) {
  const char* subfields = window.bytes.data() + (header.offset + kMessageHeaderSize - window.start);
  header.subfields = std::string_view(subfields, header.subfield_len);
  SubfieldWalk walk(subfields, header.subfield_len);
  const bool good = walk.find(header, find_kludge) && walk.check_rest();
  return good ? Verdict::kOk : Verdict::kSubfieldPastHeader;
}

}  // namespace

// The subfields were checked when their header was read: each head and its
// data lie within them, so the walk only steps from head to head.
std::string_view charset_kludge(std::string_view subfields) {
  while (subfields.size() >= kSubfieldHeaderSize) {
    const uint16_t lo_id = load16(subfields, 0);
    const uint32_t datlen = load32(subfields, 4);
    if (datlen > subfields.size() - kSubfieldHeaderSize) break;
    const std::string_view data = subfields.substr(kSubfieldHeaderSize, datlen);
    if (lo_id == kFtsKludgeLoId && is_charset_kludge(data)) return data;
    subfields.remove_prefix(kSubfieldHeaderSize + datlen);
  }
  return {};
}

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "";
    case Verdict::kShortFixedHeader: return "fixed header cut short";
    case Verdict::kBadFixedSignature: return "bad fixed-header signature";
    case Verdict::kIndexOutsideHeaders: return "index record points outside the header file";
    case Verdict::kBadHeaderSignature: return "message header without its signature";
    case Verdict::kSubfieldsPastFile: return "subfields run past the end of the header file";
    case Verdict::kSubfieldPastHeader: return "subfield runs past its header";
    case Verdict::kTextPastFile: return "text runs past the end of the text file";
    case Verdict::kSubfieldsTooLong: return "subfields longer than 1 MiB";
    case Verdict::kSharedHeader: return "header already named by an earlier index record";
  }
  return "unknown damage";
}

FixedHeaderRead read_fixed_header(std::string_view jhr_start) {
  FixedHeaderRead r;
  if (jhr_start.size() < kFixedHeaderSize) {
    r.verdict = Verdict::kShortFixedHeader;
  } else if (!signed_jam(jhr_start)) {
    r.verdict = Verdict::kBadFixedSignature;
  } else {
    r.header.date_created = load32(jhr_start, 4);
    r.header.mod_counter = load32(jhr_start, kModCounterAt);
    r.header.active_msgs = load32(jhr_start, kActiveMsgsAt);
    r.header.password_crc = load32(jhr_start, 16);
    r.header.base_msg_num = load32(jhr_start, kBaseMsgNumAt);
  }
  return r;
}

uint64_t index_record_count(uint64_t jdx_size) { return jdx_size / kIndexRecordSize; }

IndexRecord decode_index_record(std::string_view eight_bytes) {
  return {load32(eight_bytes, 0), load32(eight_bytes, 4)};
}

IndexRecord index_record(std::string_view jdx, uint64_t position) {
  if (position >= index_record_count(jdx.size())) return {0xFFFFFFFF, 0xFFFFFFFF};
  return decode_index_record(jdx.substr(position * kIndexRecordSize, kIndexRecordSize));
}

uint64_t message_number(const FixedHeader& fixed, uint64_t position) {
  return uint64_t{fixed.base_msg_num} + position;
}

// One result object throughout, filled in place; every field of the header
// is set on the way to a complete reading, and on every other way the header
// is emptied.
void read_message_header(const Window& window, uint64_t offset, bool find_charset_kludge,
                         HeaderRead& r) {
  r.verdict = Verdict::kOk;
  r.complete = false;
  r.need_end = 0;
  MessageHeader& h = r.header;
  if (offset < kFixedHeaderSize || offset > window.file_size ||
      window.file_size - offset < kMessageHeaderSize) {
    r.verdict = Verdict::kIndexOutsideHeaders;
    h = {};
    return;
  }
  if (!window.holds(offset, offset + kMessageHeaderSize)) {
    r.need_end = offset + kMessageHeaderSize;
    h = {};
    return;
  }
  const std::string_view fixed_part(window.bytes.data() + (offset - window.start),
                                    kMessageHeaderSize);
  if (!signed_jam(fixed_part)) {
    r.verdict = Verdict::kBadHeaderSignature;
    h = {};
    return;
  }
  h.offset = offset;
  h.subfield_len = load32(fixed_part, kSubfieldLenAt);
  if (h.end() > window.file_size || h.subfield_len > kMaxSubfieldLen) {
    r.verdict = h.end() > window.file_size ? Verdict::kSubfieldsPastFile : Verdict::kSubfieldsTooLong;
    h = {};
    return;
  }
  if (!window.holds(offset, h.end())) {
    r.need_end = h.end();
    h = {};
    return;
  }
  h.attribute = load32(fixed_part, kAttributeAt);
  h.text_offset = load32(fixed_part, kTextOffsetAt);
  h.text_len = load32(fixed_part, kTextLenAt);
  h.has_sender = false;
  h.sender = {};
  h.charset_kludge = {};
  r.verdict = read_subfields(window, h, find_charset_kludge);
  if (r.verdict != Verdict::kOk) {
    h = {};
    return;
  }
  r.complete = true;
  r.need_end = h.end();
}

HeaderRead read_message_header(const Window& window, uint64_t offset, bool find_charset_kludge) {
  HeaderRead r;
  read_message_header(window, offset, find_charset_kludge, r);
  return r;
}

Verdict check_text(const MessageHeader& header, uint64_t jdt_size) {
  const uint64_t end = uint64_t{header.text_offset} + header.text_len;
  return end > jdt_size ? Verdict::kTextPastFile : Verdict::kOk;
}

Message read_message(const FixedHeader& fixed, std::string_view jhr, std::string_view jdx,
                     uint64_t position) {
  Message m;
  m.position = position;
  m.number = message_number(fixed, position);
  m.record = index_record(jdx, position);
  if (m.record.empty()) return m;
  const HeaderRead r = read_message_header({0, jhr, jhr.size()}, m.record.header_offset);
  m.verdict = r.verdict;
  if (r.verdict == Verdict::kOk) m.header = r.header;
  return m;
}

Deletion deletion_patches(const FixedHeader& fixed, const MessageHeader& header,
                          uint64_t position) {
  Deletion d;
  d.fixed_after = fixed;
  d.fixed_after.mod_counter = fixed.mod_counter + 1;  // wraps to 0
  d.fixed_after.active_msgs = fixed.active_msgs > 0 ? fixed.active_msgs - 1 : 0;

  d.patches[0] = patch32(BaseFile::kJhr, header.offset + kAttributeAt, header.attribute | kDeleted);
  d.patches[1] = Patch{BaseFile::kJdx, position * kIndexRecordSize, 8, {}};
  d.patches[1].bytes.fill(0xFF);
  // modcounter and activemsgs stand side by side: one write of 8 bytes.
  static_assert(kActiveMsgsAt == kModCounterAt + 4);
  d.patches[2] = Patch{BaseFile::kJhr, kModCounterAt, 8, {}};
  store32(d.patches[2].bytes.data(), d.fixed_after.mod_counter);
  store32(d.patches[2].bytes.data() + 4, d.fixed_after.active_msgs);
  return d;
}

}  // namespace vf::jam
