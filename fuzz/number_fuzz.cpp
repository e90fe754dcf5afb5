// The message number reading over arbitrary base names: never a crash, only
// the errors 6 and 13, the shortcut for plain digits gives exactly what the
// full reading gives, the raising form agrees with the pure one, and plain
// numbers read as the decimal or hexadecimal values they spell.
#include <string>

#include "formats/stored/stored_steps.h"
#include "runtime/runerror.h"
#include "fuzz_input.h"
#include "formats/stored/number.h"

namespace {

using vffuzz::require;

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }

// The value a plain decimal or &H name spells, if it is one (at most 9 digits).
bool plain_value(std::string_view name, long& value, bool& two_complement) {
  two_complement = name.starts_with("&H");
  const std::string_view digits = two_complement ? name.substr(2) : name;
  if (digits.size() > 9) return false;
  if (two_complement ? !all_of(digits, is_hex_digit) : !all_of(digits, is_digit)) return false;
  value = std::stol(std::string(digits), nullptr, two_complement ? 16 : 10);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const vf::NumberReading reading = vf::read_message_number(name);
  require(reading == vf::read_message_number_fully(name),
          "the shortcut agrees with the full reading");
  require(reading.error == 0 || reading.error == vf::kErrorOverflow ||
              reading.error == vf::kErrorTypeMismatch,
          "only errors 6 and 13");
  require(reading.error == 0 || reading.number == 0, "no number beside an error");

  vf::enter_step(vf::StoredStep::MessageNumber);
  try {
    require(vf::message_number(name) == reading.number && reading.error == 0,
            "message_number returns what the reading gives");
  } catch (const vf::RunError& error) {
    require(error.number == reading.error && error.step == vf::StoredStep::MessageNumber,
            "message_number raises the reading's error at the current step");
  }

  // Names of digits alone, where the shortcut answers, made from the same
  // input: they too must read as the full reading reads them.
  std::string digits;
  for (size_t i = 0; i < size && i < 11; ++i) digits += static_cast<char>('0' + data[i] % 10);
  require(vf::read_message_number(digits) == vf::read_message_number_fully(digits),
          "the shortcut agrees with the full reading on digits");

  long value = 0;
  bool two_complement = false;
  if (plain_value(name, value, two_complement)) {
    if (two_complement && value <= 0xFFFF) {
      require(reading.error == 0 && reading.number == static_cast<int16_t>(value),
              "&H numbers up to FFFF are 16-bit two's complement");
    } else if (!two_complement) {
      if (value <= 32767)
        require(reading.error == 0 && reading.number == value, "decimal digits read as spelled");
      else
        require(reading.error == vf::kErrorOverflow, "beyond 32767 is an overflow");
    }
  }
  if (name.find_first_of("0123456789&") == std::string_view::npos)
    require(reading.number == 0 && reading.error != vf::kErrorOverflow,
            "without digits the value is 0");
  return 0;
}
