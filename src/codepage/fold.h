// Unicode's simple case folds (CaseFolding.txt, statuses C and S).
#pragma once

namespace vf {

// Unicode's simple case fold of a character (itself when it has none).
char32_t simple_fold(char32_t character);

}  // namespace vf
