/*
 * Ties Squish bases into the format registry: its row points to functions that trim a base's name,
 * open its area, word an error and check it.
 */
#include "formats/squish/squish_format.h"

#include <string_view>

#include "formats/squish/squish_area.h"
#include "formats/squish/squish_steps.h"

namespace vf {
namespace {

constexpr std::string_view kDataExtension = ".SQD";

// A base is named without the extension of its data file.
void without_data_extension(Text& value) {
  // "MAIL.SQD" becomes "MAIL"; the strict size test keeps a bare ".SQD" from being cut to nothing.
  if (value.size() > kDataExtension.size() && value.ends_with(kDataExtension))
    value.resize(value.size() - kDataExtension.size());
}

std::unique_ptr<MessageArea> open_base(const Text& base, const SenderNames& names, ScanMode mode,
                                       std::optional<Charset> charset) {
  return std::make_unique<SquishArea>(base, names, mode, charset);
}

// The number alone decides; the step, the base and the last argument play no part.
std::string reason_of_its_own(uint16_t number, const Step&, const Text&, std::string_view) {
  return number == kErrorIllegalFunctionCall ? "a SQUISH: entry is empty" : "";
}

}  // namespace

const Format kSquishFormat = {
    .id = "squish",
    .normalise = without_data_extension,
    .open = open_base,
    .noun = "Squish base",
    .reason = reason_of_its_own,
    .check = check_squish_base,
    .steps = kSquishSteps,
};

}  // namespace vf
