// Squish bases for tests, written here from the format's description alone
// (never through the program's code), and a reference of what deleting
// messages from one must leave: the chains, the index and the header, every
// other byte as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sqtest {

constexpr uint32_t kId = 0xAFAE4453;
constexpr uint16_t kNormal = 0, kFree = 1, kUpdate = 3;

inline void put32(std::string& s, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}
inline uint16_t get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                               static_cast<unsigned char>(s[at + 1]) << 8);
}

// One frame of .sqd, in file order.
struct Frame {
  uint16_t type = kNormal;
  std::string sender;  // the from field's bytes (up to 36; NUL-padded)
  uint32_t umsgid = 0;
  std::string text = "Hello\r";
  uint32_t spare = 0;  // bytes the frame owns past its message
  std::string control = "";  // the control information after the XMSG (clen its length)
};

constexpr size_t kNoFrame = SIZE_MAX;

struct Record {
  size_t frame = kNoFrame;  // index into the frames; kNoFrame: ofs 0 (a message in the making)
  uint32_t umsgid = 0;
  uint32_t hash = 0x682C;
};

// A base as frames in file order, the message chain and the free chain as
// lists of frames, and the index.
struct Layout {
  std::vector<Frame> frames;
  std::vector<size_t> chain;
  std::vector<size_t> free_chain;
  std::vector<Record> index;
  uint32_t blanks = 0;  // blank records after num_msg
  uint32_t uid = 0;     // 0: the highest UMSGID + 1
  uint32_t high_water = 0;
  std::string name;  // the header's base name

  // A message appended to the file, the chain and the index.
  size_t add(const std::string& sender, uint32_t umsgid, uint32_t spare = 0) {
    frames.push_back({kNormal, sender, umsgid, "Text of " + std::to_string(umsgid) + "\r", spare});
    const size_t f = frames.size() - 1;
    chain.push_back(f);
    index.push_back({f, umsgid});
    return f;
  }
  size_t add_free(uint32_t size) {
    frames.push_back({kFree, "", 0, std::string(size, '\0'), 0});
    const size_t f = frames.size() - 1;
    free_chain.push_back(f);
    return f;
  }
};

struct Image {
  std::string sqd, sqi;
  std::vector<uint32_t> offsets;  // of each frame
};

inline std::string xmsg(const Frame& f) {
  std::string x(238, '\0');
  put32(x, 0, 0x20100);
  x.replace(4, std::min<size_t>(f.sender.size(), 36), f.sender.substr(0, 36));
  x.replace(40, 3, "All");
  x.replace(76, 7, "Subject");
  put32(x, 214, f.umsgid);
  return x;
}

inline uint32_t at_or_zero(const std::vector<uint32_t>& offsets, const std::vector<size_t>& list,
                           size_t i, bool next) {
  if (next ? i + 1 >= list.size() : i == 0) return 0;
  return offsets[list[next ? i + 1 : i - 1]];
}

inline void link_list(std::string& sqd, const std::vector<uint32_t>& offsets,
                      const std::vector<size_t>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    put32(sqd, offsets[list[i]] + 4, at_or_zero(offsets, list, i, true));
    put32(sqd, offsets[list[i]] + 8, at_or_zero(offsets, list, i, false));
  }
}

inline Image write(const Layout& s) {
  Image im;
  im.sqd.assign(256, '\0');
  for (const Frame& f : s.frames) {
    im.offsets.push_back(static_cast<uint32_t>(im.sqd.size()));
    std::string body = f.type == kFree ? f.text : xmsg(f) + f.control + f.text;
    std::string h(28, '\0');
    put32(h, 0, kId);
    put32(h, 12, static_cast<uint32_t>(body.size() + f.spare));
    put32(h, 16, f.type == kFree ? 0 : static_cast<uint32_t>(body.size()));
    put32(h, 20, static_cast<uint32_t>(f.control.size()));
    put16(h, 24, f.type);
    im.sqd += h + body + std::string(f.spare, '\0');
  }
  link_list(im.sqd, im.offsets, s.chain);
  link_list(im.sqd, im.offsets, s.free_chain);
  uint32_t uid = s.uid;
  for (const Record& r : s.index) uid = std::max(uid, r.umsgid + 1);
  put16(im.sqd, 0, 256);
  put32(im.sqd, 4, static_cast<uint32_t>(s.index.size()));
  put32(im.sqd, 8, static_cast<uint32_t>(s.index.size()));
  put32(im.sqd, 16, s.high_water);
  put32(im.sqd, 20, uid);
  im.sqd.replace(24, std::min<size_t>(s.name.size(), 79), s.name.substr(0, 79));
  const auto first = [&](const std::vector<size_t>& l) { return l.empty() ? 0 : im.offsets[l.front()]; };
  const auto last = [&](const std::vector<size_t>& l) { return l.empty() ? 0 : im.offsets[l.back()]; };
  put32(im.sqd, 104, first(s.chain));
  put32(im.sqd, 108, last(s.chain));
  put32(im.sqd, 112, first(s.free_chain));
  put32(im.sqd, 116, last(s.free_chain));
  put32(im.sqd, 120, static_cast<uint32_t>(im.sqd.size()));
  put16(im.sqd, 130, 28);
  for (const Record& r : s.index) {
    std::string rec(12, '\0');
    put32(rec, 0, r.frame == kNoFrame ? 0 : im.offsets[r.frame]);
    put32(rec, 4, r.umsgid);
    put32(rec, 8, r.hash);
    im.sqi += rec;
  }
  for (uint32_t i = 0; i < s.blanks; ++i) im.sqi += std::string(4, '\0') + std::string(8, '\xFF');
  return im;
}

// What deleting the messages with `gone` UMSGIDs must leave: `before` with
// their frames out of the message chain and on the end of the free chain in
// index order, as free frames that keep their length and their bytes, their
// records out of the index with blank records after the others, num_msg and
// high_msg lowered, high_water lowered by the deleted messages at or below
// it; nothing else changed.
inline Image after_deleting(const Layout& layout, const Image& before, const std::set<uint32_t>& gone) {
  Image im = before;
  std::vector<size_t> doomed;
  std::vector<Record> index;
  uint32_t high_water = layout.high_water;
  uint32_t below = 0;
  for (size_t p = 0; p < layout.index.size(); ++p) {
    const Record& r = layout.index[p];
    if (r.frame != kNoFrame && gone.count(r.umsgid)) {
      doomed.push_back(r.frame);
      if (p + 1 <= layout.high_water) ++below;
    } else {
      index.push_back(r);
    }
  }
  high_water -= below;
  std::vector<size_t> chain;
  for (size_t f : layout.chain)
    if (std::find(doomed.begin(), doomed.end(), f) == doomed.end()) chain.push_back(f);
  std::vector<size_t> free_chain = layout.free_chain;
  free_chain.insert(free_chain.end(), doomed.begin(), doomed.end());
  link_list(im.sqd, im.offsets, chain);
  link_list(im.sqd, im.offsets, free_chain);
  for (size_t f : doomed) {
    put16(im.sqd, im.offsets[f] + 24, kFree);
    put32(im.sqd, im.offsets[f] + 16, 0);
    put32(im.sqd, im.offsets[f] + 20, 0);
  }
  const uint32_t n = static_cast<uint32_t>(index.size());
  put32(im.sqd, 4, n);
  put32(im.sqd, 8, n);
  put32(im.sqd, 16, high_water);
  const auto first = [&](const std::vector<size_t>& l) { return l.empty() ? 0 : im.offsets[l.front()]; };
  const auto last = [&](const std::vector<size_t>& l) { return l.empty() ? 0 : im.offsets[l.back()]; };
  put32(im.sqd, 104, first(chain));
  put32(im.sqd, 108, last(chain));
  put32(im.sqd, 112, first(free_chain));
  put32(im.sqd, 116, last(free_chain));
  for (size_t p = 0; p < layout.index.size(); ++p) {
    std::string rec(4, '\0');
    rec += std::string(8, '\xFF');
    if (p < index.size()) {
      put32(rec, 0, index[p].frame == kNoFrame ? 0 : im.offsets[index[p].frame]);
      put32(rec, 4, index[p].umsgid);
      put32(rec, 8, index[p].hash);
    }
    im.sqi.replace(p * 12, 12, rec);
  }
  return im;
}

}  // namespace sqtest

namespace sqtest {

// A base as a reader that takes no lock finds it, checked by the format's
// rules alone: the library's open checks; each index record within num_msg
// a blank at the end or a message frame with the record's UMSGID; the
// message chain from begin_frame a run of message frames without a loop;
// the free chain whole (free frames, prev links that match, from free_frame
// to last_free_frame, the newest frame perhaps linked past it).
struct Reading {
  std::string problems;          // empty when the base is valid
  std::set<uint32_t> indexed;    // UMSGIDs readable by number
  std::set<uint32_t> chained;    // UMSGIDs readable in order
  uint32_t uid = 0;
  uint32_t num_msg = 0;
};

inline Reading read_base(const std::string& sqd, const std::string& sqi) {
  Reading r;
  auto fail = [&](const std::string& what) { r.problems += what + "; "; };
  if (sqd.size() < 256) {
    fail("short header");
    return r;
  }
  const uint32_t num = get32(sqd, 4), high = get32(sqd, 8), uid = get32(sqd, 20);
  const uint32_t begin = get32(sqd, 104), last = get32(sqd, 108), free_first = get32(sqd, 112),
                 free_last = get32(sqd, 116), end = get32(sqd, 120);
  const uint16_t len = get16(sqd, 0);
  r.uid = uid;
  r.num_msg = num;
  if (num != high || uint64_t(num) > uint64_t(uid) + 1 || len < 256 || len >= 1024 || begin > end ||
      last > end || free_first > end || free_last > end || end == 0 || num > 1000000)
    fail("the library's open checks fail");
  const auto frame_ok = [&](uint32_t at) { return at >= 256 && at + 28 <= sqd.size() && get32(sqd, at) == kId; };
  const auto type = [&](uint32_t at) { return get16(sqd, at + 24); };
  if (sqi.size() < uint64_t(num) * 12) fail("index shorter than num_msg");
  bool blanks = false;
  for (uint32_t p = 0; p < num && (p + 1) * 12 <= sqi.size(); ++p) {
    const uint32_t ofs = get32(sqi, p * 12), id = get32(sqi, p * 12 + 4);
    if (ofs == 0 && id == 0xFFFFFFFF) {
      blanks = true;
      continue;
    }
    if (blanks) fail("a record after a blank one");
    if (ofs == 0) continue;
    if (!frame_ok(ofs) || type(ofs) != kNormal || ofs + 28 + 238 > sqd.size() ||
        get32(sqd, ofs + 28 + 214) != id)
      fail("record " + std::to_string(p + 1) + " names no message of its UMSGID");
    else
      r.indexed.insert(id);
  }
  std::set<uint32_t> visited;
  uint32_t prev = 0;
  for (uint32_t at = begin; at != 0; at = get32(sqd, at + 4)) {
    if (!frame_ok(at) || !visited.insert(at).second || type(at) != kNormal) {
      fail("the message chain runs into something not a message frame");
      break;
    }
    (void)prev;
    prev = at;
    r.chained.insert(get32(sqd, at + 28 + 214));
  }
  visited.clear();
  prev = 0;
  bool reached_last = free_first == 0 && free_last == 0;
  if ((free_first == 0) != (free_last == 0)) fail("one end of the free chain missing");
  int past_last = 0;
  for (uint32_t at = free_first; at != 0; at = get32(sqd, at + 4)) {
    if (!frame_ok(at) || !visited.insert(at).second || type(at) != kFree || get32(sqd, at + 8) != prev) {
      fail("the free chain is broken");
      break;
    }
    if (reached_last) ++past_last;
    if (at == free_last) reached_last = true;
    prev = at;
  }
  if (!reached_last) fail("the free chain does not reach last_free_frame");
  if (past_last > 1) fail("more than one frame past last_free_frame");
  return r;
}

}  // namespace sqtest
