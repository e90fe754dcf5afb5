// A JAM base is one set of files, read in bounded memory and written only
// where a message would be: stale twins in another letter case, hard links
// between its files, read-only files, two index records naming one header,
// and a header that declares gigabytes of subfields. Each time the base is
// left byte for byte as it was (but for what may go), one line tells why,
// the next base is purged, and a dry run reports what the real run reports.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "purge/jam_image.h"
#include "purge/jam_write_order.h"
#include "runtime/diagnostics.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/sanitized.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::JamImage;
using vftest::no_files;
using vftest::RunResult;
using vftest::TempDir;

constexpr uint32_t kEcho = 0x01000000;
constexpr const char* kConfig = "JAM:echo\r\nJAM:GOOD\r\nNAME:John Smith\r\n";

// John Smith (1, 3), Jane Doe (2) and Sysop (4), listed but LOCKED.
JamImage small_base() {
  JamImage image(1, 10, 4);
  image.add_sender("John Smith", kEcho);
  image.add_sender("Jane Doe", kEcho);
  image.add_sender("john smith  ", kEcho);
  image.add_sender("Sysop", kEcho | vf::jam::kLocked);
  return image;
}
const std::vector<bool> kListed = {true, false, true, false};

void put_base(const std::string& stem, const JamImage& image) {
  vftest::write_file(stem + ".jhr", image.jhr);
  vftest::write_file(stem + ".jdx", image.jdx);
  vftest::write_file(stem + ".jdt", std::string(200, 't'));
  vftest::write_file(stem + ".jlr", std::string(16, 'l'));
}

uint32_t header_offset(const JamImage& image, size_t position) {
  return vftest::get32(image.jdx, position * 8 + 4);
}

std::string good_report() {
  return area_heading("GOOD") + deletion(1, "John Smith") + deletion(3, "john smith") +
         area_end() + area_total(2, "GOOD");
}

// ECHO not read at all, then GOOD purged.
std::string not_read_report() {
  return area_heading("ECHO") + no_files() + area_total(0, "ECHO") + good_report() + grand_total(2);
}

// ECHO scanned, none of its matches deleted, then GOOD purged.
std::string nothing_deleted_report() {
  return area_heading("ECHO") + area_end() + area_total(0, "ECHO") + good_report() + grand_total(2);
}

bool with_alarm() {
  alarm(60);
  return true;
}

using Runner = std::function<RunResult(const std::vector<std::string>& args)>;
using Snapshot = std::function<std::map<std::string, std::string>()>;

// A dry run, then the real run on the same files: the dry run leaves every
// file as it was, and both give one report (the dry run's under its notice),
// one set of lines and one status. Gives the real run's result.
RunResult dry_then_real(const Runner& run, const Snapshot& snapshot) {
  const auto before = snapshot();
  const RunResult dry = run({"-n"});
  EXPECT_EQ(snapshot(), before) << "the dry run wrote";
  const RunResult real = run({});
  EXPECT_EQ(dry.out, "Dry run: no message is deleted.\r\n" + real.out);
  EXPECT_EQ(dry.err, real.err);
  EXPECT_EQ(dry.status, real.status);
  return real;
}

Runner as_this_user(const TempDir& dir) {
  return [&dir](const std::vector<std::string>& args) {
    return vftest::run_vornafel(dir.path(), args, "/dev/null", with_alarm);
  };
}

Snapshot tree_of(const TempDir& dir) {
  return [&dir] { return vftest::tree(dir.path()); };
}

// The tree `before` with GOOD purged.
std::map<std::string, std::string> with_good_purged(std::map<std::string, std::string> tree) {
  const JamImage purged = vftest::purged_reference(small_base(), kListed);
  tree["good.jhr"] = purged.jhr + "<mode 420>";
  tree["good.jdx"] = purged.jdx + "<mode 420>";
  return tree;
}

// ---- one set of files -----------------------------------------------------------

// A stale file in another letter case beside the live ones, a lone one in
// place of the live .jhr, or two files of the base that are one: the base is
// not read, nothing of it is written, one line names the files.
TEST(JamIntegrityRun, ABaseThatIsNotOneSetOfFilesIsNotRead) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> arrange;
    const char* line;
  } cases[] = {
      {"ECHO.JHR beside echo.jhr",
       [](const TempDir& d) { vftest::write_file(d / "ECHO.JHR", small_base().jhr); },
       "more than one file for .JHR (ECHO.JHR, echo.jhr); the base is not read"},
      {"Echo.jdx beside echo.jdx",
       [](const TempDir& d) { vftest::write_file(d / "Echo.jdx", small_base().jdx); },
       "more than one file for .JDX (Echo.jdx, echo.jdx); the base is not read"},
      {"a lone ECHO.JHR beside echo.jdx",
       [](const TempDir& d) {
         ASSERT_EQ(rename((d / "echo.jhr").c_str(), (d / "ECHO.JHR").c_str()), 0);
       },
       "its files are named in different letter case (ECHO.JHR, echo.jdx); the base is not read"},
      {"echo.jdx a hard link of echo.jhr",
       [](const TempDir& d) {
         ASSERT_EQ(unlink((d / "echo.jdx").c_str()), 0);
         ASSERT_EQ(link((d / "echo.jhr").c_str(), (d / "echo.jdx").c_str()), 0);
       },
       "echo.jhr and echo.jdx are one file; the base is not read"},
      {"echo.jdt a hard link of echo.jhr",
       [](const TempDir& d) {
         ASSERT_EQ(unlink((d / "echo.jdt").c_str()), 0);
         ASSERT_EQ(link((d / "echo.jhr").c_str(), (d / "echo.jdt").c_str()), 0);
       },
       "echo.jhr and echo.jdt are one file; the base is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", kConfig);
    put_base(dir / "echo", small_base());
    put_base(dir / "good", small_base());
    c.arrange(dir);
    const auto before = vftest::tree(dir.path());

    const RunResult run = dry_then_real(as_this_user(dir), tree_of(dir));
    EXPECT_EQ(run.status, vf::kExitProblems);
    EXPECT_EQ(run.err, std::string("vornafel: JAM base ECHO: ") + c.line + "\n");
    EXPECT_EQ(run.out, not_read_report());
    EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before));
  }
}

// The names of the files are shown as every name on standard error is.
TEST(JamIntegrityRun, TheFilesNamedInTheLineAreEscaped) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:e\x1b" "cho\r\nNAME:John Smith\r\n");
  put_base(dir / "e\x1b" "cho", small_base());
  ASSERT_EQ(unlink((dir / "e\x1b" "cho.jdx").c_str()), 0);
  ASSERT_EQ(link((dir / "e\x1b" "cho.jhr").c_str(), (dir / "e\x1b" "cho.jdx").c_str()), 0);
  const RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", with_alarm);
  EXPECT_EQ(run.status, vf::kExitProblems);
  EXPECT_TRUE(run.err.ends_with(
      ": e\\x1Bcho.jhr and e\\x1Bcho.jdx are one file; the base is not read\n"))
      << run.err;
}

// ---- files that may not be written --------------------------------------------------

// A .jhr or .jdx whose owner's write bit is clear is never written, by root
// or by its owner: the base is scanned, no deletion reported, one line.
TEST(JamIntegrityRun, AReadOnlyFileOfTheBaseIsNeverWritten) {
  std::string why;
  const bool unprivileged = vftest::can_run_unprivileged(why);
  for (const char* file : {"echo.jhr", "echo.jdx"}) {
    for (const bool as_owner : {false, true}) {
      SCOPED_TRACE(std::string(file) + (as_owner ? ", the owner's run" : ", this user's run"));
      if (as_owner && !unprivileged) {
        std::printf("skipped the owner's run: %s\n", why.c_str());
        continue;
      }
      TempDir dir;
      vftest::write_file(dir / "VORNAFEL.CFG", kConfig);
      put_base(dir / "echo", small_base());
      put_base(dir / "good", small_base());
      ASSERT_EQ(chmod((dir / file).c_str(), 0444), 0);
      const auto before = vftest::tree(dir.path());
      const Runner owner = [&dir](const std::vector<std::string>& args) {
        return vftest::run_vornafel_unprivileged(dir.path(), args);
      };

      const RunResult run = dry_then_real(as_owner ? owner : as_this_user(dir), tree_of(dir));
      EXPECT_EQ(run.status, vf::kExitProblems);
      EXPECT_EQ(run.err, "vornafel: JAM base ECHO: cannot be opened for writing: it is read-only\n");
      EXPECT_EQ(run.out, nothing_deleted_report());
      EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before));
    }
  }
}

// ---- damage the scan finds --------------------------------------------------------

// Message 2's index record names message 1's header: message 1 goes, the
// second record is damage of message 2 and stays as it is.
TEST(JamIntegrityRun, AHeaderNamedByTwoIndexRecordsIsDamageOfTheSecond) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", kConfig);
  JamImage shared = small_base();
  vftest::put32(shared.jdx, 1 * 8 + 4, header_offset(shared, 0));
  put_base(dir / "echo", shared);
  put_base(dir / "good", small_base());
  const auto before = vftest::tree(dir.path());

  const RunResult run = dry_then_real(as_this_user(dir), tree_of(dir));
  EXPECT_EQ(run.status, vf::kExitProblems);
  EXPECT_EQ(run.err,
            "vornafel: JAM base ECHO: message 2: header already named by an earlier index record\n");
  EXPECT_EQ(run.out, area_heading("ECHO") + deletion(1, "John Smith") + deletion(3, "john smith") +
                         area_end() + area_total(2, "ECHO") + good_report() + grand_total(4));
  auto expected = with_good_purged(before);
  const JamImage purged = vftest::purged_reference(shared, kListed);
  expected["echo.jhr"] = purged.jhr + "<mode 420>";
  expected["echo.jdx"] = purged.jdx + "<mode 420>";
  EXPECT_EQ(vftest::tree(dir.path()), expected);
}

// Every kind of damage the JAM tests make by hand, of the base or of one
// message: a dry run tells what the real run tells, and writes nothing.
TEST(JamIntegrityRun, ADryRunReportsWhatTheRealRunReportsOnEveryDamagedBase) {
  using Damage = void (*)(JamImage&, uint32_t header_2);
  const struct {
    const char* what;
    Damage damage;
  } cases[] = {
      {"fixed-header signature", [](JamImage& b, uint32_t) { b.jhr[2] = 'X'; }},
      {"fixed header cut short", [](JamImage& b, uint32_t) { b.jhr.resize(1000); }},
      {"index record outside .jhr", [](JamImage& b, uint32_t) { vftest::put32(b.jdx, 12, 0x7FFFFFFF); }},
      {"index record in the fixed header", [](JamImage& b, uint32_t) { vftest::put32(b.jdx, 12, 0); }},
      {"into the middle of a header", [](JamImage& b, uint32_t h) { vftest::put32(b.jdx, 12, h + 20); }},
      {"header without signature", [](JamImage& b, uint32_t h) { b.jhr[h + 1] = 'a'; }},
      {"subfield past its header", [](JamImage& b, uint32_t h) { vftest::put32(b.jhr, h + 76 + 4, 400); }},
      {"datlen at its maximum", [](JamImage& b, uint32_t h) { vftest::put32(b.jhr, h + 76 + 4, 0xFFFFFFFF); }},
      {"subfieldlen past the file", [](JamImage& b, uint32_t h) { vftest::put32(b.jhr, h + 8, 0x10000000); }},
      {"subfieldlen above 1 MiB", [](JamImage& b, uint32_t h) {
         vftest::put32(b.jhr, h + 8, (1 << 20) + 1);
         b.jhr.resize(b.jhr.size() + (1 << 20));
       }},
      {"a header named twice", [](JamImage& b, uint32_t) { vftest::put32(b.jdx, 12, header_offset(b, 0)); }},
      {"two damaged messages", [](JamImage& b, uint32_t h) {
         b.jhr[h] = 'X';
         vftest::put32(b.jdx, 2 * 8 + 4, 3);
       }},
      {"message 1 damaged", [](JamImage& b, uint32_t) { b.jhr[header_offset(b, 0) + 1] = 'X'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", kConfig);
    JamImage bad = small_base();
    c.damage(bad, header_offset(bad, 1));
    put_base(dir / "echo", bad);
    put_base(dir / "good", small_base());
    const RunResult run = dry_then_real(as_this_user(dir), tree_of(dir));
    EXPECT_EQ(run.status, vf::kExitProblems);
    EXPECT_TRUE(run.err.starts_with("vornafel: JAM base ECHO: ")) << run.err;
    EXPECT_NE(run.out.find(good_report()), std::string::npos) << run.out;
  }
}

// ---- a header that declares more than it can hold -------------------------------------

// The bytes of `path` from 0 up to `count`, and its size.
std::string head_of(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot be opened>";
  const ssize_t got = pread(fd, bytes.data(), count, 0);
  struct stat st {};
  fstat(fd, &st);
  close(fd);
  bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return bytes + "<size " + std::to_string(st.st_size) + ">";
}

// Message 2 of a sparse .jhr declares 3.5 GB of subfields, all within the
// file: it is damage of that message. Under a 200 MB address space (not
// under the sanitizers, which reserve more) the other messages of the base
// and the next base are purged, without error 14.
TEST(JamIntegrityRun, AHeaderDeclaringGigabytesIsDamageReadInBoundedMemory) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", kConfig);
  JamImage huge = small_base();
  const uint32_t second = header_offset(huge, 1);
  constexpr uint32_t kDeclared = 3'500'000'000u;
  vftest::put32(huge.jhr, second + 8, kDeclared);
  put_base(dir / "echo", huge);
  put_base(dir / "good", small_base());
  const off_t sparse_size = off_t{second} + 76 + kDeclared;
  ASSERT_EQ(truncate((dir / "echo.jhr").c_str(), sparse_size), 0);
  const auto snapshot = [&] {
    return std::map<std::string, std::string>{
        {"echo.jhr", head_of(dir / "echo.jhr", huge.jhr.size())},
        {"echo.jdx", vftest::read_file(dir / "echo.jdx")},
        {"good.jhr", vftest::read_file(dir / "good.jhr")},
        {"good.jdx", vftest::read_file(dir / "good.jdx")}};
  };
  const Runner limited = [&dir](const std::vector<std::string>& args) {
    return vftest::run_vornafel(dir.path(), args, "/dev/null", [] {
      const rlimit as{200'000 * 1024, 200'000 * 1024};
      return with_alarm() && (vftest::kSanitized || setrlimit(RLIMIT_AS, &as) == 0);
    });
  };

  const auto began = std::chrono::steady_clock::now();
  const RunResult run = dry_then_real(limited, snapshot);
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began);
  std::printf("a dry run and a real run over a 3.5 GB header: %.2f s\n", took.count());
  EXPECT_EQ(run.status, vf::kExitProblems) << run.out;
  EXPECT_EQ(run.err, "vornafel: JAM base ECHO: message 2: subfields longer than 1 MiB\n");
  EXPECT_EQ(run.out, area_heading("ECHO") + deletion(1, "John Smith") + deletion(3, "john smith") +
                         area_end() + area_total(2, "ECHO") + good_report() + grand_total(4));
  const JamImage purged = vftest::purged_reference(huge, kListed);
  EXPECT_EQ(head_of(dir / "echo.jhr", huge.jhr.size()),
            purged.jhr + "<size " + std::to_string(sparse_size) + ">");
  EXPECT_EQ(vftest::read_file(dir / "echo.jdx"), purged.jdx);
  EXPECT_EQ(vftest::read_file(dir / "good.jhr"), vftest::purged_reference(small_base(), kListed).jhr);
}

}  // namespace
