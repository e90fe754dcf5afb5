// Inside the DOS layer: the private names of files being removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dosfile/snapshot.h"

namespace vf::dos::detail {

// The name a file takes between the rename and the unlink of its removal:
// not an 8.3 name, so no search lists it, and unlike any other program's.
bool is_private_name(std::string_view name);

// Tells on standard error of each private name that a listing of `dir`
// found: left by a run that ended between a rename and its unlink. They are
// never removed.
void report_private_names_left(const Dir& dir, const std::vector<std::string>& names);

}  // namespace vf::dos::detail
