// A small JAM base of listed, other and LOCKED messages, and the report of
// a run over a base that cannot be read and then that one: for the tests of
// JAM bases under hostile conditions, in the test process and through the
// built program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "purge/jam_image.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace vftest::small_jam {

inline constexpr uint32_t kEcho = 0x01000000;

// A base of John Smith (1, 3), Jane Doe (2) and Sysop (4), listed but LOCKED.
inline JamImage small_base() {
  JamImage image(1, 10, 4);
  image.add_sender("John Smith", kEcho);
  image.add_sender("Jane Doe", kEcho);
  image.add_sender("john smith  ", kEcho);
  image.add_sender("Sysop", kEcho | vf::jam::kLocked);
  return image;
}
inline const std::vector<bool> kSmallBaseListed = {true, false, true, false};

// The base's four files as `stem`.jhr and so on, under `dir`.
inline void put_base(const std::string& stem, const JamImage& image) {
  vftest::write_file(stem + ".jhr", image.jhr);
  vftest::write_file(stem + ".jdx", image.jdx);
  vftest::write_file(stem + ".jdt", std::string(200, 't'));
  vftest::write_file(stem + ".jlr", std::string(16, 'l'));
}

// The report of a run over `bad` (no files) then `good` (a small base, purged).
inline std::string report_of_bad_then_good(const std::string& bad, const std::string& good) {
  return area_heading(bad) + no_files() + area_total(0, bad) + area_heading(good) +
         deletion(1, "John Smith") + deletion(3, "john smith") + area_end() +
         area_total(2, good) + grand_total(2);
}

}  // namespace vftest::small_jam
