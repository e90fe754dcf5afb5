// Names and senders as UTF-8 text for lines a person reads (the log,
// --check, reasons on standard error): decoded by their charset, and every
// byte that is no character to show as \xHH, so that no stranger's byte can
// act on a terminal or split a line.
#pragma once

#include <string>
#include <string_view>

#include "codepage/charset.h"

namespace vf {

// `bytes` decoded by `charset`: each character as UTF-8; a byte the charset
// leaves undefined, a control character (C0, DEL, C1) and a byte that is
// not valid UTF-8 as \xHH (every byte of a control character so).
std::string readable_in(std::string_view bytes, Charset charset);

// The same for UTF-8 text.
inline std::string readable_utf8(std::string_view bytes) {
  return readable_in(bytes, Charset::Utf8);
}

// The charsets as a reason line lists them, their other names in brackets:
// "CP437, CP850, ..., LATIN-1 (ISO-8859-1) or UTF-8".
std::string charset_list();

}  // namespace vf
