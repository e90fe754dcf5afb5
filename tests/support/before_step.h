// A host that runs an action once, just before the first host call of a
// given step: another program's work (a pack, a rewrite) done at the moment
// the run is about to rely on the files as it found them.
#pragma once

#include <functional>
#include <utility>

#include "runtime/runerror.h"
#include "support/forwarding_host.h"

namespace vftest {

// Before the first host call of `step`, runs `action` once.
class BeforeStep final : public vf::host::ForwardingHost {
 public:
  BeforeStep(vf::Step step, std::function<void()> action) : step_(step), action_(action) {}

 private:
  ssize_t pass(const Passing&, Make make) override {
    if (action_ && vf::current_step() == step_) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
    return make();
  }
  vf::Step step_;
  std::function<void()> action_;
};

}  // namespace vftest
