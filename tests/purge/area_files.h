// Message areas on disk for the purge tests: what is there, and in what order
// the directory holds it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/harness.h"

namespace vftest {

inline void collect_tree(const std::string& root, const std::string& rel,
                         std::map<std::string, std::string>& out) {
  for (const std::string& name : list_dir(root + "/" + rel)) {
    const std::string path = rel.empty() ? name : rel + "/" + name;
    const std::string full = root + "/" + path;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[path] = "<dir>";
      collect_tree(root, path, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(full.c_str(), target, sizeof target);
      out[path] = "<symlink to " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0) + ">";
    } else {
      out[path] = read_file(full) + "<mode " + std::to_string(st.st_mode & 07777) + ">";
    }
  }
}

// Everything under `root` by relative path: a file's bytes and mode,
// directories and symlinks marked as such.
inline std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  collect_tree(root, "", out);
  return out;
}

// Entry names in the order the directory holds them: the order of the scan.
inline std::vector<std::string> directory_order(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// A stored message whose body names its file, so no two files are alike.
inline void put_message(const std::string& area_dir, const std::string& name,
                        const std::string& sender_field) {
  write_file(area_dir + "/" + name, message_file(sender_field, "Message " + name + ".\r"));
}

}  // namespace vftest
