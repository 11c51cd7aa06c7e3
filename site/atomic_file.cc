/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target.
 * WriteFileAtomically first resolves a symbolic link, then sets permissions, writes, flushes,
 * closes and renames, each step depending on the ones before. The first errno is kept and turned
 * into a result code, and the temporary file is removed on failure.
 */
#include "site/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace site {
namespace {

// "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the bytes really go: the target of a symbolic link, else |path|.
std::string ResolvedTarget(const std::string& path) {
  struct stat link_info;
  // lstat examines the link itself, where stat would already have followed it. A path that does
  // not exist yet is returned unchanged.
  if (lstat(path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return path;
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : path;
}

SiteFileCode CodeForWriteError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return SiteFileCode::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return SiteFileCode::kFolderNotWritable;
    default:
      return SiteFileCode::kWriteFailed;
  }
}

// New files get the permissions the user's umask gives; replaced files keep
// their own.
mode_t ModeFor(const std::string& path) {
  struct stat info;
  // Keeps the permission bits and drops the file type that st_mode also holds.
  if (stat(path.c_str(), &info) == 0) return info.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Returns 0 or an errno value. A short write continues from where it stopped, and an interrupted
// one is retried. A write of zero bytes is reported as ENOSPC, since repeating it might never make
// progress.
int WriteAll(int fd, std::string_view bytes, const WriteCall& write_call) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write_call(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ENOSPC : errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Flushes the folder so that the rename is on the disk too. A file system
// that cannot flush folders has already done what it can.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

WriteCall SystemWrite() {
  return [](int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); };
}

SiteFileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                   const WriteCall& write_call) {
  const std::string target = ResolvedTarget(path);
  const std::string folder = FolderOf(target);
  // Same folder as the target, because rename cannot cross file systems. mkostemp replaces the six
  // X characters in place, so temp then holds the real name.
  std::string temp = folder + "/." + NameOf(target) + ".saving-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return FailureFromErrno(CodeForWriteError(errno), path, errno);
  // mkostemp creates the file with mode 0600, so the intended permissions have to be set
  // explicitly.
  int error = fchmod(fd, ModeFor(target)) == 0 ? 0 : errno;
  if (!error) error = WriteAll(fd, bytes, write_call);
  // Flushed before the rename, so that the target's name does not come to point at data that is
  // not on the disk yet.
  if (!error && fsync(fd) != 0) error = errno;
  // Runs even after an error so the descriptor is released, but does not replace an earlier error.
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return FailureFromErrno(CodeForWriteError(error), path, error);
  }
  SyncFolder(folder);
  return {SiteFileCode::kOk, path, ""};
}

}  // namespace site
