#include "runtime/text.h"

#include <new>

namespace vf {
namespace {
uint64_t g_fail_at = 0;
uint64_t g_made = 0;
}  // namespace

void text_storage_check() {
  ++g_made;
  if (g_fail_at != 0 && g_made == g_fail_at) throw std::bad_alloc();
}

Text make_text(std::string_view bytes) {
  text_storage_check();
  return Text(bytes);
}

Text upper_case(std::string_view bytes) {
  Text t = make_text(bytes);
  for (char& c : t) c = ascii_upper(c);
  return t;
}

void text_storage_fail_at(uint64_t n) {
  g_fail_at = n;
  g_made = 0;
}

uint64_t text_storage_made() { return g_made; }

}  // namespace vf
