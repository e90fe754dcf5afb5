#include "dosfile/dosname.h"

#include <algorithm>

#include "runtime/text.h"

namespace vf::dos {
namespace {

// The bytes an 8.3 name part may hold, each as it reads upper-cased; 0 for
// the others: none below 33, not 127, none of "*+,./:;<=>?[\]|.
constexpr std::array<char, 256> kNameCharsUpper = [] {
  std::array<char, 256> table{};
  for (size_t c = 33; c < 256; ++c)
    if (c != 127) table[c] = ascii_upper(static_cast<char>(c));
  for (char c : std::string_view("\"*+,./:;<=>?[\\]|")) table[static_cast<unsigned char>(c)] = 0;
  return table;
}();

// The upper-cased byte of an 8.3 name part, or 0 where it may not stand.
char name_char_upper(char c) { return kNameCharsUpper[static_cast<unsigned char>(c)]; }

// Fills `width` positions of `out` from `part`: '*' turns the rest into '?',
// characters past the width are dropped, the rest is padded with spaces.
void fill_fcb_part(std::string_view part, size_t width, char* out) {
  size_t used = 0;
  for (char c : part) {
    if (used == width) return;
    if (c == '*') {
      std::fill(out + used, out + width, '?');
      return;
    }
    out[used++] = ascii_upper(c);
  }
  std::fill(out + used, out + width, ' ');
}

Fcb fcb_form(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  ext = ext.substr(0, ext.find('.'));
  Fcb out;
  fill_fcb_part(base, 8, out.data());
  fill_fcb_part(ext, 3, out.data() + 8);
  return out;
}

}  // namespace

std::string fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool folds_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool read_dos_name(std::string_view name, DosName& out) {
  const size_t length = name.size();
  if (length == 0 || length > kMaxDosName) return false;
  out.shown.fill('\0');  // NUL-padded, so that it can be copied whole
  out.fcb.fill(' ');
  size_t i = 0;
  for (; i < length && name[i] != '.'; ++i) {
    const char upper = name_char_upper(name[i]);
    if (upper == 0 || i == 8) return false;
    out.fcb[i] = upper;
    out.shown[i] = upper;
  }
  if (i == 0) return false;
  if (i < length) {
    const size_t extension = i + 1;  // a dot needs 1 to 3 characters after it
    if (length == extension || length - extension > 3) return false;
    out.shown[i++] = '.';
    for (; i < length; ++i) {
      const char upper = name_char_upper(name[i]);
      if (upper == 0) return false;
      out.fcb[8 + i - extension] = upper;
      out.shown[i] = upper;
    }
  }
  out.length = static_cast<uint8_t>(length);
  return true;
}

bool is_dos_name(std::string_view name) {
  DosName read;
  return read_dos_name(name, read);
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

DosPattern::DosPattern(std::string_view pattern) : fcb_(fcb_form(pattern)), fixed_{} {
  for (uint8_t k = 0; k < kFcbSize; ++k)
    if (fcb_[k] != '?') fixed_[fixed_count_++] = k;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  return DosPattern(pattern).matches(fcb_form(name));
}

PackedTime pack_time(time_t moment) {
  struct tm t {};
  if (localtime_r(&moment, &t) == nullptr || t.tm_year < 80) return {0, (0 << 9) | (1 << 5) | 1};
  if (t.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  auto time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  auto date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  return {time, date};
}

}  // namespace vf::dos
