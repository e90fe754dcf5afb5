#include "run/diagnosis.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "codepage/readable.h"
#include "config/entries.h"
#include "runtime/diagnostics.h"
#include "dosfile/dos.h"
#include "dosfile/dosname.h"
#include "dosfile/files.h"

namespace vf {
namespace {

constexpr size_t kFoundNameSize = 12;

std::string configuration_file() {
  char cwd[4096];
  return std::string("VORNAFEL.CFG (in ") + (getcwd(cwd, sizeof cwd) ? cwd : "the current directory") +
         ")";
}

Text value_of(const AreaEntry* area) { return area ? area->value : Text(); }

bool is_jam(const AreaEntry* area) { return area && area->format == AreaFormat::Jam; }
bool is_squish(const AreaEntry* area) { return area && area->format == AreaFormat::Squish; }

// The words that name an area of its format.
const char* format_name(const AreaEntry* area) {
  if (is_jam(area)) return "JAM base ";
  if (is_squish(area)) return "Squish base ";
  return "area ";
}

// The message file the area scan is at, as the host names it; else as DOS
// does. In a JAM base, the base.
std::string message_path(const AreaEntry* area) {
  if (is_jam(area) || is_squish(area)) return format_name(area) + area->value;
  std::string path = found_host_path();
  if (!path.empty()) return path;
  Text name(kFoundNameSize, ' ');
  int16_t length = 0;
  GetFoundName(name, length);
  name.resize(static_cast<size_t>(length > 0 ? length : 0));
  return value_of(area) + name;
}

std::string area_name(const AreaEntry* area) {
  return format_name(area) + value_of(area);
}

// "40000.MSG in /var/spool/fido/net"
std::string name_in_directory(const AreaEntry* area) {
  const std::string path = message_path(area);
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path;
  std::string directory = path.substr(0, slash);
  if (directory.empty()) directory = "/";
  return path.substr(slash + 1) + " in " + directory;
}

// Whether the file's name reads as a number below zero.
bool names_a_negative_number(const AreaEntry* area) {
  const std::string path = message_path(area);
  const std::string_view name = std::string_view(path).substr(path.find_last_of("/\\") + 1);
  const size_t start = name.find_first_not_of(" \t\n");
  return start != std::string_view::npos && name[start] == '-';
}

// What was being done, by the step that failed.
std::string subject(Step step, const AreaEntry* area) {
  switch (step) {
    case Step::Start:
    case Step::ConfigOpen:
    case Step::ConfigEndTest:
    case Step::ConfigRead:
    case Step::ConfigStore:
    case Step::ConfigErrorLine:
    case Step::PathNormalise: return configuration_file();
    case Step::AreaHeading:
    case Step::FindFirst:
    case Step::FindNext:
    case Step::NoFiles:
    case Step::AreaEnd: return area_name(area);
    case Step::FoundName:
    case Step::MessageNumber: return name_in_directory(area);
    case Step::OpenMessage: return "cannot open " + message_path(area);
    case Step::ReadHeader: return "cannot read " + message_path(area);
    case Step::CloseMessage: return "cannot close " + message_path(area);
    case Step::DeleteMessage: return "cannot delete " + message_path(area);
    case Step::SenderCheck:
    case Step::DeletionLine: return message_path(area);
    case Step::JamOpen: return "cannot open " + area_name(area);
    case Step::JamRead: return "cannot read " + area_name(area);
    case Step::JamOpenForWriting: return "cannot open " + area_name(area) + " for writing";
    case Step::JamLock: return "cannot lock " + area_name(area);
    case Step::JamCheckFiles: return "cannot check the files of " + area_name(area);
    case Step::JamWrite: return "cannot write " + area_name(area);
    case Step::JamClose: return "cannot close " + area_name(area);
    case Step::SquishOpen: return "cannot open " + area_name(area);
    case Step::SquishRead: return "cannot read " + area_name(area);
    case Step::SquishOpenForWriting: return "cannot open " + area_name(area) + " for writing";
    case Step::SquishLock: return "cannot lock " + area_name(area);
    case Step::SquishCheckFiles: return "cannot check the files of " + area_name(area);
    case Step::SquishWrite: return "cannot write " + area_name(area);
    case Step::SquishClose: return "cannot close " + area_name(area);
    case Step::AreaTotal:
    case Step::GrandTotal:
    case Step::EndOfRun:
    case Step::Count_: break;
  }
  return "";
}

// Why, for the errors that no host call causes, and for a refusal the file
// layer made on its own.
std::string reason_in_words(uint16_t number, Step step, const AreaEntry* area) {
  switch (number) {
    case kErrorIllegalFunctionCall:
      if (is_squish(area)) return "a SQUISH: entry is empty";
      return is_jam(area) ? "a JAM: entry is empty" : "a PATH: entry is empty";
    case kErrorOverflow:
      return names_a_negative_number(area) ? "numbers below -32768 are not supported"
                                           : "message numbers above 32767 are not supported";
    case kErrorTypeMismatch:
      return "the % or & after the number in its name does not fit that number";
    case kErrorInputPastEnd: return "only spaces follow its last entry";
    default: break;
  }
  // A sharing or lock violation.
  if (number == kErrorPermissionDenied) return "it is locked by another program";
  if (step == Step::DeleteMessage && number == kErrorFileNotFound) {
    if (area && dos::has_wildcards(area->value)) return "a path with * or ? in it is never deleted";
    return "it is no longer the file whose header was read";
  }
  if (step == Step::DeleteMessage && number == kErrorPathFileAccess) return "it is read-only";
  return error_message(number);
}

bool caused_by_the_host(uint16_t number) {
  switch (number) {
    case kErrorIllegalFunctionCall:
    case kErrorOverflow:
    case kErrorTypeMismatch:
    case kErrorOutOfStringSpace:
    case kErrorInputPastEnd: return false;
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
  if (notes.refusal != Refusal::NoEntry) line += " line " + std::to_string(notes.refused.line);
  return line + ": " + refusal_reason(notes);
}

std::string bare_line_feed_diagnosis() {
  return "VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF; "
         "convert it with unix2dos VORNAFEL.CFG (package dos2unix)";
}

std::string run_error_diagnosis(uint16_t number, Step step, const AreaEntry* area) {
  if (number == kErrorOutOfStringSpace) return "out of memory";
  const int error = dos::last_host_error();
  const std::string why = error != 0 && caused_by_the_host(number)
                              ? std::string(std::strerror(error))
                              : reason_in_words(number, step, area);
  const std::string what = subject(step, area);
  return what.empty() ? why : what + ": " + why;
}

}  // namespace vf
