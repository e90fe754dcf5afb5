#include "formats/squish/squish_base.h"

#include <cstring>

#include "codepage/charset.h"

namespace vf::squish {
namespace {

// Offsets in the base header.
constexpr size_t kLenAt = 0;
constexpr size_t kNumMsgAt = 4;
constexpr size_t kHighMsgAt = 8;
constexpr size_t kHighWaterAt = 16;
constexpr size_t kUidAt = 20;
constexpr size_t kBeginFrameAt = 104;
constexpr size_t kLastFrameAt = 108;
constexpr size_t kFreeFrameAt = 112;
constexpr size_t kLastFreeFrameAt = 116;
constexpr size_t kEndFrameAt = 120;
constexpr size_t kUmsgidAt = 214;  // in the XMSG
// Offsets in a frame header.
constexpr uint64_t kNextAt = 4;
constexpr uint64_t kPrevAt = 8;

uint32_t u32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

uint16_t u16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}

void put32(char* to, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) to[i] = static_cast<char>(v >> (8 * i));
}

void put16(char* to, uint16_t v) {
  to[0] = static_cast<char>(v);
  to[1] = static_cast<char>(v >> 8);
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  put32(s.data(), v);
  return s;
}

// The library's checks before it opens a base.
bool passes_open_checks(const BaseHeader& h) {
  const uint64_t end = h.end_frame;
  return h.num_msg == h.high_msg && uint64_t(h.num_msg) <= uint64_t(h.uid) + 1 &&
         h.len >= kBaseHeaderSize && h.len < 1024 && h.begin_frame <= end && h.last_frame <= end &&
         h.free_frame <= end && h.last_free_frame <= end && end != 0 && h.num_msg <= kMaxMessages;
}

// The 12 bytes of a record at `to`; gives the end.
char* put_record(char* to, const IndexRecord& r) {
  put32(to, r.ofs);
  put32(to + 4, r.umsgid);
  put32(to + 8, r.hash);
  return to + kIndexRecordSize;
}

}  // namespace

std::string_view verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "";
    case Verdict::kShortBaseHeader: return ".sqd is shorter than its base header";
    case Verdict::kBadBaseHeader: return "its base header is not one a Squish base may have";
    case Verdict::kShortIndex: return ".sqi holds fewer index records than the base header counts";
    case Verdict::kBadFreeChain: return "its chain of free frames is broken";
    case Verdict::kFramePastEnd: return "index record names a frame outside the frames of .sqd";
    case Verdict::kBadFrameId: return "frame without its id";
    case Verdict::kBadFrameType: return "frame of an unknown type";
    case Verdict::kFrameTooShort: return "frame too short for its message header";
    case Verdict::kFrameNamedTwice: return "frame named by an earlier index record too";
    case Verdict::kBrokenChain: return "its neighbours in the message chain do not link to it";
    case Verdict::kControlPastFrame: return "control information runs past its frame";
    case Verdict::kControlTooLong: return "control information longer than 1 MiB";
  }
  return "unknown damage";
}

BaseHeaderRead read_base_header(std::string_view b) {
  BaseHeaderRead r;
  if (b.size() < kBaseHeaderSize) {
    r.verdict = Verdict::kShortBaseHeader;
    return r;
  }
  BaseHeader& h = r.header;
  std::memcpy(h.bytes.data(), b.data(), kBaseHeaderSize);
  h.len = u16(b, kLenAt);
  h.num_msg = u32(b, kNumMsgAt);
  h.high_msg = u32(b, kHighMsgAt);
  h.high_water = u32(b, kHighWaterAt);
  h.uid = u32(b, kUidAt);
  h.begin_frame = u32(b, kBeginFrameAt);
  h.last_frame = u32(b, kLastFrameAt);
  h.free_frame = u32(b, kFreeFrameAt);
  h.last_free_frame = u32(b, kLastFreeFrameAt);
  h.end_frame = u32(b, kEndFrameAt);
  if (!passes_open_checks(h)) r.verdict = Verdict::kBadBaseHeader;
  return r;
}

// Only the fields a deletion changes are set; uid, the base name and every
// other byte stay as they were read.
std::string encode_base_header(const BaseHeader& h) {
  std::string s(h.bytes.data(), kBaseHeaderSize);
  put32(&s[kNumMsgAt], h.num_msg);
  put32(&s[kHighMsgAt], h.high_msg);
  put32(&s[kHighWaterAt], h.high_water);
  put32(&s[kBeginFrameAt], h.begin_frame);
  put32(&s[kLastFrameAt], h.last_frame);
  put32(&s[kFreeFrameAt], h.free_frame);
  put32(&s[kLastFreeFrameAt], h.last_free_frame);
  return s;
}

IndexRecord decode_index_record(std::string_view b) { return decode_index_record(b.data()); }

IndexRecord decode_index_record(const char* at) {
  const auto* u = reinterpret_cast<const unsigned char*>(at);
  const auto word = [u](size_t i) {
    return uint32_t(u[i]) | uint32_t(u[i + 1]) << 8 | uint32_t(u[i + 2]) << 16 | uint32_t(u[i + 3]) << 24;
  };
  return {word(0), word(4), word(8)};
}

std::string encode_index_record(const IndexRecord& r) {
  return le32(r.ofs) + le32(r.umsgid) + le32(r.hash);
}

FrameHeader decode_frame_header(std::string_view b) {
  return {u32(b, 0), u32(b, 4), u32(b, 8), u32(b, 12), u32(b, 16), u32(b, 20), u16(b, 24),
          u16(b, 26)};
}

std::string encode_frame_header(const FrameHeader& f) {
  std::string s = le32(f.id) + le32(f.next) + le32(f.prev) + le32(f.frame_length) +
                  le32(f.msg_length) + le32(f.clen) + std::string(4, '\0');
  put16(&s[24], f.type);
  put16(&s[26], f.reserved);
  return s;
}

Verdict check_frame_place(uint32_t ofs, bool with_xmsg, const BaseHeader& base, uint64_t sqd_size) {
  const uint64_t end = uint64_t(ofs) + kFrameHeaderSize + (with_xmsg ? kXmsgSize : 0);
  if (ofs < kBaseHeaderSize || end > base.end_frame || end > sqd_size) return Verdict::kFramePastEnd;
  return Verdict::kOk;
}

Verdict check_frame(const FrameHeader& f) {
  if (f.id != kFrameId) return Verdict::kBadFrameId;
  if (f.type == uint16_t(FrameType::kUpdate)) return Verdict::kOk;
  if (f.type != uint16_t(FrameType::kNormal)) return Verdict::kBadFrameType;
  if (f.frame_length < kXmsgSize) return Verdict::kFrameTooShort;
  return Verdict::kOk;
}

bool is_update(const FrameHeader& f) { return f.type == uint16_t(FrameType::kUpdate); }

Verdict check_control(uint32_t ofs, const FrameHeader& f, const BaseHeader& base, uint64_t sqd_size) {
  if (f.clen > f.frame_length - kXmsgSize) return Verdict::kControlPastFrame;
  if (f.clen > kMaxControl) return Verdict::kControlTooLong;
  const uint64_t end = uint64_t(ofs) + kFrameHeaderSize + kXmsgSize + f.clen;
  if (end > base.end_frame || end > sqd_size) return Verdict::kFramePastEnd;
  return Verdict::kOk;
}

std::string_view charset_kludge(std::string_view control) {
  constexpr std::string_view kEnds("\x01\0\r\n", 4);
  for (size_t at = control.find('\x01'); at != std::string_view::npos;) {
    const size_t end = control.find_first_of(kEnds, at + 1);
    const std::string_view kludge = control.substr(at + 1, end - (at + 1));
    if (is_charset_kludge(kludge)) return kludge;
    at = control.find('\x01', end);
  }
  return {};
}

uint32_t xmsg_umsgid(std::string_view xmsg) { return u32(xmsg, kUmsgidAt); }
std::string_view xmsg_sender(std::string_view xmsg) { return xmsg.substr(kSenderAt, kSenderSize); }

// The order of a hold's writes. Each prefix of them leaves a base that the
// library opens and whose unlisted messages all stay readable with their own
// UMSGIDs, by number through the index and in order through the message
// chain, with a whole free chain:
//  1. Each doomed frame leaves the message chain: its previous frame's next
//     link, then its next frame's previous link. Readers going forward skip
//     it from the first write; its own links still lead on, so a reader
//     standing on it, or starting at it as begin_frame, goes on too.
//  2. The index records after the first doomed one, in one write, moved down
//     over every doomed record, with blank records at the end. A cut-short
//     write leaves a record twice, never one missing; num_msg may count the
//     blanks for a while, which read as messages in the making. The index
//     comes before the header: with the header first, the last unlisted
//     record would fall outside num_msg and the library's next message would
//     be written over it.
//  3. The header: num_msg and high_msg down, high_water down by the doomed
//     messages at or below it, begin_frame and last_frame past the doomed
//     frames; uid, the name and every other field as read. It comes before
//     any frame turns free: a writer appends to last_frame, and a reader
//     starts at begin_frame.
//  4. Each doomed frame made free (type 1, no message, prev = the free
//     chain's last frame, next = 0), then linked from the old last free
//     frame (or named by free_frame when the chain was empty), then named by
//     last_free_frame: the free chain never runs on into a message frame
//     (the library links first and rewrites the frame after, which a crash
//     between leaves broken), and only the newest frame stands linked before
//     last_free_frame names it.
HoldPlan plan_deletions(const BaseHeader& base, uint64_t index_from,
                        const std::vector<IndexRecord>& index, const std::vector<uint64_t>& doomed,
                        std::map<uint32_t, FrameHeader> frames) {
  HoldPlan plan;
  BaseHeader& h = plan.base_after = base;
  if (doomed.empty()) return plan;
  auto link = [&](uint32_t at, uint64_t field, uint32_t to) {
    plan.writes.push_back({BaseFile::kSqd, uint64_t(at) + field, le32(to)});
  };
  std::vector<uint32_t> doomed_frames;
  for (const uint64_t position : doomed) doomed_frames.push_back(index[position - index_from].ofs);

  for (const uint32_t at : doomed_frames) {
    const FrameHeader f = frames[at];
    if (f.prev != 0) {
      link(f.prev, kNextAt, f.next);
      frames[f.prev].next = f.next;
    }
    if (f.next != 0) {
      link(f.next, kPrevAt, f.prev);
      frames[f.next].prev = f.prev;
    }
    if (h.begin_frame == at) h.begin_frame = f.next;
    if (h.last_frame == at) h.last_frame = f.prev;
  }

  const uint64_t first = doomed.front();
  std::string moved((index_from + index.size() - first) * kIndexRecordSize, '\0');
  char* to = moved.data();
  size_t d = 0;
  for (uint64_t p = first; p < index_from + index.size(); ++p) {
    if (d < doomed.size() && doomed[d] == p) {
      ++d;
      continue;
    }
    to = put_record(to, index[p - index_from]);
  }
  for (size_t i = 0; i < doomed.size(); ++i) to = put_record(to, kBlankRecord);
  plan.writes.push_back({BaseFile::kSqi, first * kIndexRecordSize, std::move(moved)});

  uint32_t at_or_below_water = 0;
  for (const uint64_t position : doomed)
    if (position + 1 <= h.high_water) ++at_or_below_water;
  h.num_msg -= static_cast<uint32_t>(doomed.size());
  h.high_msg = h.num_msg;
  h.high_water -= at_or_below_water;
  plan.writes.push_back({BaseFile::kSqd, 0, encode_base_header(h)});

  for (const uint32_t at : doomed_frames) {
    FrameHeader f = frames[at];
    f.type = uint16_t(FrameType::kFree);
    f.msg_length = f.clen = 0;
    f.prev = h.last_free_frame;
    f.next = 0;
    plan.writes.push_back({BaseFile::kSqd, at, encode_frame_header(f)});
    if (h.last_free_frame != 0) link(h.last_free_frame, kNextAt, at);
    if (h.free_frame == 0) h.free_frame = at;
    h.last_free_frame = at;
    plan.writes.push_back({BaseFile::kSqd, kFreeFrameAt, le32(h.free_frame) + le32(h.last_free_frame)});
  }
  std::string header = encode_base_header(h);
  std::memcpy(plan.base_after.bytes.data(), header.data(), kBaseHeaderSize);
  return plan;
}

}  // namespace vf::squish
