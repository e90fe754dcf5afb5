/*
 * Makes texts, counting each first so that a chosen one can fail with std::bad_alloc.
 */
#include "runtime/text.h"

#include <new>

namespace vf {

namespace detail {
TextStorage g_text_storage;

void text_storage_exhausted() { throw std::bad_alloc(); }
}  // namespace detail

Text make_text(std::string_view bytes) {
  text_storage_check();
  return Text(bytes);
}

Text upper_case(std::string_view bytes) {
  Text t = make_text(bytes);
  for (char& c : t) c = ascii_upper(c);
  return t;
}

// Also restarts the count, so 1 fails the very next text.
void text_storage_fail_at(uint64_t n) { detail::g_text_storage = {n, 0}; }

uint64_t text_storage_made() { return detail::g_text_storage.made; }

}  // namespace vf
