#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <map>
#include <memory>
#include <string>

namespace korvanta {

namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

// A name no other writer uses: hidden, beside the target, with the process id and a counter.
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  static std::atomic<unsigned long> counter{0};
  std::string name = "." + path.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status fill_temporary(int fd, const std::filesystem::path& path, std::string_view bytes) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    return fail(system_error_text(errno));
  }
  if (auto written = write_all(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_path_for(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  Status filled = fill_temporary(fd, path, bytes);
  if (::close(fd) != 0 && filled) filled = fail(system_error_text(errno));
  if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = fail(system_error_text(errno));
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  std::string content;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::mutex* file_mutex = nullptr;
  {
    std::lock_guard registry(registry_mutex);
    auto& slot = mutexes[path.string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    file_mutex = slot.get();
  }
  return std::unique_lock<std::mutex>(*file_mutex);
}

}  // namespace korvanta
