#include "FileWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "ProgramDir.h"
#include "SafeFile.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Whether the entry Name of the folder Fd (Path: its path, for Failed) is a
// regular file (or a link to one). A status that cannot be read is told to
// Failed, unless the entry is simply gone: a link that leads nowhere is still
// there, and may be all that is left of a message.
bool IsRegularFile(int fd, const std::string& name, const std::string& path, const TWalkFailure& failed) {
  struct stat st;
  if (fstatat(fd, name.c_str(), &st, 0) == 0) return S_ISREG(st.st_mode);
  int err = errno;
  if ((err == ENOENT || err == ENOTDIR) && fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    err = errno;
  }
  if (failed) failed(path, err, false);
  return false;
}

// The folder opened as writers open it, so a link another user swaps in
// after the check is never listed; 0 or the reason (told to Failed).
int OpenListed(const std::string& folder, TOpenFolder& opened, const TWalkFailure& failed) {
  const int err = opened.Open(folder);
  if (err != 0 && failed) failed(folder, err, true);
  return err;
}

// The folder's descriptor for lookups: AT_FDCWD with paths for in-memory files.
int LookupFd(const TOpenFolder& opened) { return opened.Fd() < 0 ? AT_FDCWD : opened.Fd(); }
std::string LookupName(const TOpenFolder& opened, const std::string& folder, std::string_view name) {
  return opened.Fd() < 0 ? JoinPath(folder, name) : std::string(name);
}

std::vector<std::string> ListOpened(const std::string& folder, const TOpenFolder& opened,
                                    std::string_view mask, const TWalkFailure& failed) {
  std::vector<std::string> names;
  const int fd = opened.OpenReadable();
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  std::unique_ptr<DIR, int (*)(DIR*)> d(listing, closedir);
  if (!d) {
    const int err = errno;
    if (fd >= 0) close(fd);
    if (failed) failed(folder, err, true);
    return names;
  }
  for (;;) {
    // Only errno tells a failed read from the end of the folder.
    errno = 0;
    dirent* e = readdir(d.get());
    if (!e) {
      if (errno != 0 && failed) failed(folder, errno, true);
      break;
    }
    std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.' || !MatchesMask(name, mask)) continue;
    if (!IsRegularFile(LookupFd(opened), LookupName(opened, folder, name), JoinPath(folder, name), failed))
      continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  // Iterative glob with one backtrack point: linear in practice, never recursive.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string> ListFiles(std::string_view dir, std::string_view mask,
                                   const TWalkFailure& failed) {
  std::string folder = NativePath(dir);
  if (folder.empty()) folder = "./";
  TOpenFolder opened;
  if (OpenListed(folder, opened, failed) != 0) return {};
  return ListOpened(folder, opened, mask, failed);
}

TFileWalk::TFileWalk(std::string_view dir, std::string_view mask, TWalkFailure failed)
    : dir_(NativePath(dir)), failed_(std::move(failed)) {
  if (dir_.empty()) dir_ = "./";
  if (OpenListed(dir_, folder_, failed_) == 0) names_ = ListOpened(dir_, folder_, mask, failed_);
}

bool TFileWalk::Next(std::string& name) {
  while (next_ < names_.size()) {
    const std::string& candidate = names_[next_++];
    if (!IsRegularFile(LookupFd(folder_), LookupName(folder_, dir_, candidate), JoinPath(dir_, candidate),
                       failed_))
      continue;
    name = candidate;
    return true;
  }
  return false;
}

bool TFileWalk::Gone(const std::string& name) const {
  struct stat st;
  return !folder_.EntryStatus(name, st) && errno == ENOENT;
}
