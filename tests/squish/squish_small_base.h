// A small Squish base of listed and other messages, what a purge leaves of
// it and the report of that purge: for the tests of Squish bases under
// hostile conditions, in the test process and through the built program.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "squish_image.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace sqtest::small {

// John Smith (1, 3), Jane Doe (2), Sysop (4).
inline sqtest::Layout small_spec() {
  sqtest::Layout s;
  s.add("John Smith", 1);
  s.add("Jane Doe", 2);
  s.add("john smith", 3);
  s.add("Sysop", 4);
  return s;
}
inline const std::set<uint32_t> kListed = {1, 3};

inline void put_base(const std::string& stem) {
  const sqtest::Image im = sqtest::write(small_spec());
  vftest::write_file(stem + ".sqd", im.sqd);
  vftest::write_file(stem + ".sqi", im.sqi);
  vftest::write_file(stem + ".sql", std::string(8, 'l'));
}

inline sqtest::Image purged() {
  const sqtest::Image im = sqtest::write(small_spec());
  return sqtest::after_deleting(small_spec(), im, kListed);
}

inline std::string purged_report(const std::string& heading) {
  return vftest::area_heading(heading) + vftest::deletion(1, "John Smith") +
         vftest::deletion(3, "john smith") + vftest::area_end() + vftest::area_total(2, heading);
}

}  // namespace sqtest::small
