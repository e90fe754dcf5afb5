#include "codepage/fold.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "codepage/tables.h"

namespace vf {
namespace {

char32_t searched_fold(char32_t character) {
  const codepage::SimpleFold* end = codepage::kSimpleFolds + codepage::kSimpleFoldCount;
  const codepage::SimpleFold* at = std::lower_bound(
      codepage::kSimpleFolds, end, character,
      [](const codepage::SimpleFold& f, char32_t c) { return f.from < c; });
  return at != end && at->from == character ? at->to : character;
}

// The folds of the characters of one and two bytes in UTF-8 (Latin, Greek,
// Cyrillic, ...), looked up rather than searched: most senders are of them.
constexpr char32_t kDirectFolds = 0x800;
const std::array<char32_t, kDirectFolds> kLowFolds = [] {
  std::array<char32_t, kDirectFolds> folds;
  for (char32_t c = 0; c < kDirectFolds; ++c) folds[c] = searched_fold(c);
  return folds;
}();

}  // namespace

char32_t simple_fold(char32_t character) {
  return character < kDirectFolds ? kLowFolds[character] : searched_fold(character);
}

}  // namespace vf
