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
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/host.h"
#include "support/forwarding_host.h"

namespace vf::host {

class FaultHost final : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;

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

 private:
  // Every call: counted, then failed, cut short or made as the rules say.
  ssize_t pass(const Passing& call, Make make) override;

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

  void add(Rule rule) { rules_.push_back(std::move(rule)); }

  uint64_t total_ = 0;
  std::array<uint64_t, static_cast<size_t>(Call::Count_)> per_kind_{};
  std::vector<Call> trace_;
  std::vector<Rule> rules_;
};

}  // namespace vf::host
