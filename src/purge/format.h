// What a message-base format gives the run: one row of the registry
// (formats/formats.h), the only place the run driver, --check and the
// line on standard error learn anything of a format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/runerror.h"
#include "runtime/text.h"
#include "codepage/charset.h"
#include "purge/area.h"
#include "purge/area_check.h"
#include "purge/message_area.h"
#include "purge/sender.h"

namespace vf {

struct Format {
  // Its name in the configuration's keyword rows (config/entries.cpp).
  std::string_view id;

  // Makes a configured value ready before the first area is scanned; the
  // value is never empty.
  void (*normalise)(Text& value);

  // The area of `value` (normalised), scanned in `mode`; it and `names`
  // outlive the area. Under `charset` its senders are read in it.
  std::unique_ptr<MessageArea> (*open)(const Text& value, const SenderNames& names,
                                       ScanMode mode, std::optional<Charset> charset);

  // What its standard-error lines call an area: "area", "JAM base".
  std::string_view noun;

  // The reason of its own for run-time error `number` at `step`, or "": an
  // empty entry, a number its messages cannot have. `message` is the
  // message the error left the scan at (MessageArea::message_name).
  std::string (*reason)(uint16_t number, const Step& step, const Text& value,
                        std::string_view message);

  // The area looked at for --check, nothing opened for writing.
  AreaCheck (*check)(const Text& value);

  // Its own steps (the others are every base's, runtime/runerror.h).
  std::span<const Step> steps;
};

}  // namespace vf
