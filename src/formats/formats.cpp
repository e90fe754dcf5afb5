/*
 * Keeps the formats in one fixed table, which listing them, gathering their steps and finding one
 * by id all read.
 */
#include "formats/formats.h"

#include "formats/jam/jam_format.h"
#include "formats/squish/squish_format.h"
#include "formats/stored/stored_format.h"

namespace vf {
namespace {

// The order counts: format_of falls back to the first row for an id that no row has.
const Format* const kFormats[] = {
    &kStoredFormat,
    &kJamFormat,
    &kSquishFormat,
};

}  // namespace

std::span<const Format* const> formats() { return kFormats; }

std::vector<Step> every_step() {
  std::vector<Step> steps(run_steps().begin(), run_steps().end());
  for (const Format* format : kFormats) steps.insert(steps.end(), format->steps.begin(), format->steps.end());
  return steps;
}

const Format& format_of(std::string_view id) {
  for (const Format* format : kFormats)
    if (format->id == id) return *format;
  return *kFormats[0];
}

}  // namespace vf
