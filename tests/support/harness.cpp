#include "support/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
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

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : list_dir(path)) remove_tree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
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
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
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

TempDir::~TempDir() { remove_tree(path_); }

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot make " + path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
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

Started start_vornafel(const std::string& dir, const std::vector<std::string>& args, int out_fd,
                       void (*arrange)(), const std::string& stdin_path) {
  int out_pipe[2] = {-1, -1}, err_pipe[2];
  if ((out_fd < 0 && pipe(out_pipe) != 0) || pipe(err_pipe) != 0)
    throw std::runtime_error("pipe failed");
  const int child_out = out_fd < 0 ? out_pipe[1] : out_fd;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(VORNAFEL_BINARY));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(stdin_path.c_str(), O_RDONLY);
    if (in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    // Moved above the standard numbers first, so no dup2 overwrites another.
    const int moved[3] = {fcntl(in, F_DUPFD, 10), fcntl(child_out, F_DUPFD, 10),
                          fcntl(err_pipe[1], F_DUPFD, 10)};
    for (int fd = 0; fd < 3; ++fd)
      if (moved[fd] < 0 || dup2(moved[fd], fd) != fd) _exit(127);
    close_range(3, ~0U, 0);
    if (arrange) arrange();
    execv(VORNAFEL_BINARY, argv.data());
    _exit(127);
  }
  if (out_fd < 0) close(out_pipe[1]);
  close(err_pipe[1]);
  return {pid, out_pipe[0], err_pipe[0]};
}

RunResult finish_vornafel(Started& started) {
  RunResult result;
  if (started.out < 0) started.out = open("/dev/null", O_RDONLY);  // nothing to read there
  drain(started.out, started.err, result.out, result.err);
  started.out = started.err = -1;
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_vornafel(const std::string& dir, const std::vector<std::string>& args,
                       const std::string& stdin_path) {
  Started started = start_vornafel(dir, args, -1, nullptr, stdin_path);
  return finish_vornafel(started);
}

bool report_matches(const std::string& tail, const std::string& message, unsigned line) {
  std::regex pattern("\r\n" + message + " in line " + std::to_string(line) +
                     " of module VORNAFEL at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_match(tail, pattern);
}

}  // namespace vftest
