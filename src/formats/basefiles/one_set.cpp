/*
 * Judges whether the files listed for a base make one set, and turns file-layer outcomes into an
 * errno, a raised run-time error or a plain not-found test. check_one_set first sorts the entries
 * into one slot per extension, and compares spelling and identity only when no extension has two
 * files. That order matters because a slot holds a single pointer, so a twin would overwrite the
 * other and go unseen. The slots point into the caller's entries, while a fault carries copies of
 * the names and may outlive them.
 */
#include "formats/basefiles/one_set.h"

#include <algorithm>
#include <cerrno>

#include "runtime/runerror.h"
#include "dosfile/dosname.h"

namespace vf::basefiles {
namespace {

using dos::Code;
using FilesOfBase = std::vector<const dos::StemEntry*>;

bool has_extension(const std::string& name, std::string_view extension) {
  return dos::folds_equal(std::string_view(name).substr(name.size() - extension.size()), extension);
}

// One file for each extension at most; `of` gets it.
SetFault no_twins(const std::vector<dos::StemEntry>& entries,
                  std::span<const std::string_view> extensions, FilesOfBase& of) {
  for (size_t i = 0; i < extensions.size(); ++i) {
    std::vector<std::string> names;
    for (const dos::StemEntry& e : entries) {
      if (!has_extension(e.name, extensions[i])) continue;
      names.push_back(e.name);
      of[i] = &e;
    }
    // Sorted so that the fault reads the same whatever order the directory lists the files in.
    std::sort(names.begin(), names.end());
    if (names.size() > 1) return {SetFault::kTwinFiles, std::move(names)};
  }
  return {};
}

// The base name spelt alike by every file present, and no two of them one file.
SetFault one_set(const FilesOfBase& of, size_t extension_size) {
  const dos::StemEntry* first = nullptr;
  for (const dos::StemEntry* e : of) {
    if (e == nullptr) continue;
    if (first == nullptr) {
      first = e;
      continue;
    }
    // One extension size serves every file, so the extensions must be equally long. With size 4,
    // BASE.JHR and base.jdx compare BASE with base, case included, and differ.
    const size_t stem = e->name.size() - extension_size;
    if (e->name.compare(0, stem, first->name, 0, stem) != 0)
      return {SetFault::kNamedUnalike, {first->name, e->name}};
  }
  for (size_t i = 0; i < of.size(); ++i)
    for (size_t j = i + 1; j < of.size(); ++j)
      if (of[i] && of[j] && of[i]->identity == of[j]->identity)
        return {SetFault::kOneFile, {of[i]->name, of[j]->name}};
  return {};
}

}  // namespace

int error_of(const dos::Outcome& outcome) {
  if (outcome.cause.error != 0) return outcome.cause.error;
  switch (outcome.code) {
    case Code::FileNotFound:
    case Code::PathNotFound: return ENOENT;
    case Code::AccessDenied: return EACCES;
    case Code::InvalidHandle: return EBADF;
    case Code::InvalidFunction: return ENOLCK;
    default: return EIO;
  }
}

void raise_if_out_of_resources(const dos::Outcome& outcome) {
  if (outcome == Code::TooManyOpenFiles || outcome == Code::OutOfMemory)
    raise_host_error(kErrorTooManyFiles, outcome.cause.error);
}

bool not_found(Code code) { return code == Code::FileNotFound || code == Code::PathNotFound; }

std::string last_component(const Text& path) {
  const size_t slash = path.find_last_of("/\\");
  // Without a separator the whole path is the name; otherwise mail\area/base.jhr gives base.jhr.
  return path.substr(slash == Text::npos ? 0 : slash + 1);
}

SetFault check_one_set(const std::vector<dos::StemEntry>& entries,
                       std::span<const std::string_view> extensions) {
  FilesOfBase of(extensions.size(), nullptr);
  SetFault fault = no_twins(entries, extensions, of);
  if (fault.kind == SetFault::kNone) fault = one_set(of, extensions[0].size());
  return fault;
}

}  // namespace vf::basefiles
