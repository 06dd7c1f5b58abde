/*
 * Tests kv::WriteFileAtomically and kv::RemoveDeadTemporaries on real files, links, FIFOs and
 * devices inside a TempFolder, checking the target's bytes, type, mode and group after each call.
 * Names gives a sorted listing of the folder, so any temporary left behind shows up as an extra
 * entry. Some tests fork. A child with a low file-size limit stands in for a full disk, and
 * StartSaving keeps saving in a child that the parent kills with SIGKILL, after which the file
 * must still be one whole version. The cleanup tests build names of the form .TARGET.PID.N.tmp and
 * check which ones a later save or a folder sweep removes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <unistd.h>
#include <grp.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/atomic_file.h"
#include "files/program_values.h"
#include "files/user_config.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ReadFile;
using kvtest::TempFolder;
using kvtest::WriteFile;

// Sorting makes the listing independent of directory order, so a vector comparison can check that
// exactly the expected entries remain and no temporary is left.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The chmod to 0640 before the second write checks that replacing a file keeps its existing mode.
// The listing at the end shows that no temporary is left, even after writing empty content.
TEST(AtomicFile, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempFolder dir("kv_atomic_");
  const fs::path file = dir.path() / "settings.ini";
  ASSERT_EQ(kv::WriteFileAtomically(file, "first\r\n"), "");
  EXPECT_EQ(ReadFile(file), "first\r\n");

  ::chmod(file.c_str(), 0640);
  ASSERT_EQ(kv::WriteFileAtomically(file, "second"), "");
  EXPECT_EQ(ReadFile(file), "second");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(kv::WriteFileAtomically(file, ""), "");
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"settings.ini"});
}

// Links are written through: the entry must stay a link, and the file it resolves to, relative to
// the link's folder, gets the new bytes.
TEST(AtomicFile, ALinkStaysALinkAndItsTargetIsReplaced) {
  TempFolder dir("kv_atomic_");
  fs::create_directory(dir.path() / "real");
  WriteFile(dir.path() / "real" / "a.ini", "old");
  fs::create_symlink(fs::path("real") / "a.ini", dir.path() / "a.ini");
  ASSERT_EQ(kv::WriteFileAtomically(dir.path() / "a.ini", "new"), "");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "a.ini"));
  EXPECT_EQ(ReadFile(dir.path() / "real" / "a.ini"), "new");

  // A link to a file not there yet: the file is made where the link points.
  fs::create_symlink(fs::path("real") / "b.ini", dir.path() / "b.ini");
  ASSERT_EQ(kv::WriteFileAtomically(dir.path() / "b.ini", "first"), "");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "b.ini"));
  EXPECT_EQ(ReadFile(dir.path() / "real" / "b.ini"), "first");

  // A loop of links is an error, and no link in it is replaced.
  fs::create_symlink("y.ini", dir.path() / "x.ini");
  fs::create_symlink("x.ini", dir.path() / "y.ini");
  EXPECT_NE(kv::WriteFileAtomically(dir.path() / "x.ini", "z"), "");
  // Both entries still being links shows that the failed call put no regular file in place of
  // either one.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "x.ini"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "y.ini"));
}

TEST(AtomicFile, FailuresLeaveTheOldStateAndSayWhy) {
  TempFolder dir("kv_atomic_");
  // The parent folder does not exist, so no temporary can be made there; the error must still name
  // the target file.
  const std::string missing = kv::WriteFileAtomically(dir.path() / "none" / "a.ini", "x");
  EXPECT_NE(missing.find("a.ini"), std::string::npos) << missing;

  // A folder in the way of the rename.
  fs::create_directory(dir.path() / "taken");
  std::ofstream(dir.path() / "taken" / "inner") << "keep";
  EXPECT_NE(kv::WriteFileAtomically(dir.path() / "taken", "x"), "");
  EXPECT_EQ(ReadFile(dir.path() / "taken" / "inner"), "keep");
  // Only the folder is left, so the failed attempt also removed its own temporary.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"taken"});
}

// Each target is something other than a regular file, reached directly or through a link. The
// write must refuse it with a message naming the file and leave its type unchanged.
TEST(AtomicFile, RefusesToReplaceAnythingButARegularFile) {
  TempFolder dir("kv_atomic_");
  const fs::path fifo = dir.path() / "fifo.seq";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "folder.seq";
  fs::create_directory(folder);
  fs::create_symlink(fifo, dir.path() / "to_fifo.seq");
  std::vector<fs::path> targets = {fifo, folder, dir.path() / "to_fifo.seq"};
  // The /dev/null link is added only where that path exists, so the case never points at nothing.
  if (fs::exists("/dev/null")) {
    fs::create_symlink("/dev/null", dir.path() / "to_null.seq");
    targets.push_back(dir.path() / "to_null.seq");
  }
  const fs::path device = dir.path() / "device.seq";
  // Making a device node usually needs privileges; when mknod fails, the device case is dropped
  // rather than failing the test.
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(device);

  const auto before = Names(dir.path());
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    // status follows links, so a link to a FIFO records the FIFO type; this checks that the thing
    // at the end of the link is not replaced either.
    const auto type = fs::status(target).type();
    const bool link = fs::is_symlink(target);
    const std::string error = kv::WriteFileAtomically(target, "AP,W,1,\r\n");
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_NE(error.find(target.filename().string()), std::string::npos) << error;
    EXPECT_EQ(fs::status(target).type(), type);
    EXPECT_EQ(fs::is_symlink(target), link);
  }
  // An unchanged listing and an empty folder show that nothing was made beside or inside any
  // target.
  EXPECT_EQ(Names(dir.path()), before);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(AtomicFile, AFullDiskKeepsTheOldFile) {
  TempFolder dir("kv_atomic_");
  const fs::path file = dir.path() / "settings.ini";
  // 300 bytes fits under the 1000-byte limit set in the child, while the 5000-byte replacement
  // does not.
  const std::string old(300, 'o');
  ASSERT_EQ(kv::WriteFileAtomically(file, old), "");

  // The file-size limit stands in for a full disk: writes beyond it fail.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string error = kv::WriteFileAtomically(file, std::string(5000, 'n'));
    ::_exit(error.empty() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 means the writer returned a non-empty error; 1 means it claimed success for a
  // write that could not complete.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write was not reported";
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"settings.ini"});
}

// Runs `save` over and over in a child process, returning once it has begun;
// the caller kills the child. -1 when no child could be made.
pid_t StartSaving(const std::function<void()>& save) {
  // The pipe lets the parent wait until the child is running before the caller starts its kill
  // timer, so a kill cannot land before any save has begun.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const char go = 1;
    (void)!::write(ready[1], &go, 1);
    // The child never returns from here; it ends only when the caller kills it.
    for (;;) save();
  }
  ::close(ready[1]);
  char go = 0;
  // A failed fork (-1), or a child that ends before writing its byte, leaves started false, so -1
  // is returned.
  const bool started = child > 0 && ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  return started ? child : -1;
}

// Saves the configuration over and over in a child that is killed at random
// moments; the file must always be one complete version or the other.
TEST(AtomicFile, KilledWhileSavingTheConfigurationNeverTruncates) {
  TempFolder dir("kv_atomic_");
  const auto now = kv::KvDate::fromPartsOrThrow(2024, 2, 29, 8, 0, 0);
  kv::ProgramValues a;
  a.AppFolder = dir.path().string();
  a.FactoryRecordSuffix = "_A";
  kv::ProgramValues b = a;
  b.FactoryRecordSuffix = "_B";
  b.ProgramFont.Name = std::string(256 * 1024, 'f');  // a larger file widens the window
  // Both texts are rendered with the same time, so any complete save matches one of them byte for
  // byte.
  const std::string textA = kv::UserConfigText(a, now), textB = kv::UserConfigText(b, now);
  const fs::path file = kv::UserConfigPath(a);
  // The file starts as version A, so a kill before the first save in a round completes still
  // leaves a whole version.
  ASSERT_EQ(kv::WriteUserConfig(a, now), "");

  // A fixed seed gives the same sequence of kill delays, from 0 to 4 ms, on every run.
  std::mt19937 random(7351);
  std::uniform_int_distribution<int> delayMicros(0, 4000);
  for (int round = 0; round < 30; ++round) {
    bool odd = false;
    // After the fork, odd lives in the child's own memory, so the saves inside the child alternate
    // between A and B.
    const pid_t child = StartSaving([&] {
      odd = !odd;
      (void)kv::WriteUserConfig(odd ? a : b, now);
    });
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    // The file must exist after every kill, so at no point may a save remove the old file before
    // the new one takes its place.
    ASSERT_TRUE(fs::exists(file)) << "round " << round;
    const std::string text = ReadFile(file);
    ASSERT_TRUE(text == textA || text == textB) << "round " << round << ": " << text.size() << " bytes";
  }
}


// The id of a process that has ended (and been waited for).
pid_t DeadPid() {
  // The child is reaped before returning, so the id names no running process, though the system
  // may reuse it later.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A group this user may give a file other than its own primary group; -1 when none.
gid_t AnotherGroup() {
  if (::geteuid() == 0) return 1;  // any group will do
  gid_t groups[64];
  // If the user is in more than 64 groups, getgroups returns -1, the loop does not run, and the
  // result is -1.
  const int n = ::getgroups(64, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] != ::getegid()) return groups[i];
  return static_cast<gid_t>(-1);
}

TEST(AtomicFile, AReplacedFileKeepsItsGroupAndMode) {
  const gid_t group = AnotherGroup();
  if (group == static_cast<gid_t>(-1)) GTEST_SKIP() << "this user is in no second group";
  TempFolder dir("kv_atomic_");
  // 02660 includes the set-group-id bit, so special bits are checked as well as the permission
  // bits.
  for (const mode_t mode : {0660, 0640, 0604, 02660}) {
    const fs::path file = dir.path() / "KV7300_Calibration.csv";
    WriteFile(file, "old\r\n");
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_EQ(kv::WriteFileAtomically(file, "new\r\n"), "");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, group) << std::oct << mode;
    // 07777 masks off the file-type bits, keeping the permission bits plus setuid, setgid and
    // sticky.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(ReadFile(file), "new\r\n");
    fs::remove(file);
  }
}

TEST(AtomicFile, TemporariesOfEndedRunsGoAndOthersStay) {
  TempFolder dir("kv_atomic_");
  const std::string dead = std::to_string(DeadPid());
  const std::string self = std::to_string(::getpid());
  // A running program's temporary, and one another host is still writing
  // (it holds the flock, the process id means nothing here).
  const pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string live = std::to_string(sleeper);
  // Leftovers of an ended process for the target a.seq; the next write of a.seq must remove them.
  const std::vector<std::string> ended = {".a.seq." + dead + ".0.tmp", ".a.seq." + dead + ".17.tmp"};
  // A dead process's temporary for another file: the a.seq write leaves it, and the folder sweep
  // removes it.
  const std::vector<std::string> otherTarget = {".KV7300_Calibration.csv." + dead + ".3.tmp"};
  // Each name differs from a removable one in a single way: own pid, a live pid, a non-numeric
  // pid, no leading dot, no counter, or a trailing suffix. All of them must survive both sweeps.
  const std::vector<std::string> kept = {
      ".a.seq." + self + ".4.tmp", ".a.seq." + live + ".0.tmp", ".a.seq.x" + dead + ".0.tmp",
      "a.seq." + dead + ".0.tmp",  ".a.seq." + dead + ".tmp",   ".a.seq." + dead + ".0.tmp.keep"};
  // This pid has ended as well, but the descriptor below holds an exclusive flock on the file,
  // which marks it as still being written.
  const std::string remote = ".a.seq." + dead + ".9.tmp";
  for (const auto* list : {&ended, &otherTarget, &kept}) {
    for (const std::string& name : *list) WriteFile(dir.path() / name, std::string(1000, 't'));
  }
  WriteFile(dir.path() / remote, "t");
  const int held = ::open((dir.path() / remote).c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Writing a file clears its own leftovers.
  ASSERT_EQ(kv::WriteFileAtomically(dir.path() / "a.seq", "seq"), "");
  for (const std::string& name : ended) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const std::string& name : otherTarget) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  // The whole folder's at a start.
  EXPECT_EQ(kv::RemoveDeadTemporaries(dir.path()), 1);
  for (const std::string& name : otherTarget) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir.path() / remote));
  ::close(held);
  // With the lock released, the next sweep removes the remote temporary, again counting 1.
  EXPECT_EQ(kv::RemoveDeadTemporaries(dir.path()), 1);
  EXPECT_FALSE(fs::exists(dir.path() / remote));
  // A name without the leading dot is never taken for a temporary.
  EXPECT_TRUE(fs::exists(dir.path() / ("a.seq." + dead + ".0.tmp")));
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST(AtomicFile, TheTemporariesOfKilledSavesGoWithTheNextSave) {
  TempFolder dir("kv_atomic_");
  const fs::path file = dir.path() / "KV7300_Calibration.csv";
  // 8 MiB makes each save long enough for the parent to see the temporary beside the target before
  // it kills the child.
  const std::string big(8 * 1024 * 1024, 'c');
  ASSERT_EQ(kv::WriteFileAtomically(file, "old"), "");
  int killed = 0;
  // The wait below polls up to 2000 times at 0.5 ms, about one second, for a second name to appear
  // in the folder.
  for (int round = 0; round < 10; ++round) {
    const pid_t child = StartSaving([&] { (void)kv::WriteFileAtomically(file, big); });
    ASSERT_GT(child, 0);
    // Until the child is in the middle of a save.
    for (int wait = 0; wait < 2000 && Names(dir.path()).size() < 2; ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Counts the rounds that left a temporary behind; at least one is needed for the last check to
    // mean anything.
    killed += Names(dir.path()).size() > 1 ? 1 : 0;
  }
  ASSERT_GT(killed, 0) << "no save was caught in the middle";
  // The temporaries of the killed children carry pids that have ended and been reaped, so this
  // save must clear every one of them.
  ASSERT_EQ(kv::WriteFileAtomically(file, "last"), "");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"KV7300_Calibration.csv"});
  EXPECT_EQ(ReadFile(file), "last");
}

}  // namespace
