/*
 * Builds the files and directories a test needs, runs the program in a child process and collects
 * what it prints. Every run goes through start_in, which forks, wires up the child's descriptors
 * and returns a Started with the pid and the pipes' read ends. finish_vornafel takes that Started,
 * empties the pipes and only then reaps the child, so each start needs one finish. Runs as another
 * user share one copy of the binary, which is process-wide state made on first use and removed by
 * an exit handler.
 */
#include "support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace vftest {
namespace {

// Removes `name` in `parent` with everything in it, through descriptors, so
// that no depth of directories makes a path too long to name.
void remove_tree_at(int parent, const char* name) {
  struct stat st;
  // A symbolic link is examined as itself, so the link is unlinked and its target stays. A missing
  // name ends the call quietly.
  if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  // A test may have taken the permissions off a directory; its owner needs them back to list it
  // and unlink its entries.
  fchmodat(parent, name, 0700, 0);
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (DIR* d = fd >= 0 ? fdopendir(fd) : nullptr) {
    // Names are collected before anything is removed, since deleting entries during a readdir scan
    // leaves it unspecified which ones are still returned.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != "..") names.push_back(entry);
    }
    for (const std::string& entry : names) remove_tree_at(dirfd(d), entry.c_str());
    // closedir also closes fd, so the branch below closes it only when fdopendir failed and did
    // not take it over.
    closedir(d);
  } else if (fd >= 0) {
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Reads both pipes to their end without letting either fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed write end may report POLLHUP alone, and the
      // read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

TempDir::TempDir() {
  char tmpl[] = "/tmp/vornafel-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() { remove_tree_at(AT_FDCWD, path_.c_str()); }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // Reads to end of file without asking for a size, so files in /proc work too. An empty file sets
  // failbit on `s`, but str() still gives an empty string.
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat makes a dangling symbolic link count as existing.
  return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  // A directory that cannot be opened gives the same empty list as an empty one.
  if (!d) return names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string message_file(const std::string& sender_field, const std::string& body) {
  // Longer input is cut to 36 bytes, shorter input is padded by the resize. The fields add up to
  // 36 + 36 + 72 + 20 = 164 bytes, so the last resize adds 26 zero bytes.
  std::string header = sender_field.substr(0, 36);
  header.resize(36, '\0');
  std::string to = "All";
  to.resize(36, '\0');
  std::string subject = "Test message";
  subject.resize(72, '\0');
  std::string date = "23 Dec 26  10:00:00";
  date.resize(20, '\0');
  header += to + subject + date;
  header.resize(190, '\0');  // the binary fields: all zero here
  return header + body + std::string(1, '\0');
}

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr uid_t kNobody = 65534;

// Starts `command` (the program first) in `dir`: standard input from
// `stdin_path`, standard output `out_fd` (or a pipe, when it is -1), standard
// error a pipe, no other descriptor. In the child, `in_child` runs before the
// change to `dir` (false from it ends the child with 126), `arrange` just
// before the program starts.
Started start_in(const std::string& dir, const std::vector<std::string>& command, int out_fd,
                 const std::function<bool()>& in_child, void (*arrange)(),
                 const std::string& stdin_path) {
  int out_pipe[2] = {-1, -1}, err_pipe[2];
  if ((out_fd < 0 && pipe(out_pipe) != 0) || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  const int child_out = out_fd < 0 ? out_pipe[1] : out_fd;
  std::vector<char*> argv;
  // The pointers refer to the strings in `command`, which must stay unchanged until the fork has
  // copied them.
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    if (in < 0) _exit(127);
    // Moved above the standard numbers first, so no dup2 overwrites another.
    const int moved[3] = {fcntl(in, F_DUPFD, 10), fcntl(child_out, F_DUPFD, 10),
                          fcntl(err_pipe[1], F_DUPFD, 10)};
    for (int fd = 0; fd < 3; ++fd)
      if (moved[fd] < 0 || dup2(moved[fd], fd) != fd) _exit(127);
    // The program starts with standard input, output and error open, and nothing else.
    close_range(3, ~0U, 0);
    // Runs after the descriptors are in place and before chdir, so `dir` is entered with whatever
    // identity and limits in_child has set.
    if (in_child && !in_child()) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (arrange) arrange();
    execv(argv[0], argv.data());
    // _exit skips the exit handlers inherited from the test process; running them here would
    // delete the shared binary copy.
    _exit(127);
  }
  // The parent must drop its write ends, or drain would never see the end of the pipes.
  if (out_fd < 0) close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0]};
}

std::vector<std::string> vornafel_command(const std::vector<std::string>& args,
                                          const std::string& binary = VORNAFEL_BINARY) {
  std::vector<std::string> command = {binary};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The copy binary_for_any_user makes, removed when the test process ends.
std::string g_copy_dir;
void remove_binary_copy() { remove_tree_at(AT_FDCWD, g_copy_dir.c_str()); }

void give_tree(const std::string& path, uid_t owner) {
  // lchown changes a symbolic link itself, never the file it points to.
  if (lchown(path.c_str(), owner, owner) != 0) throw std::runtime_error("cannot chown " + path);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // A directory the test made unreadable is read here as root all the same.
    for (const std::string& name : list_dir(path)) give_tree(path + "/" + name, owner);
  }
}

}  // namespace

Started start_vornafel(const std::string& dir, const std::vector<std::string>& args, int out_fd,
                       void (*arrange)(), const std::string& stdin_path) {
  return start_in(dir, vornafel_command(args), out_fd, {}, arrange, stdin_path);
}

RunResult finish_vornafel(Started& started) {
  RunResult result;
  // /dev/null is at its end at once, so drain can treat both descriptors alike.
  if (started.out < 0) started.out = open("/dev/null", O_RDONLY);  // nothing to read there
  drain(started.out, started.err, result.out, result.err);
  started.out = started.err = -1;
  int status = 0;
  // Waiting comes after draining: a child blocked on a full pipe would never exit.
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit code passes through unchanged; death by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_vornafel(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& stdin_path, const std::function<bool()>& in_child) {
  Started started = start_in(dir, vornafel_command(args), -1, in_child, nullptr, stdin_path);
  return finish_vornafel(started);
}

bool can_run_unprivileged(std::string& why) {
  if (geteuid() != 0) return true;
  if (access(kSetpriv, X_OK) == 0) return true;
  why = std::string("running as root, and ") + kSetpriv +
        " (util-linux) is not there to run the program as an unprivileged user";
  return false;
}

const std::string& binary_for_any_user() {
  static const std::string path = [] {
    char dir[] = "/tmp/vornafel-binary-XXXXXX";
    // mkdtemp creates the directory with mode 0700, which would keep other users out.
    if (!mkdtemp(dir) || chmod(dir, 0755) != 0) throw std::runtime_error("cannot make a directory");
    g_copy_dir = dir;
    // Registered before the copy is written, so a failure in the steps below still leaves nothing
    // behind.
    std::atexit(remove_binary_copy);
    const std::string copy = g_copy_dir + "/vornafel";
    write_file(copy, read_file(VORNAFEL_BINARY));
    if (chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + copy);
    return copy;
  }();
  return path;
}

RunResult run_vornafel_as(const std::string& dir, uid_t uid, gid_t gid) {
  const std::vector<std::string> command = vornafel_command({}, binary_for_any_user());
  Started started = start_in(
      dir, command, -1,
      [&] {
        // The order matters: once the uid is no longer root, the process may not change its groups
        // or gid. Any failure makes the child exit with 126.
        return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
               setresuid(uid, uid, uid) == 0;
      },
      nullptr, "/dev/null");
  return finish_vornafel(started);
}

RunResult run_vornafel_unprivileged(const std::string& dir, const std::vector<std::string>& args) {
  if (geteuid() != 0) return run_vornafel(dir, args);
  give_tree(dir, kNobody);
  // The ids here must agree with kNobody, which give_tree has just made the owner. The "--" keeps
  // the program's own arguments from being read as setpriv options.
  std::vector<std::string> command = {kSetpriv, "--reuid=65534", "--regid=65534",
                                      "--clear-groups", "--"};
  const std::vector<std::string> program = vornafel_command(args, binary_for_any_user());
  command.insert(command.end(), program.begin(), program.end());
  // setpriv executes the program in its own place, so the pid and exit status are the program's.
  Started started = start_in(dir, command, -1, {}, nullptr, "/dev/null");
  return finish_vornafel(started);
}

bool report_matches(const std::string& tail, const std::string& message, unsigned line) {
  std::regex pattern("\r\n" + message + " in line " + std::to_string(line) +
                     " of module VORNAFEL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_match(tail, pattern);
}

}  // namespace vftest
