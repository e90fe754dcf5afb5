/*
 * Builds the text of one line about a failed run or a refused configuration and returns it; the
 * printing is left to the caller. For a run-time error, run_error_diagnosis joins what was being
 * done, taken from the step's wording with its placeholder filled in, to a reason from strerror or
 * from the area's format and the words here. For a refusal, the configuration's place is put
 * before the reason. Nothing is kept between calls.
 */
#include "run/diagnosis.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "codepage/readable.h"
#include "config/entries.h"
#include "runtime/diagnostics.h"
#include "formats/formats.h"

namespace vf {
namespace {

std::string configuration_file() {
  // getcwd fails when the path does not fit the buffer or the directory is gone; the line is then
  // worded without a path.
  char cwd[4096];
  return std::string("VORNAFEL.CFG (in ") + (getcwd(cwd, sizeof cwd) ? cwd : "the current directory") +
         ")";
}

// A null area gives an empty value, so the callers need no test of their own.
Text value_of(const AreaEntry* area) { return area ? area->value : Text(); }

// The format of the area; with none known, the first.
const Format& format_for(const AreaEntry* area) {
  return format_of(area ? area->format : std::string_view());
}

std::string area_name(const AreaEntry* area) {
  return std::string(format_for(area).noun) + " " + value_of(area);
}

// The message the error left the area scan at, as its area named it; else
// the area.
std::string message_path(const RunError& error, const AreaEntry* area) {
  return error.subject.empty() ? area_name(area) : error.subject;
}

// "40000.MSG in /var/spool/fido/net"
std::string name_in_directory(const RunError& error, const AreaEntry* area) {
  const std::string path = message_path(error, area);
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  std::string directory = path.substr(0, slash);
  // For "/40000.MSG" the slash is at 0 and the cut leaves nothing, so the root is named.
  if (directory.empty()) directory = "/";
  return path.substr(slash + 1) + " in " + directory;
}

// What a step's words stand for ("{area}" and the like).
std::string named(std::string_view placeholder, const RunError& error, const AreaEntry* area) {
  if (placeholder == "{configuration}") return configuration_file();
  if (placeholder == "{area}") return area_name(area);
  if (placeholder == "{message}") return message_path(error, area);
  // Any other placeholder ends here too, so a new one needs its own test above.
  return name_in_directory(error, area);  // {found}
}

// What was being done, in the words of the step that failed.
std::string subject(const RunError& error, const AreaEntry* area) {
  const std::string_view doing = error.step.doing;
  const size_t open = doing.find('{');
  if (open == std::string_view::npos) return std::string(doing);
  // Only the first placeholder is replaced, and its '{' must have a '}' after it. In "open {area}"
  // open is 5 and close 10, so the 6 characters of "{area}" go to named().
  const size_t close = doing.find('}', open);
  return std::string(doing.substr(0, open)) +
         named(doing.substr(open, close + 1 - open), error, area) +
         std::string(doing.substr(close + 1));
}

// Why, for the errors that no host call causes, and for a refusal the file
// layer made on its own: the format's reason first.
std::string reason_in_words(const RunError& error, const AreaEntry* area) {
  const uint16_t number = error.number;
  std::string own = format_for(area).reason(number, error.step, value_of(area), error.subject);
  // An empty string means the format has nothing to say, and the general wording follows.
  if (!own.empty()) return own;
  if (number == kErrorInputPastEnd) return "only spaces follow its last entry";
  // A sharing or lock violation.
  if (number == kErrorPermissionDenied) return "it is locked by another program";
  return error_message(number);
}

bool caused_by_the_host(uint16_t number) {
  switch (number) {
    case kErrorIllegalFunctionCall:
    case kErrorOverflow:
    case kErrorTypeMismatch:
    case kErrorOutOfStringSpace:
    case kErrorInputPastEnd: return false;
    // Any number not listed counts as the host's, but strerror is used only if the error also
    // carries a nonzero errno.
    default: return true;
  }
}

std::string refusal_reason(const LoadNotes& notes) {
  switch (notes.refusal) {
    case Refusal::ByteOrderMark: return "the file begins with a byte-order mark (EF BB BF)";
    case Refusal::CrCrLf: return "lines end in CR CR LF; they must end in CR LF";
    case Refusal::AfterComma:
      return "a comma ends an entry unless the entry is in double quotes (\"NAME:Smith, John\")";
    case Refusal::Empty: return "an empty entry; every line must hold an entry";
    case Refusal::Comment: return "VORNAFEL.CFG has no comments";
    // The driver's diagnose() escapes the line again, which changes nothing: byte 0x1B is already
    // the four printable characters \x1B.
    case Refusal::Unknown: return "'" + escaped(notes.refused_entry) + "' is not " + keyword_list();
    case Refusal::UnknownCharset:
      return "'" + escaped(notes.refused_entry) + "' names no charset this program knows (" +
             charset_list() + ")";
    case Refusal::NameNotUtf8:
      return "'" + readable_utf8(notes.refused_entry) +
             "' is not UTF-8 text, as every name must be in a file with CHARSET: lines";
    case Refusal::NoEntry: return "VORNAFEL.CFG holds no entry";
    case Refusal::None: break;
  }
  return "";
}

}  // namespace

std::string configuration_refusal(const LoadNotes& notes) {
  std::string line = configuration_file();
  // A file without entries has no line to point at.
  if (notes.refusal != Refusal::NoEntry) line += " line " + std::to_string(notes.refused.line);
  return line + ": " + refusal_reason(notes);
}

std::string bare_line_feed_diagnosis() {
  return "VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF; "
         "convert it with unix2dos VORNAFEL.CFG (package dos2unix)";
}

std::string run_error_diagnosis(const RunError& error, const AreaEntry* area) {
  // Tested first, so that no step or area text is built when memory has run out.
  if (error.number == kErrorOutOfStringSpace) return "out of memory";
  const std::string why = error.error != 0 && caused_by_the_host(error.number)
                              ? std::string(std::strerror(error.error))
                              : reason_in_words(error, area);
  const std::string what = subject(error, area);
  // A step without words leaves the reason to stand alone, with no leading colon.
  return what.empty() ? why : what + ": " + why;
}

}  // namespace vf
