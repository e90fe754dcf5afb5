// Print lists of random items and separators, in console mode on a screen of
// random size and in redirected mode: the column never passes W + 1, nothing
// is shown outside the text area, a tab lands on its column, a zone step on a
// zone, a line end at column 1, and redirected output holds no NUL byte, only
// CR LF pairs for line ends and one line end per write, at its end. A text
// in a charset shows characters only, none of them a control character.
#include <cmath>
#include <string>

#include "console/printer.h"
#include "runtime/runerror.h"
#include "fuzz_input.h"

namespace {

using vffuzz::require;

constexpr int kZone = 14;

class CheckedScreen final : public vf::Screen {
 public:
  CheckedScreen(int width, int rows) : width_(width), bottom_(rows - 1) {}
  void show(int row, int column, uint8_t) override {
    require(row >= 1 && row <= bottom_, "shown on a row of the text area");
    require(column >= 1 && column <= width_, "shown in a column of the screen");
  }
  void show_character(int row, int column, char32_t character) override {
    show(row, column, 0);
    require(
        character >= 0xA0 && character <= 0x10FFFF && (character < 0xD800 || character > 0xDFFF),
        "a charset's character shown is a character, and no control character");
  }
  void scroll_text_area() override {}
  void clear_text_area() override {}
  void bell() override {}
  void flush(int row, int column) override {
    require(row >= 1 && row <= bottom_, "the cursor stays in the text area");
    require(column >= 1 && column <= width_ + 1, "the cursor column is at most W + 1");
  }

 private:
  int width_;
  int bottom_;
};

class CheckedSink final : public vf::ByteSink {
 public:
  void write(std::string_view bytes) override {
    if (direct_) {
      direct_ = false;
      return;  // the run-time error report, written as it stands
    }
    require(bytes.find('\0') == std::string_view::npos, "no NUL byte reaches the output");
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r')
        require(i + 1 < bytes.size() && bytes[i + 1] == '\n', "a CR is always followed by LF");
      if (bytes[i] == '\n') require(i > 0 && bytes[i - 1] == '\r', "an LF always follows a CR");
    }
    const size_t line_end = bytes.find("\r\n");
    require(line_end == std::string_view::npos || line_end + 2 == bytes.size(),
            "one line per write, its line end last");
  }
  void expect_direct() { direct_ = true; }

 private:
  bool direct_ = false;
};

// A single-precision value, or a whole count as the grand total holds it.
double number_from(vffuzz::Input& in) {
  if (in.byte() & 1) return static_cast<double>(in.value<uint64_t>() >> 11);  // exact in a double
  const float f = in.value<float>();
  return std::isfinite(f) ? f : 0.0;
}

void run(vffuzz::Input& in, vf::Printer& printer, int width, int rows, CheckedSink* sink) {
  const bool console = printer.console_mode();
  auto check_position = [&] {
    if (console) {
      require(printer.column() >= 1 && printer.column() <= width + 1, "column from 1 to W + 1");
      require(printer.row() >= 1 && printer.row() <= rows - 1, "row within the text area");
    }
  };
  auto after_separator = [&](vf::Sep sep) {
    check_position();
    if (sep == vf::Sep::End) require(printer.column() == 1, "a line end leaves column 1");
    if (sep == vf::Sep::Zone)
      require((printer.column() - 1) % kZone == 0, "a zone step ends on a zone");
  };
  for (int ops = 0; ops < 200 && !in.empty(); ++ops) {
    const uint8_t op = in.byte();
    const vf::Sep sep = static_cast<vf::Sep>(op % 3);
    switch (op / 3 % 5) {
      case 0: {
        const size_t length = static_cast<size_t>(in.byte() | (in.byte() & 1) << 8);
        // The upper op values give a text in a charset, drawn by its characters.
        if (op / 15 >= 9)
          printer.text_in(in.bytes(length), sep, static_cast<vf::Charset>(op / 15 % vf::kCharsets));
        else
          printer.text(in.bytes(length), sep);
        after_separator(sep);
        break;
      }
      case 1:
        printer.integer(in.value<int64_t>(), sep);
        after_separator(sep);
        break;
      case 2:
        printer.number(number_from(in), sep);
        after_separator(sep);
        break;
      case 3: {
        const int n = in.value<int16_t>();
        printer.tab(n);
        const int target = n >= 1 ? (n - 1) % printer.width() : 0;
        check_position();
        require(printer.column() == target + 1, "a tab leaves the next item at its column");
        break;
      }
      case 4: {
        const uint16_t number = in.value<uint16_t>();
        const vf::Step step = vf::run_steps()[in.byte() % vf::run_steps().size()];
        printer.flush();
        if (sink) sink->expect_direct();
        printer.direct(vf::format_report(number, step));
        check_position();
        break;
      }
    }
  }
  printer.flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input in(data, size);
  if (in.byte() & 1) {
    vf::ConsoleGeometry start;
    start.width = 1 + in.byte() % 160;
    start.rows = 2 + in.byte() % 60;
    start.row = 1 + in.byte() % start.rows;
    start.column = 1 + in.byte() % start.width;
    CheckedScreen screen(start.width, start.rows);
    vf::Printer printer(screen, start);
    run(in, printer, start.width, start.rows, nullptr);
  } else {
    CheckedSink sink;
    vf::Printer printer(sink);
    run(in, printer, vf::Printer::kPresetWidth, 0, &sink);
  }
  return 0;
}
