/*
 * Exercises write_file_atomically, lock_file and remove_leftover_temporaries on a temporary home
 * directory. Writes are checked for their final content, their permission bits and the absence of
 * stray files, both on success and after a failure. Two threads, each taking lock_file before
 * every write, must never see the other's bytes. Leftover cleanup is driven by a callback that
 * says which pids still run.
 */
#include "util/atomic_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

// value() throws if the read fails, so a missing file aborts the test instead of comparing as
// empty.
std::string content_of(const std::filesystem::path& path) { return read_file(path).value(); }

std::size_t entries_in(const std::filesystem::path& dir) {
  // Counts every entry, hidden temporaries included, which is how leftovers would show up.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

mode_t permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits.
  return info.st_mode & 07777;
}

TEST(AtomicFile, CreatesThenReplacesWholeWithoutLeftovers) {
  TempHome home;
  const auto path = home.path() / "data.json";
  // The umask is pinned so the mode of a newly created file is predictable: 0666 minus 022 gives
  // 0644.
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(path, "first, longer content"));
  ::umask(old_umask);
  EXPECT_EQ(permission_bits(path), 0644u) << "0666 before the umask";

  // The mode is narrowed to 0600 first, so the replacing write can show that it carries the old
  // bits over instead of starting from 0666.
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  ASSERT_TRUE(write_file_atomically(path, "second"));
  EXPECT_EQ(content_of(path), "second");
  EXPECT_EQ(permission_bits(path), 0600u) << "an existing file keeps its bits";
  // Only data.json remains, so no temporary survives a successful replace.
  EXPECT_EQ(entries_in(home.path()), 1u);
}

TEST(AtomicFile, FailureKeepsTheOldFileAndReportsTheSystemText) {
  TempHome home;
  const auto blocker = home.path() / "not-a-dir";
  ASSERT_TRUE(write_file_atomically(blocker, "kept"));
  // The parent of this path is a regular file, so creating anything inside it fails with ENOTDIR
  // before any temporary exists.
  auto refused = write_file_atomically(blocker / "data.json", "new");
  ASSERT_FALSE(refused.has_value());
  // The error is the system's own message text, not a code.
  EXPECT_EQ(refused.error(), "Not a directory");

  // Renaming over a directory fails after the temporary file was written: it is cleaned up.
  std::filesystem::create_directory(home.path() / "dir.json");
  EXPECT_FALSE(write_file_atomically(home.path() / "dir.json", "new").has_value());
  EXPECT_EQ(content_of(blocker), "kept");
  // Two entries remain, not-a-dir and the dir.json directory, so the temporary written before the
  // failed rename was removed.
  EXPECT_EQ(entries_in(home.path()), 2u);
}

TEST(AtomicFile, LockedWritersNeverInterleave) {
  TempHome home;
  const auto path = home.path() / "data.json";
  // The two payloads have different sizes, 65536 and 32768 bytes, so a short write over a long
  // file would also show as leftover tail bytes.
  const std::string a(1 << 16, 'a');
  const std::string b(1 << 15, 'b');
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 20; ++i) {
      // The lock is held for the rest of the iteration, covering both the write and the read-back.
      auto lock = lock_file(path);
      ASSERT_TRUE(write_file_atomically(path, bytes));
      const std::string seen = content_of(path);
      EXPECT_EQ(seen, bytes) << "nobody else writes while the lock is held";
    }
  };
  std::thread first(writer, a);
  std::thread second(writer, b);
  first.join();
  second.join();
  const std::string last = content_of(path);
  EXPECT_TRUE(last == a || last == b);
}

// Only the temporary files of the named targets go, and only when their writer no longer runs.
TEST(AtomicFile, LeftoverTemporariesOfGoneWritersAreRemovedAndNothingElse) {
  TempHome home;
  const auto dir = home.path();
  // Each name is paired with whether it should be removed. A name is removed only if it is hidden,
  // starts with one of the target names, has .tmp- followed by a nonzero decimal pid and a decimal
  // counter, nothing after that, and a writer that no longer runs.
  const std::vector<std::pair<std::string, bool>> entries = {
      {".workspace.json.tmp-4001-0", true},
      {".presets.json.tmp-4001-17", true},
      {".workspace.json.tmp-4002-3", false},       // its writer still runs
      {".notes.json.tmp-4001-0", false},           // not a target of ours
      {"workspace.json.tmp-4001-0", false},        // not hidden
      {".workspace.json.tmp-4001-0.bak", false},   // something after the counter
      {".workspace.json.tmp-4001-", false},        // no counter
      {".workspace.json.tmp--4001-0", false},      // no pid
      {".workspace.json.tmp-+4001-0", false},      // a sign is not a digit
      {".workspace.json.tmp-0-0", false},          // no process has pid 0
      {".workspace.json.tmp-99999999999-0", false},  // beyond any pid
      {".workspace.jsonXtmp-4001-0", false},
      {"workspace.json", false},
  };
  for (const auto& [name, _] : entries) std::ofstream(dir / name) << "partial";
  // A directory and a symlink carrying a well-formed leftover name must survive, because only
  // regular files are removed.
  std::filesystem::create_directory(dir / ".workspace.json.tmp-4001-9");
  std::filesystem::create_symlink(dir / "workspace.json", dir / ".workspace.json.tmp-4001-8");

  const std::string_view names[] = {"workspace.json", "presets.json"};
  std::vector<pid_t> asked;
  // The callback answers whether that pid still runs. Here only 4002 does, so
  // .workspace.json.tmp-4002-3 is kept.
  auto removed = remove_leftover_temporaries(dir, names, [&](pid_t pid) {
    asked.push_back(pid);
    return pid == 4002;
  });
  // The returned names come in no promised order, so they are sorted before comparing.
  std::ranges::sort(removed);
  EXPECT_EQ(removed, (std::vector<std::string>{".presets.json.tmp-4001-17", ".workspace.json.tmp-4001-0"}));
  for (const auto& [name, goes] : entries) EXPECT_EQ(std::filesystem::exists(dir / name), !goes) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / ".workspace.json.tmp-4001-9")) << "only regular files go";
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".workspace.json.tmp-4001-8")) << "only regular files go";
  // Names that fail the pattern are rejected without asking about their pid, so only 4001 and 4002
  // are ever passed.
  EXPECT_TRUE(std::ranges::all_of(asked, [](pid_t pid) { return pid == 4001 || pid == 4002; }));

  // A directory that does not exist gives an empty list instead of an error.
  EXPECT_EQ(remove_leftover_temporaries(dir / "missing", names, [](pid_t) { return false; }),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace korvanta
