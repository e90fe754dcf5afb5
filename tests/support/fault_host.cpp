/*
 * Counts the calls that reach a host and, at chosen counts, makes one fail, cuts its transfer size
 * or runs a callback first. Tests queue rules; pass() asks next_call() for the verdict and then
 * makes the real call or withholds it.
 */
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
// Persistent: with k = 3 the third call of this kind and those after it fail, until reset().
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
  // Counted before matching, so numbering starts at 1 and a one-shot rule with n = 0 never hits.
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
      // Among several matching failures the later rule wins; error 0 means no failure.
      case Action::Fail: verdict.error = rule.error; break;
      case Action::Short: verdict.limit = std::min(verdict.limit, rule.bytes); break;
      // Copied and run after the loop, so a callback may call reset() without disturbing the walk
      // over the rules.
      case Action::Before: callbacks.push_back(rule.callback); break;
    }
  }
  // Callbacks may use the file system (not through this host); errno is theirs.
  for (auto& callback : callbacks) callback();
  return verdict;
}

ssize_t FaultHost::pass(const Passing& call, Make make) {
  const Verdict verdict = next_call(call.kind);
  if (call.kind == Call::Close) {
    const ssize_t result = make();  // the descriptor is released even when close fails
    if (!verdict.error) return result;
    errno = verdict.error;
    return -1;
  }
  if (verdict.error) {
    errno = verdict.error;
    return -1;
  }
  // Lowered in place, so make() must take its size from this same variable: under a limit of 10,
  // 4096 becomes 10 and 5 stays 5.
  if (call.count) *call.count = std::min(*call.count, verdict.limit);
  return make();
}

}  // namespace vf::host
