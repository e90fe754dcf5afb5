// Whether the tests were built with AddressSanitizer: its runtime keeps
// descriptors and freed memory of its own, so tests of descriptor limits and
// of memory use cannot measure the program alone under it.
#pragma once

namespace vftest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace vftest
