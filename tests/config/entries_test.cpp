// The entry reader and the keyword rules, on bytes in memory.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "config/entries.h"
#include "runtime/runerror.h"
#include "runtime/text.h"

namespace vf {
namespace {

using namespace std::string_literals;
using Lists = std::vector<std::string>;

// Hands out the bytes in blocks of a chosen size, and counts what it handed out.
class MemorySource final : public ByteSource {
 public:
  // The bytes are moved into the object, so the views handed out later point at its own storage
  // and stay valid while it lives, even if the caller passed a temporary.
  MemorySource(std::string bytes, size_t block_size) : bytes_(std::move(bytes)), block_(block_size) {}

  // With 5 bytes and a block size of 3, the calls give 3 bytes, then 2, then an empty view for
  // each further call.
  std::string_view next_block() override {
    std::string_view rest = std::string_view(bytes_).substr(served_);
    rest = rest.substr(0, block_);
    // Counting the bytes handed out, not block_, keeps served_ from passing the end. Beyond it,
    // the substr at the top would throw std::out_of_range.
    served_ += rest.size();
    return rest;
  }

  size_t served() const { return served_; }

 private:
  std::string bytes_;
  size_t block_;
  size_t served_ = 0;
};

// The result and the configuration are kept together because a rejected load is also checked for
// the entries it stored before it stopped.
struct Loaded {
  LoadResult result;
  Configuration config;
};

// The area list as text: a PATH: value as it stands, a JAM: value after
// "JAM ", a SQUISH: value after "SQUISH ".
Lists areas_of(const Configuration& config) {
  Lists areas;
  for (const AreaEntry& area : config.areas) {
    const char* format = area.format == "jam"      ? "JAM "
                         : area.format == "squish" ? "SQUISH "
                                                         : "";
    areas.push_back(format + area.value);
  }
  return areas;
}

Loaded load(const std::string& bytes, size_t block_size) {
  // The source is declared before the reader that draws on it, so it is destroyed after the
  // reader.
  MemorySource source(bytes, block_size);
  EntryReader reader(source);
  // Accepted is just a starting value. The next line replaces it, or throws, in which case nothing
  // is returned.
  Loaded loaded{LoadResult::Accepted, {}};
  loaded.result = load_entries(reader, loaded.config);
  return loaded;
}

// Blocks of one byte put every pair of bytes the rules look at (CR LF, LF CR,
// quote and comma) across a block boundary.
constexpr size_t kBlockSizes[] = {512, 1, 3};

TEST(ConfigEntries, ExampleFileGivesTheListsOfItsTable) {
  const std::string file =
      "PATH:D:\\MAIL\\NET\r\n"
      "  path: d:\\mail\\local\\\r\n"
      "NAME:Sender One\r\n"
      "\"NAME:Two, Sender\"\r\n"
      "NAME:Sender Three,NAME:Sender Four\r\n";
  for (size_t block : kBlockSizes) {
    SCOPED_TRACE(block);
    const Loaded loaded = load(file, block);
    EXPECT_EQ(loaded.result, LoadResult::Accepted);
    // Keyword case and leading spaces do not matter, values are folded to upper case, and the
    // trailing backslash stays on the second path.
    EXPECT_EQ(areas_of(loaded.config), (Lists{"D:\\MAIL\\NET", "D:\\MAIL\\LOCAL\\"}));
    // The comma inside the quotes belongs to the name, while the unquoted comma on the last line
    // separates two entries. Three lines therefore give four names.
    EXPECT_EQ(loaded.config.names,
              (Lists{"SENDER ONE", "TWO, SENDER", "SENDER THREE", "SENDER FOUR"}));
  }
}

struct Case {
  const char* what;
  // A std::string holds NUL bytes, which a plain C string would end at. Cases containing NUL use
  // the s suffix so that the literal's full length is kept.
  std::string file;
  LoadResult result;
  // For a rejected file, both lists hold what was stored before the offending entry.
  Lists areas;  // as areas_of gives them
  Lists names;
};

constexpr LoadResult kAccepted = LoadResult::Accepted;
constexpr LoadResult kRejected = LoadResult::Rejected;

const Case kCases[] = {
    // Files without any entry are accepted empty; the run driver refuses them.
    {"empty file", "", kAccepted, {}, {}},
    {"Ctrl-Z first", "\x1aNAME:a\r\n", kAccepted, {}, {}},

    // Line ends.
    {"CR only", "PATH:a\rNAME:b\r", kAccepted, {"A"}, {"B"}},
    {"last line without line end", "NAME:a\r\nNAME:b", kAccepted, {}, {"A", "B"}},
    {"line feeds only make one entry", "PATH:a\nNAME:b\nNAME:c\n", kAccepted,
     {"ANAME:BNAME:C"}, {}},
    {"LF CR inside an entry is dropped", "NAME:a\n\rb\r\n", kAccepted, {}, {"AB"}},
    {"extra empty line", "NAME:a\r\n\r\n", kRejected, {}, {"A"}},
    {"blank line between entries", "NAME:a\r\n\r\nNAME:b\r\n", kRejected, {}, {"A"}},

    // Commas.
    {"comma between entries", "NAME:One,NAME:Two\r\n", kAccepted, {}, {"ONE", "TWO"}},
    {"comma before a value without keyword", "NAME:One,Two\r\n", kRejected, {}, {"ONE"}},
    {"comma at line end", "NAME:One,\r\nNAME:Two\r\n", kRejected, {}, {"ONE"}},

    // Quoted entries.
    {"quoted entry holds commas", "\"NAME:Two, Sender\"\r\nNAME:x", kAccepted, {}, {"TWO, SENDER", "X"}},
    {"quoted entry holds CR and LF", "\"NAME:a\r\nb\"\r\n", kAccepted, {}, {"A\r\nB"}},
    {"quoted entry after spaces", "   \"NAME:a,b\"", kAccepted, {}, {"A,B"}},
    {"spaces and comma after closing quote", "\"NAME:a\"  ,NAME:b\r\n", kAccepted, {}, {"A", "B"}},
    {"text after closing quote is the next entry", "\"NAME:a\"b\r\n", kRejected, {}, {"A"}},
    {"quote opened but never closed", "\"NAME:a,b\r\nc", kAccepted, {}, {"A,B\r\nC"}},
    {"value inside quotes loses its spaces", "\"NAME:  a b  \"", kAccepted, {}, {"A B"}},
    {"space before keyword inside quotes", "\" NAME:a\"\r\n", kRejected, {}, {}},
    {"quote inside an entry is ordinary", "NAME:a\"b\"c\r\n", kAccepted, {}, {"A\"B\"C"}},
    // A tab is not skipped before the quote test, so the quote opens nothing
    // and the comma ends the entry; the shaping still unwraps the quote.
    {"tab before a quote", "\t\"NAME:x, y\"\r\n", kRejected, {}, {"X"}},

    // NUL and Ctrl-Z.
    {"NUL dropped", "NA\0ME:a\0b\r\n"s, kAccepted, {}, {"AB"}},
    {"NUL dropped inside quotes", "\"NAME:a\0b\"\r\n"s, kAccepted, {}, {"AB"}},
    {"entry of NULs only is empty", "NAME:a\r\n\0\0"s, kRejected, {}, {"A"}},
    {"Ctrl-Z mid-line ends entry and file", "NAME:ab\x1a" "cd\r\nNAME:e\r\n", kAccepted, {}, {"AB"}},
    {"Ctrl-Z at line start", "NAME:a\r\n\x1aNAME:b\r\n", kAccepted, {}, {"A"}},
    {"Ctrl-Z inside quotes", "\"NAME:a\x1a,b\"\r\n", kAccepted, {}, {"A"}},

    // Spaces and tabs.
    {"leading spaces and tabs", " \t NAME:a\r\n\tPATH:b\r\n", kAccepted, {"B"}, {"A"}},
    {"spaces around the value", "NAME:  Sender One   \r\n", kAccepted, {}, {"SENDER ONE"}},
    {"tab after the colon stays", "NAME:\tA\r\n", kAccepted, {}, {"\tA"}},
    {"trailing tab stays", "NAME: a \t \r\n", kAccepted, {}, {"A \t"}},
    {"tab-only tail", "NAME:a\r\n\t", kRejected, {}, {"A"}},

    // Keywords and values.
    {"empty values", "PATH:\r\nPATH:   \r\nNAME:\r\n", kAccepted, {"", ""}, {""}},
    {"lower case", "path: d:\\mail\r\nname: john\r\n", kAccepted, {"D:\\MAIL"}, {"JOHN"}},
    {"only a to z are folded", "NAME:az`{@[\xe4\xc4\x81\xff" "09\r\n", kAccepted, {},
     {"AZ`{@[\xe4\xc4\x81\xff" "09"}},
    {"space before the colon", "PATH :D:\\MAIL\r\n", kRejected, {}, {}},
    {"comment line", "NAME:a\r\n; comment\r\nNAME:b\r\n", kRejected, {}, {"A"}},
    {"entry shorter than a keyword", "NAME\r\n", kRejected, {}, {}},
    {"mixed order, duplicates kept", "NAME:a\r\nPATH:p\r\nNAME:a\r\nPATH:p\r\n", kAccepted,
     {"P", "P"}, {"A", "A"}},

    // JAM: entries stand among the PATH: ones, in file order.
    {"JAM: and PATH: in one list",
     "PATH:a\r\njam: /var/Fido/Echo  \r\nNAME:n\r\nJaM:c:\\jam\\b.jhr\r\nPATH:c\r\n", kAccepted,
     {"A", "JAM /VAR/FIDO/ECHO", "JAM C:\\JAM\\B.JHR", "C"}, {"N"}},
    {"empty JAM: values", "JAM:\r\nJAM:   \r\n", kAccepted, {"JAM ", "JAM "}, {}},
    {"quoted JAM: entry", "\"JAM:a, b\"\r\n", kAccepted, {"JAM A, B"}, {}},
    {"space before the JAM colon", "JAM :x\r\n", kRejected, {}, {}},
    {"JAM without its colon", "PATH:a\r\nJAM x\r\n", kRejected, {"A"}, {}},

    // SQUISH: entries too, by the same rules.
    {"SQUISH: among the others",
     "JAM:j\r\nsquish: /var/Fido/Squish/ru.linux  \r\nPATH:p\r\nSqUiSh:b.sqd\r\n", kAccepted,
     {"JAM J", "SQUISH /VAR/FIDO/SQUISH/RU.LINUX", "P", "SQUISH B.SQD"}, {}},
    {"empty and quoted SQUISH: values", "SQUISH:\r\n\"SQUISH:a, b\"\r\n", kAccepted,
     {"SQUISH ", "SQUISH A, B"}, {}},
    {"SQUISH without its colon", "PATH:a\r\nSQUISH x\r\n", kRejected, {"A"}, {}},
};

TEST(ConfigEntries, ByteAndKeywordRules) {
  for (const Case& c : kCases) {
    // The expected values do not depend on the block size, so a difference between sizes points to
    // state lost at a block boundary.
    for (size_t block : kBlockSizes) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      const Loaded loaded = load(c.file, block);
      EXPECT_EQ(loaded.result, c.result);
      EXPECT_EQ(areas_of(loaded.config), c.areas);
      EXPECT_EQ(loaded.config.names, c.names);
    }
  }
}

// Spaces with nothing after them raise an error instead of giving a Rejected result. A tail
// holding just a tab behaves differently: the "tab-only tail" case above is rejected without an
// exception.
TEST(ConfigEntries, OnlySpacesBeforeTheEndRaise62WhileReading) {
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"spaces only", "   "},
      {"spaces after the last line", "NAME:a\r\n  "},
      {"spaces after a comma", "NAME:a,   "},
      {"spaces before Ctrl-Z", "NAME:a\r\n \x1aNAME:b\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.file, 512);
    EntryReader reader(source);
    Configuration config;
    // The try block is written out because the number and step of the caught error are checked,
    // which EXPECT_THROW alone would not allow.
    try {
      load_entries(reader, config);
      ADD_FAILURE() << "no run-time error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, kErrorInputPastEnd);
      EXPECT_EQ(error.step, Step::ConfigRead);
    }
  }
}

TEST(ConfigEntries, NothingAfterCtrlZIsRead) {
  // Blocks of one byte make the served count show exactly how far the reader went. One block of
  // 512 would hand out all 15 bytes at once and prove nothing.
  MemorySource source("NAME:a\x1a" "ANYTHING", 1);
  EntryReader reader(source);
  Configuration config;
  EXPECT_EQ(load_entries(reader, config), LoadResult::Accepted);
  // "NAME:a" is 6 bytes and the Ctrl-Z is the seventh.
  EXPECT_EQ(source.served(), 7u);  // up to and including the Ctrl-Z
}

TEST(ConfigEntries, ListsHaveNoFixedCapacity) {
  std::string file;
  for (int i = 1; i <= 101; ++i)
    file += "PATH:p" + std::to_string(i) + "\r\nNAME:n" + std::to_string(i) + "\r\n";
  const Loaded loaded = load(file, 512);
  EXPECT_EQ(loaded.result, LoadResult::Accepted);
  // ASSERT ends the test on a wrong size, because indexing element 100 of a shorter vector below
  // would be undefined behaviour.
  ASSERT_EQ(loaded.config.areas.size(), 101u);
  ASSERT_EQ(loaded.config.names.size(), 101u);
  EXPECT_EQ(loaded.config.areas[100].value, "P101");
  EXPECT_EQ(loaded.config.names[100], "N101");
}

// Exhausted text storage is reported at the step that was making the text:
// fail each text the load makes in turn, until the load gets through.
TEST(ConfigEntries, TextStorageFailureCarriesTheStep) {
  bool failed_reading = false;
  bool failed_storing = false;
  // The first pass without an exception ends the loop. The bound of 100 keeps it finite if every
  // pass should fail.
  for (uint64_t n = 1; n < 100; ++n) {
    MemorySource source("NAME:a\r\nPATH:b\r\n", 512);
    EntryReader reader(source);
    Configuration config;
    text_storage_fail_at(n);
    bool threw = false;
    try {
      load_entries(reader, config);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // The setting is put back to 0 whether or not the load threw, so that it does not reach the
    // texts made afterwards or in later tests.
    text_storage_fail_at(0);
    if (!threw) break;
    SCOPED_TRACE(n);
    // std::bad_alloc carries no step, so the step is taken from the runtime's current one, before
    // another load can change it.
    const Step step = current_step();
    EXPECT_TRUE(step == Step::ConfigRead || step == Step::ConfigStore);
    failed_reading |= step == Step::ConfigRead;
    failed_storing |= step == Step::ConfigStore;
  }
  // Without these two checks the test would pass even if no failure had been raised at all.
  EXPECT_TRUE(failed_reading);
  EXPECT_TRUE(failed_storing);
}

}  // namespace
}  // namespace vf

namespace vf {
namespace {

// Each area takes the charset of the last CHARSET: line before it; the
// names are checked to be UTF-8 only once the file is read, and only with
// a CHARSET: line in it: the first bad one is named, with its line.
TEST(ConfigEntries, CharsetLinesApplyToTheAreasAfterThem) {
  MemorySource source(
      "PATH:A\r\nnAME:\xD0\r\ncharset: koi8-r \r\nJAM:B\r\nNAME:\xFF\r\nCHARSET:+7_FIDO\r\n"
      "PATH:C\r\nCHARSET:UTF-8\r\nPATH:D\r\n",
      3);
  EntryReader reader(source);
  Configuration config;
  LoadNotes notes;
  EXPECT_EQ(load_entries(reader, config, &notes), LoadResult::Rejected);
  EXPECT_EQ(notes.refusal, Refusal::NameNotUtf8);
  EXPECT_EQ(notes.refused.line, 2u);
  EXPECT_EQ(notes.refused_entry, "nAME:\xD0");
  EXPECT_EQ(areas_of(config), (Lists{"A", "JAM B", "C", "D"}));
  const std::vector<std::optional<Charset>> charsets = {std::nullopt, Charset::Koi8R,
                                                        Charset::Cp866, Charset::Utf8};
  for (size_t i = 0; i < charsets.size(); ++i) EXPECT_EQ(config.areas[i].charset, charsets[i]) << i;
  EXPECT_EQ(config.charsets, (std::vector<Charset>{Charset::Koi8R, Charset::Cp866, Charset::Utf8}));

  const Loaded plain = load("PATH:A\r\nNAME:\xD0\r\n", 512);
  EXPECT_EQ(plain.result, LoadResult::Accepted);
  EXPECT_EQ(plain.config.areas[0].charset, std::nullopt);
}

TEST(ConfigEntries, AnUnknownCharsetStopsTheReadingAtItsEntry) {
  MemorySource source("CHARSET:CP866\r\n charset:cp-866\r\nPATH:A\r\n", 512);
  EntryReader reader(source);
  Configuration config;
  LoadNotes notes;
  EXPECT_EQ(load_entries(reader, config, &notes), LoadResult::Rejected);
  EXPECT_EQ(notes.refusal, Refusal::UnknownCharset);
  EXPECT_EQ(notes.refused.line, 2u);
  EXPECT_EQ(notes.refused_entry, "charset:cp-866");
  EXPECT_TRUE(config.areas.empty());
  EXPECT_EQ(config.charsets, (std::vector<Charset>{Charset::Cp866}));
}

}  // namespace
}  // namespace vf
