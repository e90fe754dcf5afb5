// Texts: counted byte strings (any byte may occur, NUL included).
//
// Storage for texts can run out; the runtime then raises run-time error 14 at
// the step that was making the text. Every step makes its texts through
// make_text (or calls text_storage_check before growing one), and the run
// driver turns std::bad_alloc into error 14, so a test can exhaust the storage
// through the seam below and see the error where the design puts it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vf {

using Text = std::string;

namespace detail {
// The seam's count of texts made, and the one to fail (0: none).
struct TextStorage {
  uint64_t fail_at = 0;
  uint64_t made = 0;
};
extern TextStorage g_text_storage;
[[noreturn]] void text_storage_exhausted();
}  // namespace detail

// Throws std::bad_alloc when the storage for texts is exhausted (or the seam
// says so). Inline: every message is checked for several texts.
inline void text_storage_check() {
  detail::TextStorage& storage = detail::g_text_storage;
  ++storage.made;
  if (storage.fail_at != 0 && storage.made == storage.fail_at) detail::text_storage_exhausted();
}

Text make_text(std::string_view bytes);

// a to z become A to Z; no other byte changes. The program's one case
// folding, wherever it folds: sender names, configuration entries, DOS names,
// the letters of a number.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A text of `bytes` with every byte through ascii_upper.
Text upper_case(std::string_view bytes);

// Test seam: make the n-th text made from now on (counting from 1) fail; 0 turns it off.
void text_storage_fail_at(uint64_t n);
// How many texts have been made since the seam was last set.
uint64_t text_storage_made();

}  // namespace vf
