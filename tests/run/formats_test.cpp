// The registry of message-base formats: every keyword that names an area
// names a format with a row, and no two steps share a code offset.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/entries.h"
#include "formats/formats.h"
#include "runtime/runerror.h"

namespace {

// A configuration file of one block.
class OneBlock final : public vf::ByteSource {
 public:
  explicit OneBlock(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string_view next_block() override {
    const std::string_view block = served_ ? std::string_view() : std::string_view(bytes_);
    served_ = true;
    return block;
  }

 private:
  std::string bytes_;
  bool served_ = false;
};

// The keywords as the reason line lists them: "PATH:, JAM: or NAME:".
std::vector<std::string> keywords() {
  std::vector<std::string> found;
  const std::string list = vf::keyword_list();
  for (size_t at = 0; at < list.size();) {
    const size_t colon = list.find(':', at);
    found.push_back(list.substr(at, colon + 1 - at));
    at = list.find_first_not_of(", or", colon + 1);
  }
  return found;
}

TEST(Formats, EveryAreaKeywordNamesAFormatWithARow) {
  size_t areas = 0;
  for (const std::string& keyword : keywords()) {
    SCOPED_TRACE(keyword);
    OneBlock file(keyword + "X\r\n");
    vf::EntryReader reader(file);
    vf::Configuration config;
    // A keyword of no area stores none (or refuses the value "X").
    if (vf::load_entries(reader, config) != vf::LoadResult::Accepted || config.areas.empty()) continue;
    ++areas;
    bool found = false;
    for (const vf::Format* format : vf::formats()) found |= format->id == config.areas[0].format;
    EXPECT_TRUE(found) << "no row for the format id '" << config.areas[0].format << "'";
  }
  EXPECT_EQ(areas, vf::formats().size());  // and every format has its keyword
}

TEST(Formats, EveryStepHasACodeOffsetOfItsOwn) {
  std::map<uint16_t, std::string> by_offset;
  for (const vf::Step& step : vf::every_step()) {
    const auto [at, fresh] = by_offset.emplace(step.offset, step.doing);
    EXPECT_TRUE(fresh) << "offset " << step.offset << " of '" << step.doing << "' is also '"
                       << at->second << "'";
  }
}

}  // namespace
