// The line on standard error that goes with a run-time error report: what
// failed, and why in the host's words (strerror) or, where the host gave no
// reason, in words of our own.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"
#include "runtime/runerror.h"

namespace vf {

// `area` is the area being scanned when the error came (its value as the
// heading shows it), the entry whose empty value stopped the run, or nullptr.
// The reason is the host error the run-time error carries, if any.
std::string run_error_diagnosis(const RunError& error, const AreaEntry* area);

// Why VORNAFEL.CFG was refused (notes.refusal set): "VORNAFEL.CFG (in DIR)
// line N: <reason>", the entry's bytes shown escaped.
std::string configuration_refusal(const LoadNotes& notes);

// A VORNAFEL.CFG with LF line ends, and how to convert it.
std::string bare_line_feed_diagnosis();

}  // namespace vf
