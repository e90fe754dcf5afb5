// The JAM base reader over arbitrary bases: every read stays within the bytes
// it is given, a header read through windows agrees with the whole-file read,
// damage is refused, and a deletion's patches stay in bounds and leave a base
// that reads the message as gone.
//
// The input is a base as jam_fuzz_base.h makes it.
#include <algorithm>
#include <string>

#include "fuzz_input.h"
#include "jam_fuzz_base.h"
#include "formats/jam/jam_base.h"
#include "purge/sender.h"

namespace {

using vffuzz::require;
namespace jam = vf::jam;

using Base = vffuzz::JamBase;

// Compares addresses, not text: a non-empty inner must be a view into outer's own storage, so an
// equal copy held elsewhere fails. An empty view passes wherever it points.
bool within(std::string_view inner, std::string_view outer) {
  return inner.empty() ||
         (inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size());
}

// The same header read through windows that begin at or before it and grow as
// the reader asks: at most two reads more, and the same result.
void check_windows(const Base& b, const jam::Message& whole) {
  const uint64_t at = whole.record.header_offset;
  const std::string_view file(b.jhr);
  for (const uint64_t before : {uint64_t{0}, uint64_t{1}, uint64_t{100}}) {
    // The header offset comes from the index record and can be any value. Both clamps keep substr
    // from throwing: with 1100 bytes in the file, an offset of 5000 and before = 100, start is
    // 1100 rather than 4900 and the window is empty.
    const uint64_t start = std::min<uint64_t>(at > before ? at - before : 0, file.size());
    // The first window holds at most one byte, so the reader has to ask for more before it can
    // finish a header. With before = 100, that byte lies ahead of the header altogether.
    uint64_t end = std::min<uint64_t>(start + 1, file.size());
    jam::HeaderRead r;
    for (int reads = 0; reads < 3; ++reads) {
      r = jam::read_message_header({start, file.substr(start, end - start), file.size()}, at);
      if (r.verdict != jam::Verdict::kOk || r.complete) break;
      // Requiring strict growth means a reader that asks again for what it already has fails here
      // instead of using up its reads.
      require(r.need_end > end && r.need_end <= file.size(), "a window is asked to grow within the file");
      end = r.need_end;
    }
    // This holds for damaged headers too; the fields are compared only when both readings are
    // good.
    require(r.verdict == whole.verdict, "windows give the whole-file verdict");
    if (r.verdict != jam::Verdict::kOk) continue;
    require(r.complete, "a header is complete after at most three reads");
    require(r.header.end() == whole.header.end() && r.header.attribute == whole.header.attribute &&
                r.header.has_sender == whole.header.has_sender && r.header.sender == whole.header.sender,
            "windows read the header the whole-file read does");
  }
}

void apply(Base& b, const jam::Patch& p) {
  std::string& file = p.file == jam::BaseFile::kJhr ? b.jhr : b.jdx;
  // Checked first because replace would quietly shorten a count running past the end, and would
  // throw on an offset beyond it.
  require(p.offset + p.size <= file.size(), "a patch lies within its file");
  file.replace(p.offset, p.size, p.data());
}

// Patches go in one by one on a copy, so the caller's base stays as it was for the next position.
// The first alone must already make the message dead, while the index record and the fixed header
// are still the old ones.
void check_deletion(const Base& b, const jam::FixedHeader& fixed, const jam::Message& m) {
  const jam::Deletion d = jam::deletion_patches(fixed, m.header, m.position);
  require(d.patches[0].offset >= m.header.offset && d.patches[0].offset + 4 <= m.header.end(),
          "the attribute patch lies within the message's header");
  require(d.patches[2].offset + d.patches[2].size <= jam::kFixedHeaderSize,
          "the fixed-header patch lies within the fixed header");
  Base after = b;
  apply(after, d.patches[0]);
  const jam::Message gone = jam::read_message(fixed, after.jhr, after.jdx, m.position);
  require(gone.verdict == jam::Verdict::kOk && !gone.live(), "a deleted attribute makes the message dead");
  apply(after, d.patches[1]);
  apply(after, d.patches[2]);
  const jam::FixedHeaderRead f = jam::read_fixed_header(after.jhr);
  require(f.verdict == jam::Verdict::kOk, "the fixed header still reads");
  // The cast makes the expected counter wrap, so 0xFFFFFFFF is followed by 0.
  require(f.header.mod_counter == static_cast<uint32_t>(fixed.mod_counter + 1), "modcounter raised by 1");
  require(f.header.active_msgs == (fixed.active_msgs ? fixed.active_msgs - 1 : 0),
          "activemsgs lowered by 1, never below 0");
  require(f.header.base_msg_num == fixed.base_msg_num, "basemsgnum unchanged");
  require(jam::read_message(f.header, after.jhr, after.jdx, m.position).record.empty(),
          "the index record is emptied");
}

void check_message(const Base& b, const jam::FixedHeader& fixed, uint64_t position) {
  const jam::Message m = jam::read_message(fixed, b.jhr, b.jdx, position);
  // The sum is taken in 64 bits: base number 0xFFFFFFFF at position 1 gives 4294967296, not 0.
  require(m.number == uint64_t{fixed.base_msg_num} + position, "the number is basemsgnum + position");
  if (m.record.empty()) {
    require(m.verdict == jam::Verdict::kOk && !m.live(), "an empty record has no message");
    return;
  }
  // Runs before the verdict is looked at, so that refused headers are compared through windows as
  // well.
  check_windows(b, m);
  if (m.verdict != jam::Verdict::kOk) {
    require(!m.live(), "a damaged message is not live");
    return;
  }
  const jam::MessageHeader& h = m.header;
  require(h.offset >= jam::kFixedHeaderSize && h.end() <= b.jhr.size(), "the header lies within .jhr");
  const std::string_view subfields =
      std::string_view(b.jhr).substr(h.offset + jam::kMessageHeaderSize, h.subfield_len);
  // The sender must start at least one subfield header into the subfields. That substr is
  // evaluated only when there is a sender, since it would throw on subfields shorter than a
  // subfield header.
  require(h.has_sender ? within(h.sender, subfields.substr(jam::kSubfieldHeaderSize))
                       : h.sender.empty(),
          "the sender lies within the header's subfields; without SENDERNAME it is empty");
  const std::string_view display = vf::display_sender_whole(h.sender);
  require(within(display, h.sender), "the display sender lies within SENDERNAME");
  require(vf::match_sender_whole(h.sender).size() == display.size(), "the match sender is as long");
  if (m.live()) check_deletion(b, fixed, m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const Base b = vffuzz::jam_base_from(input);
  const jam::FixedHeaderRead fixed = jam::read_fixed_header(b.jhr);
  // The explicit length 4 makes the NUL part of the signature compared.
  const bool good = b.jhr.size() >= jam::kFixedHeaderSize && b.jhr.compare(0, 4, "JAM\0", 4) == 0;
  require((fixed.verdict == jam::Verdict::kOk) == good, "the fixed header is refused exactly when damaged");
  if (!good) return 0;
  const uint64_t records = jam::index_record_count(b.jdx.size());
  // For example, 20 bytes of .jdx give 2 records, and the last 4 bytes are ignored.
  require(records == b.jdx.size() / 8, "only whole index records count");
  for (uint64_t i = 0; i < records; ++i) check_message(b, fixed.header, i);
  return 0;
}
