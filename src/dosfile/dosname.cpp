#include "dosfile/dosname.h"

#include <cstring>

#include "runtime/text.h"

namespace vf::dos {
namespace {

bool is_name_char(unsigned char c) {
  if (c < 33 || c == 127) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool is_name_part(std::string_view part, size_t max) {
  if (part.empty() || part.size() > max) return false;
  for (char c : part)
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  return true;
}

using Fcb = std::string;  // 11 bytes: name part, then extension part

// Fills `width` positions of `out` from `part`: '*' turns the rest into '?',
// characters past the width are dropped, the rest is padded with spaces.
void fill_fcb_part(std::string_view part, size_t width, Fcb& out) {
  size_t used = 0;
  for (char c : part) {
    if (used == width) break;
    if (c == '*') {
      out.append(width - used, '?');
      return;
    }
    out += ascii_upper(c);
    ++used;
  }
  out.append(width - used, ' ');
}

Fcb fcb_form(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  ext = ext.substr(0, ext.find('.'));
  Fcb out;
  out.reserve(11);
  fill_fcb_part(base, 8, out);
  fill_fcb_part(ext, 3, out);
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

bool is_dos_name(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_name_part(name, 8);
  return is_name_part(name.substr(0, dot), 8) && is_name_part(name.substr(dot + 1), 3);
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  Fcb p = fcb_form(pattern);
  Fcb n = fcb_form(name);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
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
