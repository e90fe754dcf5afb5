// Texts written in a charset by the C library's iconv, so that fixtures of
// other code pages are not made with the program's own tables.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace vftest {

// `utf8` in `charset` (iconv's name for it); a null charset keeps the bytes
// as they are. A charset iconv does not know, or a character it lacks, is the
// test's failure.
inline std::string encoded(const std::string& utf8, const char* charset) {
  if (charset == nullptr) return utf8;
  const iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv knows no " << charset;
    return utf8;
  }
  std::string in = utf8, out(4 * utf8.size() + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t from_left = in.size(), to_left = out.size();
  if (iconv(cd, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1))
    ADD_FAILURE() << "iconv cannot write " << utf8 << " in " << charset;
  iconv_close(cd);
  out.resize(out.size() - to_left);
  return out;
}

}  // namespace vftest
