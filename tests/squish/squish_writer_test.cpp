// The built program purging a Squish base while another process writes it
// the way the format's library does: the lock on byte 0 of .sqd taken with
// F_SETLKW and given up after 5 seconds, three holds per message (the index
// record with ofs 0 and the counts; the frame, reused first-fit from the free
// chain or appended; the frame linked into the message chain), the record
// completed at its position after the last hold, without the lock. Nothing
// written is lost, no listed message there before the run is left unless a
// line says so, the writer never times out and never finds the free chain
// broken, and the base is valid after each round.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "squish_image.h"
#include "support/harness.h"

namespace {

using sqtest::get32;
using sqtest::put32;

std::string pread_all(int fd, uint64_t at, size_t n) {
  std::string s(n, '\0');
  if (pread(fd, s.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) _exit(10);
  return s;
}

void pwrite_all(int fd, uint64_t at, const std::string& s) {
  if (pwrite(fd, s.data(), s.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(s.size()))
    _exit(11);
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  put32(s, 0, v);
  return s;
}

void on_alarm(int) {}

class Writer {
 public:
  Writer(const std::string& base) {
    sqd_ = open((base + ".sqd").c_str(), O_RDWR);
    sqi_ = open((base + ".sqi").c_str(), O_RDWR);
    if (sqd_ < 0 || sqi_ < 0) _exit(12);
  }

  // A message in three holds; exits 2 when the lock does not come within 5
  // seconds, 3 when the free chain is broken.
  void add(const std::string& sender) {
    lock();
    std::string h = pread_all(sqd_, 0, 256);
    const uint32_t position = get32(h, 4), umsgid = get32(h, 20);
    pwrite_all(sqi_, uint64_t(position) * 12, le32(0) + le32(umsgid) + le32(0x682C));
    put32(h, 4, position + 1);
    put32(h, 8, position + 1);
    put32(h, 20, umsgid + 1);
    pwrite_all(sqd_, 0, h);
    unlock();

    usleep(1000);  // a tosser works between its holds
    lock();
    const uint32_t frame = place_frame(sender, umsgid);
    unlock();

    usleep(1000);
    lock();
    h = pread_all(sqd_, 0, 256);
    const uint32_t last = get32(h, 108);
    pwrite_all(sqd_, frame + 8, le32(last));
    if (last != 0) pwrite_all(sqd_, last + 4, le32(frame));
    if (get32(h, 104) == 0) put32(h, 104, frame);
    put32(h, 108, frame);
    pwrite_all(sqd_, 0, h);
    unlock();

    usleep(1000);
    pwrite_all(sqi_, uint64_t(position) * 12, le32(frame));
  }

 private:
  // First fit from the free chain, else at end_frame; written whole, linked
  // in no chain yet.
  uint32_t place_frame(const std::string& sender, uint32_t umsgid) {
    sqtest::Frame f{sqtest::kNormal, sender, umsgid, "Written during the purge\r", 0};
    const std::string body = sqtest::xmsg(f) + f.text;
    std::string h = pread_all(sqd_, 0, 256);
    uint32_t at = 0, length = 0, prev = 0;
    for (uint32_t free = get32(h, 112); free != 0;) {
      const std::string fh = pread_all(sqd_, free, 28);
      if (get32(fh, 0) != sqtest::kId || sqtest::get16(fh, 24) != sqtest::kFree ||
          get32(fh, 8) != prev)
        _exit(3);
      if (get32(fh, 12) >= body.size()) {
        at = free;
        length = get32(fh, 12);
        const uint32_t next = get32(fh, 4);
        if (prev != 0) pwrite_all(sqd_, prev + 4, le32(next)); else put32(h, 112, next);
        if (next != 0) pwrite_all(sqd_, next + 8, le32(prev)); else put32(h, 116, prev);
        break;
      }
      prev = free;
      free = get32(fh, 4);
    }
    if (at == 0) {
      at = get32(h, 120);
      length = static_cast<uint32_t>(body.size());
      put32(h, 120, at + 28 + length);
    }
    std::string fh(28, '\0');
    put32(fh, 0, sqtest::kId);
    put32(fh, 12, length);
    put32(fh, 16, static_cast<uint32_t>(body.size()));
    pwrite_all(sqd_, at, fh + body);
    pwrite_all(sqd_, 0, h);
    return at;
  }

  void lock() { set(F_WRLCK, true); }
  void unlock() { set(F_UNLCK, false); }
  void set(short type, bool wait) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    alarm(5);
    const int r = fcntl(sqd_, wait ? F_SETLKW : F_SETLK, &l);
    alarm(0);
    if (r != 0) _exit(2);
  }

  int sqd_ = -1, sqi_ = -1;
};

pid_t start_writer(const std::string& base, int messages, uint32_t seed) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigaction(SIGALRM, &sa, nullptr);
  Writer w(base);
  for (int i = 0; i < messages; ++i) {
    w.add((i + seed) % 2 ? "Spammer" : "Writer " + std::to_string(i));
    usleep((seed * 7 + i * 13) % 3 * 500);
  }
  _exit(0);
}

uint64_t left_count(const std::string& err) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("message \\d+(?: \\(and (\\d+) more messages?\\))? left")))
    return 0;
  return 1 + (m[1].matched ? std::stoull(m[1].str()) : 0);
}

TEST(SquishWriter, PurgingWhileAWriterAddsMessagesLosesNothing) {
  int waited = 0;
  for (uint32_t round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    vftest::TempDir dir;
    sqtest::Layout s;
    std::set<uint32_t> listed, kept;
    for (uint32_t i = 1; i <= 60; ++i) {
      const bool spam = (i + round) % 3 == 0;
      s.add(spam ? "Spammer" : "Keeper " + std::to_string(i), i, i % 4 == 0 ? 50 : 0);
      (spam ? listed : kept).insert(i);
      if (i % 17 == 0) s.add_free(300 + i);
    }
    const sqtest::Image before = sqtest::write(s);
    vftest::write_file(dir / "area.sqd", before.sqd);
    vftest::write_file(dir / "area.sqi", before.sqi);
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:area\r\nNAME:spammer\r\n");

    const pid_t writer = start_writer(dir / "area", 25, round);
    usleep(round % 4 * 2000);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    int status = -1;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the writer gave up (2: the lock, 3: the free chain): " << status;

    const std::string sqd = vftest::read_file(dir / "area.sqd");
    const std::string sqi = vftest::read_file(dir / "area.sqi");
    const sqtest::Reading base = sqtest::read_base(sqd, sqi);
    EXPECT_EQ(base.problems, "");
    EXPECT_EQ(base.uid, 61u + 25u);
    // Every unlisted message, old or written, readable both ways.
    for (uint32_t id : kept) EXPECT_TRUE(base.indexed.count(id) && base.chained.count(id)) << id;
    for (uint32_t id = 61; id < 86; ++id) {
      if ((id - 61 + round) % 2 != 0) continue;
      EXPECT_TRUE(base.indexed.count(id) && base.chained.count(id)) << "written " << id;
    }
    for (uint32_t p = 0; p < base.num_msg; ++p) EXPECT_NE(get32(sqi, p * 12), 0u) << "ofs 0 left";
    EXPECT_EQ(base.indexed.size(), base.num_msg) << "records that are not one message each";
    uint64_t listed_left = 0;
    for (uint32_t id : listed) listed_left += base.indexed.count(id);
    EXPECT_EQ(listed_left, left_count(r.err)) << r.err;
    EXPECT_EQ(r.status, listed_left ? 3 : 0) << r.err;
    waited += listed_left > 0;
  }
  std::printf("%d of 20 rounds left messages that waited for the writer\n", waited);
}

}  // namespace
