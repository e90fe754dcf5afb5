// A host for tests: wraps another host (the real one by default), counts every
// call, and on the calls a test names makes it fail with a chosen errno, come
// back short, or first runs a callback (to change the file system at exactly
// that point). Calls are counted from 1 since construction or reset(), once
// over all kinds and once per kind. Each rule fires once, but the persistent
// ones (fail_from, short_from): they hit every call of their kind from the
// k-th on, as a device that has failed for good does.
//
// A failed close still closes the descriptor, as Linux does.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "runtime/host.h"

namespace vf::host {

class FaultHost final : public Host {
 public:
  explicit FaultHost(Host& inner = real_host()) : inner_(inner) {}

  // The n-th call of any kind, or the n-th call of `kind`, fails with `error`.
  void fail_call(uint64_t n, int error);
  void fail_call(Call kind, uint64_t n, int error);
  // The n-th call (of any kind, or of `kind`) moves at most `bytes` bytes when
  // it is a read or a write; other calls are not affected.
  void short_call(uint64_t n, size_t bytes);
  void short_call(Call kind, uint64_t n, size_t bytes);
  // Every call of `kind` from the k-th on fails with `error`, or moves at most
  // `bytes` bytes (a read or a write).
  void fail_from(Call kind, uint64_t k, int error);
  void short_from(Call kind, uint64_t k, size_t bytes);
  // `action` runs just before the n-th call of `kind` (or of any kind).
  void before_call(uint64_t n, std::function<void()> action);
  void before_call(Call kind, uint64_t n, std::function<void()> action);

  uint64_t calls() const { return total_; }
  uint64_t calls(Call kind) const { return per_kind_[static_cast<size_t>(kind)]; }
  // The kind of every call so far, in order: trace()[k - 1] is call k.
  const std::vector<Call>& trace() const { return trace_; }

  // Counters, trace and rules back to nothing.
  void reset();

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int fstat(int fd, struct stat* st) override;
  int fstatat(int dirfd, const char* path, struct stat* st) override;
  ssize_t read(int fd, void* buffer, size_t count) override;
  ssize_t write(int fd, const void* buffer, size_t count) override;
  int close(int fd) override;
  ssize_t getdents(int fd, void* buffer, size_t size) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  int lock_test(int fd, struct flock* lock) override;
  int set_flags(int fd, int flags) override;
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override;
  int faccessat(int dirfd, const char* path, int mode, int flags) override;
  int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                unsigned flags) override;
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override;
  int ioctl(int fd, unsigned long request, void* argument) override;
  int tcgetattr(int fd, struct termios* modes) override;
  int tcsetattr(int fd, int when, const struct termios* modes) override;

 private:
  enum class Action { Fail, Short, Before };
  struct Rule {
    bool any_kind;
    Call kind;
    uint64_t n;
    Action action;
    int error = 0;
    size_t bytes = 0;
    std::function<void()> callback;
    bool persistent = false;  // every call from the n-th on
  };
  // What the rules say about the call now being made.
  struct Verdict {
    int error = 0;          // nonzero: fail with it
    size_t limit = SIZE_MAX;  // a read or write moves at most this much
  };

  Verdict next_call(Call kind);

  // Counts the call and makes it unless a rule fails it (-1, errno set). A
  // call that moves bytes is given the most it may move.
  template <class Real>
  auto unless_failed(Call kind, Real real) {
    Verdict verdict = next_call(kind);
    using Result = decltype(call_with_limit(real, verdict.limit));
    if (verdict.error) {
      errno = verdict.error;
      return Result(-1);
    }
    return call_with_limit(real, verdict.limit);
  }
  template <class Real>
  static auto call_with_limit(Real& real, size_t limit) {
    if constexpr (std::is_invocable_v<Real&, size_t>)
      return real(limit);
    else
      return real();
  }
  void add(Rule rule) { rules_.push_back(std::move(rule)); }

  Host& inner_;
  uint64_t total_ = 0;
  std::array<uint64_t, static_cast<size_t>(Call::Count_)> per_kind_{};
  std::vector<Call> trace_;
  std::vector<Rule> rules_;
};

}  // namespace vf::host
