// A Squish message base, read from its bytes: the base header of BASE.sqd,
// its frame headers and XMSG headers, and the index records of BASE.sqi.
//
// Everything here is pure: it decodes and encodes the bytes it is given and
// checks what the base's own library checks before it opens a base, so that
// damage is a named verdict, never a guess. A hold's deletions are computed
// here as writes (plan_deletions); a writer elsewhere makes them.
//
// All integers in the format are little-endian and unsigned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vf::squish {

constexpr uint64_t kBaseHeaderSize = 256;
constexpr uint64_t kFrameHeaderSize = 28;
constexpr uint64_t kXmsgSize = 238;
constexpr uint64_t kIndexRecordSize = 12;
constexpr uint64_t kSenderAt = 4;  // in the XMSG: the 36-byte sender field
constexpr uint64_t kSenderSize = 36;
constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr uint32_t kMaxMessages = 1000000;  // the library opens no bigger base
constexpr uint32_t kMaxControl = 1 << 20;     // control information read at most

enum class FrameType : uint16_t { kNormal = 0, kFree = 1, kLzss = 2, kUpdate = 3 };

// What is wrong with a base or one of its messages; kOk is the only good one.
enum class Verdict : uint8_t {
  kOk,
  kShortBaseHeader,   // .sqd is shorter than its base header
  kBadBaseHeader,     // the base header fails the library's open checks
  kShortIndex,        // .sqi holds fewer records than the header counts
  kBadFreeChain,      // the free chain's last frame is no free frame at its end
  kFramePastEnd,      // a record names a frame outside the frames of .sqd
  kBadFrameId,        // the frame does not begin with the frame id
  kBadFrameType,      // the frame is neither a message nor a message being rewritten
  kFrameTooShort,     // the frame is too short to hold its message header
  kFrameNamedTwice,   // an earlier record names the same frame (or one it overlaps)
  kBrokenChain,       // the frame's neighbours in the message chain do not link to it
  kControlPastFrame,  // its control information runs past the frame
  kControlTooLong,    // its control information is longer than kMaxControl
};

// The words a diagnostic uses for the verdict ("" for kOk).
std::string_view verdict_text(Verdict verdict);

struct BaseHeader {
  std::array<char, kBaseHeaderSize> bytes{};  // as read: written back unchanged but for the fields below
  uint16_t len = 0;
  uint32_t num_msg = 0;
  uint32_t high_msg = 0;
  uint32_t high_water = 0;
  uint32_t uid = 0;
  uint32_t begin_frame = 0;
  uint32_t last_frame = 0;
  uint32_t free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_frame = 0;
};

struct BaseHeaderRead {
  Verdict verdict = Verdict::kOk;
  BaseHeader header;  // filled when verdict is kOk
};

// Reads and checks the base header from the first bytes of .sqd.
BaseHeaderRead read_base_header(std::string_view sqd_start);
// The 256 bytes of `header`: its bytes as read with the fields set.
std::string encode_base_header(const BaseHeader& header);

struct IndexRecord {
  uint32_t ofs = 0;  // 0: another program's message in the making
  uint32_t umsgid = 0;
  uint32_t hash = 0;

  bool operator==(const IndexRecord&) const = default;
};
constexpr IndexRecord kBlankRecord{0, 0xFFFFFFFF, 0xFFFFFFFF};

IndexRecord decode_index_record(std::string_view twelve_bytes);
// The same from 12 bytes at `at`, unchecked: for a whole index read at once.
IndexRecord decode_index_record(const char* at);
std::string encode_index_record(const IndexRecord& record);

struct FrameHeader {
  uint32_t id = 0;
  uint32_t next = 0;
  uint32_t prev = 0;
  uint32_t frame_length = 0;
  uint32_t msg_length = 0;
  uint32_t clen = 0;
  uint16_t type = 0;
  uint16_t reserved = 0;

  bool operator==(const FrameHeader&) const = default;
};

FrameHeader decode_frame_header(std::string_view bytes28);
std::string encode_frame_header(const FrameHeader& frame);

// Where the frame a record names may stand: after the base header, its
// header (and, for a message, its XMSG) within end_frame and the file.
Verdict check_frame_place(uint32_t ofs, bool with_xmsg, const BaseHeader& base, uint64_t sqd_size);
// The frame header's own verdict (id, type, room for the XMSG of a message).
Verdict check_frame(const FrameHeader& frame);
bool is_update(const FrameHeader& frame);
// Where the control information (clen bytes after the XMSG) of a message
// frame that passed check_frame_place and check_frame may stand: within the
// frame, at most kMaxControl bytes, within end_frame and the file
// (kFramePastEnd otherwise).
Verdict check_control(uint32_t ofs, const FrameHeader& frame, const BaseHeader& base,
                      uint64_t sqd_size);
// The first kludge of control information that is a CHRS kludge, whole (""
// without one). Each kludge is led by ^A and ends at the next ^A, NUL, CR
// or LF.
std::string_view charset_kludge(std::string_view control);

// The UMSGID of an XMSG and its 36-byte sender field.
uint32_t xmsg_umsgid(std::string_view xmsg);
std::string_view xmsg_sender(std::string_view xmsg);

// One write to a file of the base.
enum class BaseFile : uint8_t { kSqd, kSqi };
struct Write {
  BaseFile file = BaseFile::kSqd;
  uint64_t offset = 0;
  std::string bytes;
};

// The deletions of one hold: the frames of the index records at positions
// `doomed` (from 0, ascending, each naming a normal frame) taken out of
// `base`. `index` holds records [index_from, num_msg) of .sqi, `doomed`
// lying in it; `frames` holds the headers of every doomed frame, of their
// neighbours in the message chain and of the last free frame.
struct HoldPlan {
  std::vector<Write> writes;  // in the order they are to be made
  BaseHeader base_after;
};
HoldPlan plan_deletions(const BaseHeader& base, uint64_t index_from,
                        const std::vector<IndexRecord>& index, const std::vector<uint64_t>& doomed,
                        std::map<uint32_t, FrameHeader> frames);

}  // namespace vf::squish
