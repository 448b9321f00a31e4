// Replacing a file through a temporary file in its folder.
#include "table/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "table/interrupt.h"

namespace reporow::table {

namespace {

// A new file made next to the one it replaces; removed unless it was renamed
// into place.
class TemporaryFile {
 public:
  // Makes ".NAME.reporow-XXXXXX" in `folder`; false (errno set) when it cannot.
  bool create(const std::string& folder, std::string_view name) {
    constexpr std::size_t kLongestName = 200;  // with the suffix, within NAME_MAX
    path_ = folder + "/." + std::string(name.substr(0, kLongestName)) + ".reporow-XXXXXX";
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    exists_ = fd_ >= 0;
    return exists_;
  }
  ~TemporaryFile() {
    int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    if (exists_) ::unlink(path_.c_str());
    errno = saved;
  }
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }
  bool renameTo(const std::string& target) {
    exists_ = ::rename(path_.c_str(), target.c_str()) != 0;
    return !exists_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool exists_ = false;  // at path_, under the name it was made with
};

WriteResult lastError() { return {errno}; }

// Asks the disk to keep the folder's new entry; a folder that cannot be
// flushed changes nothing for the file itself.
void flushFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

WriteResult replaceFile(const std::string& path, std::string_view bytes) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return lastError();
  std::string target = resolved.get();
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) return lastError();
  std::size_t slash = target.rfind('/');
  std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  std::string_view name = std::string_view(target).substr(slash + 1);

  SignalsHeldBack held;
  TemporaryFile file;
  if (!file.create(folder, name)) return lastError();
  if (WriteResult written = writeText(file.fd(), bytes); !written.ok()) return written;
  // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    (void)::fchown(file.fd(), old.st_uid, old.st_gid);  // allowed to root, or to a group member
  }
  if (::fchmod(file.fd(), old.st_mode & 07777) != 0) return lastError();
  if (::fsync(file.fd()) != 0) return lastError();
  if (!file.close()) return lastError();
  if (!file.renameTo(target)) return lastError();
  flushFolder(folder);
  return {};
}

}  // namespace reporow::table
