/*
 * Supplies the real clock: a steady one, so setting the system time cannot stretch or cut a lock
 * hold.
 */
#include "formats/jam/jam_files.h"

#include <thread>

namespace vf::jam {
namespace {

class SystemClock final : public Clock {
 public:
  Time now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration span) override { std::this_thread::sleep_for(span); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vf::jam
