// What the file layer's view of a base kept in several files needs beside
// the files themselves: the reason behind a failed service as an errno, the
// refusal of running out of resources, and whether the entries a base's
// directory holds under its name make one set of files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text.h"
#include "dosfile/dos.h"

namespace vf::basefiles {

// The host's reason for a failed service; where the layer refused on its
// own, the errno that says the same.
int error_of(const dos::Outcome& outcome);

// Running out of handles, descriptors or memory is no verdict on a base:
// taking it for one would leave a listed sender's messages behind on a run
// that goes on as if nothing were wrong. Raises error 67 with its errno.
void raise_if_out_of_resources(const dos::Outcome& outcome);

bool not_found(dos::Code code);

// The last component of a path, either separator.
std::string last_component(const Text& path);

// Why the entries are no one set of files, with the names concerned.
struct SetFault {
  enum Kind : uint8_t { kNone, kTwinFiles, kNamedUnalike, kOneFile };
  Kind kind = kNone;
  std::vector<std::string> names{};
};

// Whether `entries` (dos::entries_of_stem) hold one file for each of
// `extensions` at most (kTwinFiles, the names sorted), all spelling the base
// name alike (kNamedUnalike), no two of them one file (kOneFile).
SetFault check_one_set(const std::vector<dos::StemEntry>& entries,
                       std::span<const std::string_view> extensions);

}  // namespace vf::basefiles
