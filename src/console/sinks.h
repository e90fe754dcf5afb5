// Where redirected-mode bytes and terminal control sequences are written.
#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"

namespace vf {

// Standard output in redirected mode: one write per call, its outcome not
// examined (a full disk or a reader gone loses the bytes, and the run goes on).
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;

 private:
  int fd_;
};

// A terminal: the bytes of a line in one write, the rest written again after
// a short write, so that no control sequence is ever cut; an error drops them.
class TerminalSink final : public ByteSink {
 public:
  explicit TerminalSink(int fd) : fd_(fd) {}
  void write(std::string_view bytes) override;
  int fd() const { return fd_; }

 private:
  int fd_;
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
