/*
 * Forwards each print-list call to whatever printer run_printer() returns at that moment, so
 * output follows the mode the latest console_start fixed; character_text alone uses no printer.
 */
#include "console/printlist.h"

#include "console/printer.h"
#include "runtime/runerror.h"

namespace vf {

void print_text(std::string_view text, Sep sep) { run_printer().text(text, sep); }

void print_text_in(std::string_view text, Sep sep, std::optional<Charset> charset) {
  if (charset)
    run_printer().text_in(text, sep, *charset);
  else
    run_printer().text(text, sep);
}

void print_integer(int64_t value, Sep sep) { run_printer().integer(value, sep); }

void print_number(double value, Sep sep) { run_printer().number(value, sep); }

void print_tab(int n) { run_printer().tab(n); }

void flush_output() { run_printer().flush(); }

Text character_text(int code) {
  if (code < 0 || code > 255) raise_run_error(kErrorIllegalFunctionCall);
  const char byte = static_cast<char>(code);
  // The explicit length keeps code 0 a one-byte text; read as a C string, it would be empty.
  return make_text(std::string_view(&byte, 1));
}

}  // namespace vf
