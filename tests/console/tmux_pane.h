// A tmux pane of a fixed size on a private server, running the built
// vornafel through a small script, for tests of what a terminal shows.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace vftest {

// Runs a program with arguments (no shell) and returns its standard output.
inline std::string run_command(const std::vector<std::string>& argv, int* status = nullptr) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return text;
}

// Whether tmux runs here.
inline bool tmux_installed() {
  static const bool installed = [] {
    int status = -1;
    run_command({"tmux", "-V"}, &status);
    return status == 0;
  }();
  return installed;
}

// The fixture of the tests that show the program in tmux: where tmux does not
// run they are skipped, and say why.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_installed())
      GTEST_SKIP() << "tmux is not installed (apt-get install tmux): the terminal tests need it";
  }
};

struct PaneRun {
  std::string prelude;       // shell commands before the program (after the start signal)
  std::string redirections;  // appended to the program's command line
  std::string postlude;      // shell commands after it
};

class TmuxPane {
 public:
  // The program runs in `dir`, in a pane of `width` x `rows`; it waits for
  // start() so that the pane's byte log misses nothing.
  TmuxPane(const TempDir& dir, int width, int rows, const PaneRun& run)
      : dir_(dir.path()), socket_(unique_socket()) {
    write_file(dir / "run.sh", "cd '" + dir_ + "'\n" +
                                   "while [ ! -e go ]; do sleep 0.01; done\n" + run.prelude + "\n" +
                                   "'" VORNAFEL_BINARY "' " + run.redirections + "\n" +
                                   "echo $? > status.tmp; mv status.tmp status\n" + run.postlude +
                                   "\nexec sleep 600\n");
    // History long enough to keep every line of a large report.
    tmux({"start-server", ";", "set-option", "-g", "history-limit", "50000", ";", "new-session",
          "-d", "-x", std::to_string(width), "-y", std::to_string(rows), "-s", "t",
          "sh " + dir_ + "/run.sh"});
    tmux({"pipe-pane", "-t", "t", "-o", "cat > '" + dir_ + "/pane.log'"});
  }
  ~TmuxPane() { tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  void start() { write_file(dir_ + "/go", ""); }

  // The exit status of the program, once it has ended (-1 if it does not end).
  int wait_for_exit() {
    for (int i = 0; i < 1000 && !exists(dir_ + "/status"); ++i) pause();
    if (!exists(dir_ + "/status")) return -1;
    settle();
    return std::stoi(read_file(dir_ + "/status"));
  }
  bool ended() const { return exists(dir_ + "/status"); }

  // Waits until some row of the pane holds `text`.
  bool wait_for_text(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& row : screen())
        if (row.find(text) != std::string::npos) return true;
      pause();
    }
    return false;
  }

  // Waits until screen and cursor have not changed for three looks in a row.
  void settle() {
    std::string last;
    int same = 0;
    for (int i = 0; i < 300 && same < 3; ++i) {
      std::string now = tmux({"capture-pane", "-p", "-t", "t"}) + cursor_text();
      same = now == last ? same + 1 : 0;
      last = now;
      pause();
    }
  }

  // A second window beside the pane, running nothing but a wait: another
  // terminal. Returns its device path (as /dev/pts/N).
  std::string second_terminal() {
    tmux({"new-window", "-d", "-t", "t", "-n", "other", "exec sleep 600"});
    std::string tty = tmux({"display", "-p", "-t", "t:other", "#{pane_tty}"});
    tty.erase(tty.find_last_not_of("\n") + 1);
    return tty;
  }
  // What the second window shows, lines that wrapped joined again.
  std::string second_screen() { return tmux({"capture-pane", "-p", "-J", "-t", "t:other"}); }

  // The rows of the pane, trailing blanks removed.
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::istringstream in(tmux({"capture-pane", "-p", "-t", "t"}));
    for (std::string line; std::getline(in, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(line);
    }
    return rows;
  }

  // Every line the pane has shown, from the oldest in its history to its
  // last row, trailing blanks removed.
  std::vector<std::string> history() {
    std::vector<std::string> lines;
    std::istringstream in(tmux({"capture-pane", "-p", "-S", "-", "-E", "-", "-t", "t"}));
    for (std::string line; std::getline(in, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    return lines;
  }

  // Waits until the file `name` exists in the program's directory.
  bool wait_for_file(const std::string& name) {
    for (int i = 0; i < 1000 && !exists(dir_ + "/" + name); ++i) pause();
    return exists(dir_ + "/" + name);
  }

  // The cursor, 1-based: {row, column}.
  std::pair<int, int> cursor() {
    std::istringstream in(cursor_text());
    int x = -1, y = -1;
    in >> x >> y;
    return {y + 1, x + 1};
  }

  void send_keys(const std::string& keys) { tmux({"send-keys", "-t", "t", "-l", keys}); }
  void send_key_named(const std::string& key) { tmux({"send-keys", "-t", "t", key}); }

  // Every byte the pane received from the program and the shell.
  std::string received() {
    settle();
    return exists(dir_ + "/pane.log") ? read_file(dir_ + "/pane.log") : "";
  }

 private:
  static std::string unique_socket() {
    static std::atomic<int> counter{0};
    return "vornafel-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
  std::string cursor_text() { return tmux({"display", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"}); }
  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
    return run_command(args);
  }

  std::string dir_;
  std::string socket_;
};

}  // namespace vftest
