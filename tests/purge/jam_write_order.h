// What a run left of a JAM base, read against the order of a deletion's
// writes: the header's DELETED bit, then the index record emptied, then the
// fixed header (modcounter + 1, activemsgs - 1). A base stopped anywhere in
// that order has each message untouched, deleted whole, or (one of them at
// most) part of the way, and no other byte changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "purge/jam_image.h"

namespace vftest {

enum class DeletionState { Untouched, DeletedSet, IndexEmptied, Whole };

// The state of each index record's message in `jhr` and `jdx`, the files a
// run left of `before`; only a record whose `deletable` is true (a listed
// sender's live, unlocked message) may have been touched. `wrong` says what
// breaks the order, if anything does.
inline std::vector<DeletionState> deletion_states(const JamImage& before,
                                                  const std::vector<bool>& deletable,
                                                  const std::string& jhr, const std::string& jdx,
                                                  std::string& wrong) {
  namespace jam = vf::jam;
  const size_t count = before.jdx.size() / 8;
  std::vector<DeletionState> states(count, DeletionState::Untouched);
  if (jhr.size() != before.jhr.size() || jdx.size() != before.jdx.size()) {
    wrong = "a file's size changed";
    return states;
  }
  std::string expect_jhr = before.jhr, expect_jdx = before.jdx;
  const std::string empty_record(8, '\xFF');
  uint32_t full = 0, partial = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string was = before.jdx.substr(i * 8, 8);
    const std::string record = jdx.substr(i * 8, 8);
    const std::string which = "message at position " + std::to_string(i) + ": ";
    if (was == empty_record) {
      if (record != was) wrong = which + "an empty index record changed";
      continue;
    }
    const uint32_t offset = get32(before.jdx, i * 8 + 4);
    const uint32_t attribute = get32(before.jhr, offset + jam::kAttributeAt);
    const uint32_t now = get32(jhr, offset + jam::kAttributeAt);
    const bool deleted = now != attribute;
    const bool emptied = record != was;
    if (deleted && now != (attribute | jam::kDeleted)) wrong = which + "attribute garbled";
    if (emptied && record != empty_record) wrong = which + "index record garbled";
    if (emptied && !deleted) wrong = which + "index record emptied before DELETED was set";
    if ((deleted || emptied) && !deletable[i])
      wrong = which + "touched, not being a listed sender's live unlocked message";
    states[i] = emptied   ? DeletionState::IndexEmptied
                : deleted ? DeletionState::DeletedSet
                          : DeletionState::Untouched;
    put32(expect_jhr, offset + jam::kAttributeAt, now);
    expect_jdx.replace(i * 8, 8, record);
    full += emptied;
    partial += deleted && !emptied;
  }
  // The fixed header counts the deletions written whole; the last one may
  // lack that write.
  const uint32_t mod0 = get32(before.jhr, jam::kModCounterAt);
  const uint32_t active0 = get32(before.jhr, jam::kActiveMsgsAt);
  const uint32_t mod = get32(jhr, jam::kModCounterAt);
  const uint32_t active = get32(jhr, jam::kActiveMsgsAt);
  const bool all_counted = mod == mod0 + full && active == active0 - full;
  const bool last_uncounted = full > 0 && mod == mod0 + full - 1 && active == active0 - full + 1;
  if (!all_counted && !last_uncounted)
    wrong = "fixed header: modcounter " + std::to_string(mod) + ", activemsgs " +
            std::to_string(active) + " after " + std::to_string(full) + " whole deletions";
  if (partial + last_uncounted > 1) wrong = "more than one deletion half written";
  bool uncounted = last_uncounted;  // the last one emptied, when it lacks the count
  for (size_t i = count; i-- > 0;) {
    if (states[i] != DeletionState::IndexEmptied) continue;
    if (uncounted)
      uncounted = false;
    else
      states[i] = DeletionState::Whole;
  }
  put32(expect_jhr, jam::kModCounterAt, mod);
  put32(expect_jhr, jam::kActiveMsgsAt, active);
  if (expect_jhr != jhr) wrong = "a byte of .jhr outside the deletion writes changed";
  if (expect_jdx != jdx) wrong = "a byte of .jdx outside the deletion writes changed";
  return states;
}

// `before` as the reference library leaves it once every deletable message
// is deleted (activemsgs assumed large enough).
inline JamImage purged_reference(JamImage image, const std::vector<bool>& deletable) {
  namespace jam = vf::jam;
  uint32_t deleted = 0;
  for (size_t i = 0; i < deletable.size(); ++i) {
    if (!deletable[i]) continue;
    const uint32_t offset = get32(image.jdx, i * 8 + 4);
    put32(image.jhr, offset + jam::kAttributeAt,
          get32(image.jhr, offset + jam::kAttributeAt) | jam::kDeleted);
    image.jdx.replace(i * 8, 8, std::string(8, '\xFF'));
    ++deleted;
  }
  put32(image.jhr, jam::kModCounterAt, get32(image.jhr, jam::kModCounterAt) + deleted);
  put32(image.jhr, jam::kActiveMsgsAt, get32(image.jhr, jam::kActiveMsgsAt) - deleted);
  return image;
}

}  // namespace vftest
