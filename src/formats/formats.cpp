#include "formats/formats.h"

#include "formats/jam/jam_format.h"
#include "formats/stored/stored_format.h"

namespace vf {
namespace {

const Format* const kFormats[] = {
    &kStoredFormat,
    &kJamFormat,
};

}  // namespace

std::span<const Format* const> formats() { return kFormats; }

const Format& format_of(std::string_view id) {
  for (const Format* format : kFormats)
    if (format->id == id) return *format;
  return *kFormats[0];
}

}  // namespace vf
