/*
 * Binds JAM to the registry: one row of functions through which a base's name is normalised,
 * opened and checked.
 */
#include "formats/jam/jam_format.h"

#include <string_view>

#include "formats/jam/jam_area.h"
#include "formats/jam/jam_steps.h"

namespace vf {
namespace {

constexpr std::string_view kHeaderExtension = ".JHR";

// A base is named without the extension of its header file.
void without_header_extension(Text& value) {
  // The size test keeps a bare ".JHR" from becoming an empty name; "MAIL.JHR" becomes "MAIL".
  if (value.size() > kHeaderExtension.size() && value.ends_with(kHeaderExtension))
    value.resize(value.size() - kHeaderExtension.size());
}

// The scan mode is ignored: a JAM area opens the same way in each.
std::unique_ptr<MessageArea> open_base(const Text& base, const SenderNames& names, ScanMode,
                                       std::optional<Charset> charset) {
  return std::make_unique<JamArea>(base, names, charset);
}

std::string reason_of_its_own(uint16_t number, const Step&, const Text&, std::string_view) {
  // Other error numbers get no words from here.
  return number == kErrorIllegalFunctionCall ? "a JAM: entry is empty" : "";
}

}  // namespace

const Format kJamFormat = {
    .id = "jam",
    .normalise = without_header_extension,
    .open = open_base,
    .noun = "JAM base",
    .reason = reason_of_its_own,
    .check = check_jam_base,
    .steps = kJamSteps,
};

}  // namespace vf
