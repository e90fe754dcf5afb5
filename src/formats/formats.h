// The message-base formats: one row each (purge/format.h), registered here
// and nowhere else. The configuration names a format by its id; the run
// driver, --check and the line on standard error ask its row.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "purge/format.h"

namespace vf {

// Every format, the stored-message directory first.
std::span<const Format* const> formats();

// The steps of the run and every format's own, each once.
std::vector<Step> every_step();

// The row of `id`: every id a configuration keyword names has one. No
// area known (a failure before the first area, or in --check's look at
// one) reads as the first row, the stored-message directory.
const Format& format_of(std::string_view id);

}  // namespace vf
