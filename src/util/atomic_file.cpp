/*
 * Implements the never-torn rewrite and its helpers. write_file_atomically creates a uniquely
 * named hidden temporary beside the target, copies the target's permission bits, writes and syncs
 * the bytes, then renames it over the target, unlinking the temporary on any failure.
 * remove_leftover_temporaries recognises those same names through temporary_prefix and
 * temporary_writer, so the naming in temporary_path_for and this parsing must stay in step.
 * read_file reads a whole file under a size cap, and lock_file hands out one process-wide mutex
 * per path spelling.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace korvanta {

namespace {

std::string system_error_text(int error) { return std::system_category().message(error); }

// Temporary files are named "." + target name + ".tmp-" + writer's pid + "-" + counter.
// Appended in place: GCC 12 at -O3 takes "." + std::string(...) for an overlapping copy (-Wrestrict).
std::string temporary_prefix(std::string_view target_name) {
  std::string prefix = ".";
  prefix.append(target_name).append(".tmp-");
  return prefix;
}

// A name no other writer uses: hidden, beside the target, with the process id and a counter.
std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  // The counter is shared by every thread, so two writes in one process never pick the same name;
  // the pid keeps processes apart.
  static std::atomic<unsigned long> counter{0};
  std::string name = temporary_prefix(path.filename().string()) + std::to_string(getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
  return path.parent_path() / name;
}

// A whole run of ASCII digits as a number, or nothing.
template <class Number>
std::optional<Number> digits_value(std::string_view text) {
  Number value{};
  // For signed types from_chars accepts a leading minus sign; requiring a digit first rejects
  // "-1", and empty text has no value.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow or trailing non-digits fail, so "12a", or a pid too large for pid_t, does not mark a
  // writer.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The writer's pid when `file_name` is a temporary file of `target_name`.
std::optional<pid_t> temporary_writer(std::string_view file_name, std::string_view target_name) {
  const std::string prefix = temporary_prefix(target_name);
  // Example: for target workspace.json, ".workspace.json.tmp-123-4" leaves "123-4" after the
  // prefix, giving pid 123 with counter 4.
  if (!file_name.starts_with(prefix)) return std::nullopt;
  file_name.remove_prefix(prefix.size());
  const std::size_t dash = file_name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto pid = digits_value<pid_t>(file_name.substr(0, dash));
  // Pid 0 is refused, and the part after the dash must also be all digits before the name counts
  // as a temporary.
  if (!pid || *pid <= 0 || !digits_value<unsigned long>(file_name.substr(dash + 1))) return std::nullopt;
  return pid;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept fewer bytes than asked; the loop resumes where it stopped and retries a
    // call interrupted by a signal.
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
  // An existing target's permission bits are copied so the rename keeps them; if stat fails (no
  // target yet), the mode from open and the umask stays.
  if (::stat(path.c_str(), &existing) == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0) {
    return fail(system_error_text(errno));
  }
  if (auto written = write_all(fd, bytes); !written) return written;
  // The bytes are synced before the rename, so the name is only moved onto content that has been
  // flushed.
  if (::fsync(fd) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_path_for(path);
  // O_EXCL refuses an existing file, so a file already at this name is never written into.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  Status filled = fill_temporary(fd, path, bytes);
  // A close error counts only when filling succeeded, so the first failure is the one reported.
  if (::close(fd) != 0 && filled) filled = fail(system_error_text(errno));
  if (filled && ::rename(temporary.c_str(), path.c_str()) != 0) filled = fail(system_error_text(errno));
  // Every failure removes the temporary; the rename is the only step that touches the target, so
  // the target is left as it was.
  if (!filled) ::unlink(temporary.c_str());
  return filled;
}

std::vector<std::string> remove_leftover_temporaries(const std::filesystem::path& dir,
                                                     std::span<const std::string_view> names,
                                                     const std::function<bool(pid_t)>& running) {
  std::vector<std::string> removed;
  std::error_code error;
  // Listing stops at the first error, and whatever was removed up to then is returned.
  for (std::filesystem::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
    const std::string file_name = entry->path().filename().string();
    std::optional<pid_t> writer;
    for (std::size_t i = 0; i < names.size() && !writer; ++i) writer = temporary_writer(file_name, names[i]);
    // The liveness check comes first, so a file whose writer still runs is neither examined nor
    // removed.
    if (!writer || running(*writer)) continue;
    std::error_code not_regular;
    // symlink_status does not follow links, so a symlink or directory with a matching name is
    // skipped.
    if (!std::filesystem::is_regular_file(entry->symlink_status(not_regular)) || not_regular) continue;
    if (::unlink(entry->path().c_str()) == 0) removed.push_back(file_name);
  }
  return removed;
}

// Signal 0 only probes the process; EPERM means it exists under another user, so it counts as
// running.
bool process_is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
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
    // content.size() never exceeds max_bytes, so the subtraction cannot wrap. With max 10, 8 bytes
    // read and 3 more arriving, 3 > 2 fails.
    if (static_cast<std::size_t>(got) > max_bytes - content.size()) {
      ::close(fd);
      return fail("larger than " + std::to_string(max_bytes) + " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path) {
  // Entries are never erased, so the mutex pointer stays valid after the registry lock is
  // released. The file mutex is locked outside that lock, so waiting on one file does not block
  // lookups for others.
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
