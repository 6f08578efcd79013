#include "util/atomic_file.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvanta {
namespace {

using testing_support::TempHome;

std::string content_of(const std::filesystem::path& path) { return read_file(path).value(); }

std::size_t entries_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

mode_t permission_bits(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AtomicFile, CreatesThenReplacesWholeWithoutLeftovers) {
  TempHome home;
  const auto path = home.path() / "data.json";
  const mode_t old_umask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(path, "first, longer content"));
  ::umask(old_umask);
  EXPECT_EQ(permission_bits(path), 0644u) << "0666 before the umask";

  std::filesystem::permissions(path, std::filesystem::perms(0600));
  ASSERT_TRUE(write_file_atomically(path, "second"));
  EXPECT_EQ(content_of(path), "second");
  EXPECT_EQ(permission_bits(path), 0600u) << "an existing file keeps its bits";
  EXPECT_EQ(entries_in(home.path()), 1u);
}

TEST(AtomicFile, FailureKeepsTheOldFileAndReportsTheSystemText) {
  TempHome home;
  const auto blocker = home.path() / "not-a-dir";
  ASSERT_TRUE(write_file_atomically(blocker, "kept"));
  auto refused = write_file_atomically(blocker / "data.json", "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Not a directory");

  // Renaming over a directory fails after the temporary file was written: it is cleaned up.
  std::filesystem::create_directory(home.path() / "dir.json");
  EXPECT_FALSE(write_file_atomically(home.path() / "dir.json", "new").has_value());
  EXPECT_EQ(content_of(blocker), "kept");
  EXPECT_EQ(entries_in(home.path()), 2u);
}

TEST(AtomicFile, LockedWritersNeverInterleave) {
  TempHome home;
  const auto path = home.path() / "data.json";
  const std::string a(1 << 16, 'a');
  const std::string b(1 << 15, 'b');
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 20; ++i) {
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

}  // namespace
}  // namespace korvanta
