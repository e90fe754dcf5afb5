#include "run/options.h"

#include <getopt.h>

#include <string_view>
#include <vector>

namespace vf {
namespace {

// Long options get codes of their own, above every byte, so that an error
// getopt_long reports can be told apart from one of a short option.
enum Code : int {
  kHelp = 256,
  kVersion,
  kDryRun,
  kCheck,
  kDirectory,
  kLog,
};

constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"check", no_argument, nullptr, kCheck},
    {"directory", required_argument, nullptr, kDirectory},
    {"log", required_argument, nullptr, kLog},
    {nullptr, 0, nullptr, 0},
};

// ':' first: a missing value is told apart from an unknown option.
constexpr const char kShortOptions[] = ":hntC:";

Code code_of(int short_option) {
  switch (short_option) {
    case 'h': return kHelp;
    case 'n': return kDryRun;
    case 't': return kCheck;
    default: return kDirectory;
  }
}

// Help and version are answers of their own: they go with nothing else.
bool stands_alone(Code code) { return code == kHelp || code == kVersion; }

// A check purges nothing, so there is no dry run of it and no run to log.
bool check_with(Code a, Code b, Code other) {
  return (a == kCheck && b == other) || (a == other && b == kCheck);
}

bool conflict(Code a, Code b) {
  return stands_alone(a) || stands_alone(b) || check_with(a, b, kDryRun) || check_with(a, b, kLog);
}

// One option as the user wrote it ("-n", "--dry", "--directory").
struct Given {
  Code code;
  std::string spelling;
};

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string without_value(std::string_view element) { return std::string(element.substr(0, element.find('='))); }

// The long options that `element` ("--d...") could be an abbreviation of.
std::string candidates(std::string_view element) {
  const std::string_view name = std::string_view(element).substr(2, element.find('=') - 2);
  std::string list;
  for (const option* o = kLongOptions; o->name; ++o) {
    if (name.empty() || !std::string_view(o->name).starts_with(name)) continue;
    list += (list.empty() ? "--" : ", --") + std::string(o->name);
  }
  return list;
}

class Parser {
 public:
  Parser(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) args_.push_back(const_cast<char*>(argv[i]));
    args_.push_back(nullptr);
  }

  Options parse() {
    optind = 0;  // a fresh scan, whatever an earlier call left
    opterr = 0;  // the refusals are worded here
    for (;;) {
      int long_index = -1;
      const int c = getopt_long(argc(), args_.data(), kShortOptions, kLongOptions, &long_index);
      if (c == -1) break;
      if (c == '?') return refuse(unknown());
      if (c == ':') return refuse("option " + quoted(erring_spelling()) + " needs " + value_needed());
      const Code code = c >= kHelp ? static_cast<Code>(c) : code_of(c);
      if (!take({code, spelling(c, long_index)})) return options_;
    }
    for (int i = optind; i < argc(); ++i) {
      if (std::string_view(arg(i)) != "/?") return refuse("unexpected argument " + quoted(arg(i)));
      if (!take({kHelp, "/?"})) return options_;
    }
    return options_;
  }

 private:
  int argc() const { return static_cast<int>(args_.size()) - 1; }
  // Element i of the command line, getopt counting as an int does.
  const char* arg(int i) const { return args_[static_cast<size_t>(i)]; }

  // The element getopt_long has just moved past.
  std::string_view last_element() const { return arg(optind - 1); }

  // How the option just read was written; for a long option with its value
  // in the next word, the option is the word before that value.
  std::string spelling(int c, int long_index) const {
    if (long_index < 0) return std::string("-") + static_cast<char>(c);
    const bool separate_value = optarg && optarg == arg(optind - 1);
    return without_value(separate_value ? arg(optind - 2) : last_element());
  }

  // The option getopt_long refused: a short one by its letter, a long one
  // (optopt 0 or a long code) by the word it was in.
  std::string erring_spelling() const {
    if (optopt > 0 && optopt < kHelp) return std::string("-") + static_cast<char>(optopt);
    return std::string(optopt == 0 ? last_element() : without_value(last_element()));
  }

  // What the option getopt_long found without its value takes.
  static const char* value_needed() { return optopt == kLog ? "a file" : "a directory"; }

  std::string unknown() const {
    const std::string what = erring_spelling();
    if (optopt >= kHelp) return "option " + quoted(what) + " takes no value (" + quoted(last_element()) + ")";
    if (optopt == 0 && what.starts_with("--")) {
      const std::string could_be = candidates(what);
      if (could_be.find(',') != std::string::npos)
        return "ambiguous option " + quoted(what) + " (" + could_be + ")";
    }
    return "unknown option " + quoted(what);
  }

  // Records one option; false (and the refusal set) when it repeats one or
  // cannot go with one given before.
  bool take(const Given& given) {
    for (const Given& before : given_) {
      if (before.code == given.code) {
        refuse("option " + quoted(given.spelling) + " given twice");
        return false;
      }
      if (conflict(before.code, given.code)) {
        refuse("option " + quoted(given.spelling) + " cannot be combined with " +
               quoted(before.spelling));
        return false;
      }
    }
    given_.push_back(given);
    switch (given.code) {
      case kHelp: options_.action = Action::Help; break;
      case kVersion: options_.action = Action::Version; break;
      case kDryRun: options_.action = Action::DryRun; break;
      case kCheck: options_.action = Action::Check; break;
      case kDirectory: options_.directory = optarg; break;
      case kLog: options_.log = optarg; break;
    }
    return true;
  }

  Options refuse(std::string why) {
    options_ = Options{};
    options_.action = Action::Refuse;
    options_.refusal = std::move(why);
    return options_;
  }

  // getopt_long may reorder the words (options first); the strings stay as they are.
  std::vector<char*> args_;
  std::vector<Given> given_;
  Options options_;
};

}  // namespace

Options parse_options(int argc, const char* const* argv) { return Parser(argc, argv).parse(); }

const char* usage_text() {
  return "usage: vornafel [-n | -t] [-C DIR] [--log FILE]\n"
         "       vornafel -h | --help | --version\n"
         "\n"
         "Deletes, from the message areas listed in VORNAFEL.CFG in the current\n"
         "directory, every message whose sender is listed there, stored (*.MSG)\n"
         "or in a JAM or Squish base, and prints what it deleted with a total per\n"
         "area and a grand total.\n"
         "\n"
         "  -n, --dry-run          print the same report, but delete nothing\n"
         "  -t, --check            read VORNAFEL.CFG and list its entries, one line\n"
         "                         each, with where each area is and how many\n"
         "                         messages it holds; scan and delete nothing\n"
         "  -C, --directory=DIR    change to DIR first: VORNAFEL.CFG and relative\n"
         "                         area paths are taken from there\n"
         "  --log=FILE             append a time-stamped line for each event of the\n"
         "                         run to FILE (relative to DIR): start, delete (or\n"
         "                         would-delete), problem, error, end\n"
         "  -h, --help             show this text (also /?)\n"
         "  --version              show the version\n"
         "\n"
         "VORNAFEL.CFG: one PATH:directory, JAM:base, SQUISH:base or NAME:sender\n"
         "entry per line, lines ending in CR LF (or CR); no comments, no blank\n"
         "lines; a file with LF line ends reads as one entry (unix2dos converts\n"
         "it). A refused file is told on standard error with its line and the\n"
         "reason.\n"
         "A CHARSET:name line (CP437, CP850, CP852, CP866, CP1251, KOI8-R,\n"
         "LATIN-1, UTF-8) makes the areas after it compare every letter of that\n"
         "charset without case; names are then UTF-8 text.\n"
         "\n"
         "--log lines: UTF-8, the fields separated by tabs (here spaces), the\n"
         "local time first:\n"
         "  2026-12-24T04:00:01+01:00 start 1.0.0 /etc/fido run 4711\n"
         "  2026-12-24T04:00:01+01:00 delete NET\\ 17 John Smith\n"
         "  2026-12-24T04:00:01+01:00 would-delete NET\\ 17 John Smith   (with -n)\n"
         "  2026-12-24T04:00:02+01:00 problem area BAD\\: No such file or directory\n"
         "  2026-12-24T04:00:02+01:00 error 6 Overflow\n"
         "  2026-12-24T04:00:02+01:00 end 1 6\n"
         "Control bytes show as \\xHH, bytes from 0x80 on as their CP437 characters;\n"
         "under CHARSET: a sender shows as the characters of its charset.\n"
         "FILE is opened once per run: logrotate needs no copytruncate.\n"
         "\n"
         "Exit status:\n"
         "  0       the run finished without problems\n"
         "  3       the run finished, with problems told on standard error: an area\n"
         "          that cannot be searched, a JAM or Squish base that cannot be\n"
         "          read, is damaged or stays locked, LF line ends in VORNAFEL.CFG,\n"
         "          a report that cannot be written in full, a log line that cannot\n"
         "          be written, a message left undeleted\n"
         "  1       VORNAFEL.CFG was refused; no area was touched\n"
         "  5 to 76 a run-time error ended the run (the number in its report line)\n"
         "  2       nothing was done: bad arguments, DIR cannot be entered, FILE\n"
         "          cannot be opened or is not a regular file, or a closed standard\n"
         "          input, output or error cannot be opened on /dev/null\n"
         "  128+n   signal n ended the run\n"
         "When several apply, a run-time error's number comes first, then 1, then 3.\n"
         "With --check: 0 when every area can be read, 3 when one cannot or the\n"
         "file has LF line ends, 1 when it is refused, a run-time error's number.\n";
}

const char* version_text() { return "vornafel " VORNAFEL_VERSION "\n"; }

}  // namespace vf
