#include "support/fault_host.h"

#include <algorithm>
#include <cerrno>

namespace vf::host {

void FaultHost::fail_call(uint64_t n, int error) {
  add({true, Call::Count_, n, Action::Fail, error, 0, {}});
}
void FaultHost::fail_call(Call kind, uint64_t n, int error) {
  add({false, kind, n, Action::Fail, error, 0, {}});
}
void FaultHost::short_call(uint64_t n, size_t bytes) {
  add({true, Call::Count_, n, Action::Short, 0, bytes, {}});
}
void FaultHost::short_call(Call kind, uint64_t n, size_t bytes) {
  add({false, kind, n, Action::Short, 0, bytes, {}});
}
void FaultHost::fail_from(Call kind, uint64_t k, int error) {
  add({false, kind, k, Action::Fail, error, 0, {}, true});
}
void FaultHost::short_from(Call kind, uint64_t k, size_t bytes) {
  add({false, kind, k, Action::Short, 0, bytes, {}, true});
}
void FaultHost::before_call(uint64_t n, std::function<void()> action) {
  add({true, Call::Count_, n, Action::Before, 0, 0, std::move(action)});
}
void FaultHost::before_call(Call kind, uint64_t n, std::function<void()> action) {
  add({false, kind, n, Action::Before, 0, 0, std::move(action)});
}

void FaultHost::reset() {
  total_ = 0;
  per_kind_.fill(0);
  trace_.clear();
  rules_.clear();
}

FaultHost::Verdict FaultHost::next_call(Call kind) {
  ++total_;
  const uint64_t of_kind = ++per_kind_[static_cast<size_t>(kind)];
  trace_.push_back(kind);
  Verdict verdict;
  std::vector<std::function<void()>> callbacks;
  for (const Rule& rule : rules_) {
    const uint64_t count = rule.any_kind ? total_ : of_kind;
    const bool hit = (rule.any_kind || rule.kind == kind) &&
                     (rule.persistent ? count >= rule.n : count == rule.n);
    if (!hit) continue;
    switch (rule.action) {
      case Action::Fail: verdict.error = rule.error; break;
      case Action::Short: verdict.limit = std::min(verdict.limit, rule.bytes); break;
      case Action::Before: callbacks.push_back(rule.callback); break;
    }
  }
  // Callbacks may use the file system (not through this host); errno is theirs.
  for (auto& callback : callbacks) callback();
  return verdict;
}

int FaultHost::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return unless_failed(Call::OpenAt, [&] { return inner_.openat(dirfd, path, flags, mode); });
}
int FaultHost::fstat(int fd, struct stat* st) {
  return unless_failed(Call::Fstat, [&] { return inner_.fstat(fd, st); });
}
int FaultHost::fstatat(int dirfd, const char* path, struct stat* st) {
  return unless_failed(Call::FstatAt, [&] { return inner_.fstatat(dirfd, path, st); });
}
ssize_t FaultHost::getdents(int fd, void* buffer, size_t size) {
  return unless_failed(Call::GetDents, [&] { return inner_.getdents(fd, buffer, size); });
}
int FaultHost::unlinkat(int dirfd, const char* path, int flags) {
  return unless_failed(Call::UnlinkAt, [&] { return inner_.unlinkat(dirfd, path, flags); });
}
int FaultHost::lock_test(int fd, struct flock* lock) {
  return unless_failed(Call::LockTest, [&] { return inner_.lock_test(fd, lock); });
}
int FaultHost::set_flags(int fd, int flags) {
  return unless_failed(Call::SetFlags, [&] { return inner_.set_flags(fd, flags); });
}
int FaultHost::statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) {
  return unless_failed(Call::Statx, [&] { return inner_.statx(dirfd, path, flags, mask, out); });
}
int FaultHost::faccessat(int dirfd, const char* path, int mode, int flags) {
  return unless_failed(Call::AccessAt, [&] { return inner_.faccessat(dirfd, path, mode, flags); });
}
int FaultHost::renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                         unsigned flags) {
  return unless_failed(Call::RenameAt,
                       [&] { return inner_.renameat2(from_dirfd, from, to_dirfd, to, flags); });
}
int FaultHost::poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  return unless_failed(Call::Poll, [&] { return inner_.poll(fds, count, timeout_ms); });
}
int FaultHost::ioctl(int fd, unsigned long request, void* argument) {
  return unless_failed(Call::Ioctl, [&] { return inner_.ioctl(fd, request, argument); });
}
int FaultHost::tcgetattr(int fd, struct termios* modes) {
  return unless_failed(Call::TcGetAttr, [&] { return inner_.tcgetattr(fd, modes); });
}
int FaultHost::tcsetattr(int fd, int when, const struct termios* modes) {
  return unless_failed(Call::TcSetAttr, [&] { return inner_.tcsetattr(fd, when, modes); });
}
ssize_t FaultHost::read(int fd, void* buffer, size_t count) {
  return unless_failed(Call::Read,
                       [&](size_t limit) { return inner_.read(fd, buffer, std::min(count, limit)); });
}
ssize_t FaultHost::write(int fd, const void* buffer, size_t count) {
  return unless_failed(
      Call::Write, [&](size_t limit) { return inner_.write(fd, buffer, std::min(count, limit)); });
}
int FaultHost::close(int fd) {
  Verdict v = next_call(Call::Close);
  int result = inner_.close(fd);  // the descriptor is released even when close fails
  if (v.error) {
    errno = v.error;
    return -1;
  }
  return result;
}

}  // namespace vf::host
