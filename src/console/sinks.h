// Where redirected-mode bytes and terminal control sequences are written.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace vf {

// Standard output, in both modes: the bytes of each call in one write when
// the output takes them whole, so that no line and no control sequence is
// ever cut. A real failure (a full disk, a reader gone, a device error) drops
// them and everything after them: it is told once on standard error
// ("standard output: <error>; the report is incomplete"), the run goes on,
// and it ends with status 3 (runtime/diagnostics.h).
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  // After a failure the rest of the report is dropped, but a terminal is
  // still given back if it takes it.
  void write_anyway(std::string_view bytes) override;
  // From now on nothing is written: the report cannot be, for `error`.
  void fail(int error);
  bool failed() const { return failed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  bool failed_ = false;
};

// Redirected-mode bytes kept in a string, for runs inside a test.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& into) : into_(&into) {}
  void write(std::string_view bytes) override { into_->append(bytes); }

 private:
  std::string* into_;
};

}  // namespace vf
