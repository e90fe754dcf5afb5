// The area scan over a message area of any format: a scripted area in
// memory stands for a second format, and the report side prints its
// messages as it prints those of a *.MSG directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/printlist.h"
#include "console/session.h"
#include "purge/area.h"
#include "purge/message_area.h"
#include "purge/report.h"
#include "support/expected_lines.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::deletion;
using vftest::line;
using vftest::no_files;

// Redirected-mode output of `body`, byte for byte.
template <class Body>
std::string printed(Body body) {
  std::string out;
  vf::ConsoleSetup setup;
  setup.capture = &out;
  vf::console_start(setup);
  body();
  vf::flush_output();
  vf::console_end();
  return out;
}

struct Scripted {
  uint64_t number;
  std::string sender;
  bool opens = true;      // open_message gives it
  bool deletable = true;  // may_delete says yes
  bool goes = true;       // delete_message removes it
};

// An area whose messages are a script; it notes every call the scan makes.
class ScriptedArea final : public vf::MessageArea {
 public:
  explicit ScriptedArea(std::vector<Scripted> script) : script_(std::move(script)) {}
  std::string calls;  // "first; open 5; may_delete; ..."

  bool first() override {
    at_ = 0;
    note("first");
    return !script_.empty();
  }
  bool next() override {
    note("next");
    return ++at_ < script_.size();
  }
  bool open_message(vf::Message& message) override {
    note("open " + std::to_string(current().number));
    if (!current().opens) return false;
    open_ = true;
    message.number = current().number;
    message.sender = current().sender;
    return true;
  }
  bool may_delete() override {
    EXPECT_TRUE(open_) << "asked of a message that is not open";
    note("may_delete");
    return current().deletable;
  }
  void close_message() override {
    EXPECT_TRUE(open_) << "closed without being open";
    open_ = false;
    note("close");
  }
  bool delete_message() override {
    EXPECT_FALSE(open_) << "deleted while still open";
    note("delete");
    return current().goes;
  }

 private:
  const Scripted& current() const { return script_.at(at_); }
  void note(const std::string& call) { calls += (calls.empty() ? "" : "; ") + call; }
  std::vector<Scripted> script_;
  size_t at_ = 0;
  bool open_ = false;
};

const std::string kLongName(40, 'X');  // longer than a *.MSG sender field
const vf::SenderNames kListed(std::vector<vf::Text>{"JOHN SMITH", kLongName});

TEST(MessageAreaSeam, EachMessageIsJudgedOpenAndOnlyAMatchIsAskedAndDeleted) {
  const std::string long_field = "  " + std::string(40, 'x') + "  ";
  ScriptedArea area({
      {100000, "John Smith"},
      {7, "Jane Doe"},
      {8, "John Smith", false},              // does not open
      {9, "John Smith", true, false},        // may not be deleted
      {10, "JOHN SMITH", true, true, false}, // had to be left
      {4294967295, long_field},
  });
  vf::Tally tally;
  const std::string out = printed([&] { vf::scan_area(area, "JAM:BASE", kListed, tally); });

  EXPECT_EQ(out, area_heading("JAM:BASE") + line("Killed message # 100000 from: John Smith") +
                     line("Killed message # 4294967295 from: " + std::string(40, 'x')) +
                     area_end());
  EXPECT_EQ(tally.area_deletions, 2);
  EXPECT_EQ(tally.grand_total, 2u);
  EXPECT_EQ(area.calls,
            "first; open 100000; may_delete; close; delete; next; open 7; close; next; open 8; "
            "next; open 9; may_delete; close; next; open 10; may_delete; close; delete; next; "
            "open 4294967295; may_delete; close; delete; next");
}

TEST(MessageAreaSeam, AReportOnlyScanDeletesNothingAndAnEmptyAreaHasNoFiles) {
  ScriptedArea some({{5, "John Smith"}, {6, "Jane Doe"}});
  vf::Tally tally;
  const std::string out = printed(
      [&] { vf::scan_area(some, "A\\", kListed, tally, vf::ScanMode::ReportOnly); });
  EXPECT_EQ(out, area_heading("A\\") + deletion(5, "John Smith") + area_end());
  EXPECT_EQ(tally.area_deletions, 1);
  EXPECT_EQ(some.calls, "first; open 5; may_delete; close; next; open 6; close; next");

  ScriptedArea none({});
  const std::string empty = printed([&] { vf::scan_area(none, "B\\", kListed, tally); });
  EXPECT_EQ(empty, area_heading("B\\") + no_files());
  EXPECT_EQ(none.calls, "first");
}

// Numbers of up to five digits put "from:" at column 24; wider ones keep the
// line whole, "from:" after the number's trailing space.
TEST(Report, DeletionLinesForNumbersOfEveryWidth) {
  const struct {
    uint64_t number;
    std::string line;
  } cases[] = {
      {7, deletion(7, "Sysop")},
      {32767, deletion(32767, "Sysop")},
      {99999, line("Killed message # 99999 from: Sysop")},
      {100000, line("Killed message # 100000 from: Sysop")},
      {8589934590, line("Killed message # 8589934590 from: Sysop")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(printed([&] { vf::print_deletion_line(c.number, "Sysop"); }), c.line) << c.number;
}

}  // namespace
