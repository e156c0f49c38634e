#include "SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "ProgramDir.h"
#include "Prompter.h"
#include "SysUtils.h"
#include "Translate.h"

namespace {

constexpr size_t kBufferSize = 1 << 16;

std::string Reason(int err) { return " (" + ErrorReason(err) + ")"; }

[[noreturn]] void RaiseWriteError(const std::string& path, int err) {
  throw EInOutError(WriteErrorText(path, err));
}

std::string FolderOf(const std::string& path) {
  std::string dir = ExtractFilePath(path);
  return dir.empty() ? "./" : dir;
}

// A readable descriptor of the folder opened as Dfd (-1: by its name), for
// listing or syncing it; -1 with errno set when none can be had.
int ReadableFolder(int dfd, const std::string& folder) {
  return dfd >= 0 ? openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The files renamed in the folder are complete either way; only their new
// names may not have reached the disk, so a failure is told, not raised. The
// folder is the one opened as Dfd (its name only for the message).
void SyncFolderNow(int dfd, const std::string& folder, bool quiet = false) {
  int err = 0;
  int fd = ReadableFolder(dfd, folder);
  if (fd < 0) {
    err = errno;
  } else {
    // EINVAL, EROFS: a file system that keeps no folder data to sync.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    close(fd);
  }
  if (err != 0 && !quiet)
    SayOnStderr(TranslateFmt("FolderSyncError",
                             "Der Ordner %s kann nicht auf die Platte geschrieben werden",
                             {folder}) +
                Reason(err));
}

// The folders waiting for their sync while a TFolderSyncs is open.
int gFolderSyncDepth = 0;
// While a TQuietFolderSyncs is open: synced at once, failures untold.
int gQuietSyncDepth = 0;
// By name, each with a descriptor of its own (-1: none could be had).
std::map<std::string, int>& PendingFolders() {
  static std::map<std::string, int> folders;
  return folders;
}

void SyncFolder(int dfd, const std::string& folder) {
  if (gQuietSyncDepth > 0) {
    SyncFolderNow(dfd, folder, true);
  } else if (gFolderSyncDepth > 0) {
    auto [it, added] = PendingFolders().try_emplace(folder, -1);
    if (added && dfd >= 0) it->second = fcntl(dfd, F_DUPFD_CLOEXEC, 0);
  } else {
    SyncFolderNow(dfd, folder);
  }
}

TReplacementBatch* gCurrentBatch = nullptr;

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The marker between the target's name and mkstemp's six characters: no
// user's file is named like that, so the cleanup never takes one.
constexpr std::string_view kTempMarker = ".tidelarn-";
constexpr size_t kUniqueChars = 6;
constexpr time_t kStaleSeconds = 3600;

// A hidden name for a file made beside Name (a temporary file, a link on its
// way to a backup): the marker, so that one a kill left behind is cleaned up,
// and six random letters or digits.
std::string HiddenName(const std::string& name) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kUniqueChars];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    static std::mt19937 random{std::random_device{}()};
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  }
  std::string part;
  for (unsigned char b : bytes) part += kChars[b % (sizeof kChars - 1)];
  return "." + name.substr(0, 200) + std::string(kTempMarker) + part;
}

// Writes the views from Pieces in as few calls as the system allows.
bool WriteAllPieces(int fd, const std::string_view* pieces, size_t count, int& err) {
  constexpr size_t kMaxIov = IOV_MAX < 1024 ? IOV_MAX : 1024;
  iovec iov[kMaxIov];
  size_t next = 0;     // the first piece not yet in flight
  size_t skip = 0;     // bytes of pieces[next] already written
  while (next < count) {
    size_t n = 0;
    for (size_t i = next; i < count && n < kMaxIov; ++i) {
      std::string_view piece = pieces[i];
      if (i == next) piece.remove_prefix(skip);
      if (piece.empty()) continue;
      iov[n++] = {const_cast<char*>(piece.data()), piece.size()};
    }
    if (n == 0) return true;
    ssize_t done = writev(fd, iov, int(n));
    if (done < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (done == 0) {
      err = ENOSPC;
      return false;
    }
    // Moves past what was written, partial pieces included.
    size_t left = size_t(done);
    while (next < count) {
      size_t rest = pieces[next].size() - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      skip = 0;
      ++next;
    }
  }
  return true;
}

bool WriteAll(int fd, std::string_view data, int& err) {
  return WriteAllPieces(fd, &data, 1, err);
}

// A folder every user may write: what is created there is private.
bool SharedFolder(const struct stat& folder) { return (folder.st_mode & (S_IWOTH | S_ISVTX)) != 0; }

bool EndsInUniquePart(std::string_view name) {
  if (name.size() < kUniqueChars) return false;
  for (char c : name.substr(name.size() - kUniqueChars))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::function<int(const std::string&)>& ReadFault() {
  static std::function<int(const std::string&)> fault;
  return fault;
}

TMemoryFiles* gMemoryFiles = nullptr;

}  // namespace

bool IsTemporaryName(std::string_view name) {
  const size_t tail = kTempMarker.size() + kUniqueChars;
  return name.size() > tail + 1 && name.front() == '.' &&
         name.substr(name.size() - tail, kTempMarker.size()) == kTempMarker &&
         EndsInUniquePart(name);
}

namespace {

// RemoveStaleTemporaries for the folder opened as Dfd (-1: by its name).
void RemoveStaleTemporariesAt(int dfd, const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
  }
  int fd = ReadableFolder(dfd, folder);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  const time_t limit = time(nullptr) - kStaleSeconds;
  const uid_t me = geteuid();
  while (dirent* e = readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    struct stat st {};
    if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me || st.st_nlink != 1 || st.st_mtime >= limit)
      continue;
    unlinkat(fd, e->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& folder) { RemoveStaleTemporariesAt(-1, folder); }

// ---------------------------------------------------------------------------
// Folders other users may write

namespace {

bool TrustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

bool OthersMayWriteStatus(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !TrustedOwner(folder.st_uid);
}

[[noreturn]] void RaiseForeignFile(const std::string& path, uid_t owner) {
  throw EUntrustedFile(TranslateFmt("SafeFile.ForeignFile",
                                    "Die Datei %s wird nicht verwendet: sie gehört einem anderen "
                                    "Benutzer (%d) und liegt in einem Ordner, den auch andere "
                                    "Benutzer beschreiben dürfen",
                                    {path, int64_t(owner)}));
}

// A chain of links that was not followed to its end leads somewhere unchecked.
[[noreturn]] void RaiseUnresolved(const std::string& path, int err) {
  throw EUntrustedFile(TranslateFmt("SafeFile.LinksNotFollowed",
                                    "Den Verknüpfungen von %s kann nicht gefolgt werden",
                                    {path}) +
                       Reason(err));
}

// The target of the link Path, when it is one that may be followed: -1 when
// it is no link (any more). Where others may write, the owner and the target
// are read from the same link, so that one swapped in meanwhile cannot pass
// as ours; the kernel's protected_symlinks would not guard our own walk.
ssize_t ReadFollowableLink(const std::string& path, char* buf, size_t size) {
  ssize_t n = readlink(path.c_str(), buf, size);
  if (n <= 0 || !OthersMayWrite(FolderOf(path))) return n;
  int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  n = fstat(fd, &st) == 0 && S_ISLNK(st.st_mode) ? readlinkat(fd, "", buf, size) : -1;
  close(fd);
  if (n > 0 && !TrustedOwner(st.st_uid))
    throw EUntrustedFile(TranslateFmt("SafeFile.ForeignLink",
                                      "Der Verknüpfung %s wird nicht gefolgt: sie gehört einem "
                                      "anderen Benutzer (%d) und liegt in einem Ordner, den auch "
                                      "andere Benutzer beschreiben dürfen",
                                      {path, int64_t(st.st_uid)}));
  return n;
}

}  // namespace

bool OthersMayWrite(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && OthersMayWriteStatus(st);
}

void CheckTrustedFile(const std::string& path) {
  if (gMemoryFiles) return;
  const std::string real = ResolveLinks(path);
  struct stat st {};
  if (lstat(real.c_str(), &st) != 0 || TrustedOwner(st.st_uid) || !OthersMayWrite(FolderOf(real)))
    return;
  RaiseForeignFile(real, st.st_uid);
}

namespace {
// Whether Path is reached without passing a link anywhere: then there is
// nothing to walk. False when that cannot be told (the walk will tell).
bool WithoutLinks(const std::string& path) {
#ifdef SYS_openat2
  const int saved = errno;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = int(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  // A name not there yet is no link either once its folder is reached
  // without one: a new file needs no walk.
  if (fd < 0 && errno == ENOENT)
    fd = int(syscall(SYS_openat2, AT_FDCWD, FolderOf(path).c_str(), &how, sizeof how));
  if (fd >= 0) close(fd);
  errno = saved;
  return fd >= 0;
#else
  (void)path;
  return false;
#endif
}
}  // namespace

std::string ResolveLinks(std::string path) {
  if (gMemoryFiles) return path;
  if (WithoutLinks(path)) return path;
  // Each link on the way counts, a folder's as much as the file's: another
  // user's link to a folder of ours would place our writes there. The kernel
  // gives up after as many links as this, and so do we.
  constexpr int kMaxLinks = 40;
  const std::string asked = path;
  for (int hops = 0;; ++hops) {
    // What the kernel could not open could not be checked either.
    if (path.size() >= PATH_MAX) RaiseUnresolved(asked, ENAMETOOLONG);
    char buf[PATH_MAX];
    size_t end = path.find('/', 1);
    ssize_t n = 0;
    for (;; end = path.find('/', end + 1)) {
      n = ReadFollowableLink(end == std::string::npos ? path : path.substr(0, end), buf, sizeof buf);
      if (n >= ssize_t(sizeof buf)) RaiseUnresolved(asked, ENAMETOOLONG);
      if (n > 0) break;
      if (end == std::string::npos) return path;
    }
    if (hops == kMaxLinks) RaiseUnresolved(asked, ELOOP);
    const std::string link(buf, size_t(n));
    const std::string rest = end == std::string::npos ? std::string() : path.substr(end);
    path = (link.front() == '/' ? link : FolderOf(path.substr(0, end)) + link) + rest;
  }
}

// ---------------------------------------------------------------------------
// Folders opened for writing

namespace {

// Opens Real, a path ResolveLinks left without links, without following any:
// -1 with ELOOP when a link is met (one swapped in since the check).
int OpenLinkFree(const std::string& real) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const int fd = int(syscall(SYS_openat2, AT_FDCWD, real.c_str(), &how, sizeof how));
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
#endif
  // Kernels without it: one component at a time.
  int dfd = open(!real.empty() && real.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (size_t pos = 0; dfd >= 0 && pos < real.size();) {
    size_t end = real.find('/', pos);
    if (end == std::string::npos) end = real.size();
    const std::string part = real.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    const int next = openat(dfd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    struct stat st {};
    if (next < 0 && err == ENOTDIR && fstatat(dfd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      err = ELOOP;
    close(dfd);
    dfd = next;
    errno = err;
  }
  return dfd;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "." : path;
}

[[noreturn]] void RaiseSwapped(const std::string& path, bool folder) {
  if (folder)
    throw EUntrustedFile(TranslateFmt("SafeFile.FolderSwapped",
                                      "Der Ordner %s wurde während des Schreibens gegen etwas "
                                      "anderes getauscht; es wird nichts darin geschrieben",
                                      {path}));
  throw EUntrustedFile(TranslateFmt("SafeFile.FileSwapped",
                                    "Die Datei %s wurde während der Bearbeitung gegen etwas "
                                    "anderes getauscht; sie wird nicht ersetzt",
                                    {path}));
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int TOpenFolder::OpenWithoutLinks(const std::string& folder) {
  Close();
  const std::string real = WithoutTrailingSlash(folder);
  if (gMemoryFiles) {
    path_ = real + "/";
    return 0;
  }
  fd_ = OpenLinkFree(real);
  const int err = fd_ < 0 ? errno : fstat(fd_, &st_) != 0 ? errno : 0;
  if (err == 0)
    path_ = real.back() == '/' ? real : real + "/";
  else
    Close();
  return err;
}

int TOpenFolder::Open(const std::string& folder, bool resolved) {
  const std::string asked = WithoutTrailingSlash(folder);
  // A path without links opens as it is, with nothing to walk; one the caller
  // just walked is walked again only when a link turned up.
  if (const int err = OpenWithoutLinks(asked); err == 0 || (resolved && err != ELOOP)) return err;
  // A link put in place of a checked name since the check is walked again,
  // and so checked; one that keeps coming back is named.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    const int err = OpenWithoutLinks(ResolveLinks(asked));
    if (err != ELOOP) return err;
    if (attempt == kAttempts) RaiseSwapped(folder, true);
  }
}

TOpenFolder::TOpenFolder(const std::string& folder) {
  if (int err = Open(folder))
    throw EInOutError(TranslateFmt("FolderOpenError", "Der Ordner %s kann nicht geöffnet werden",
                                   {folder}) +
                      Reason(err));
}

TOpenFolder::~TOpenFolder() { Close(); }

TOpenFolder::TOpenFolder(TOpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), st_(other.st_) {}

TOpenFolder& TOpenFolder::operator=(TOpenFolder&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    st_ = other.st_;
  }
  return *this;
}

int TOpenFolder::OpenReadable() const { return ReadableFolder(fd_, path_); }

void TOpenFolder::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TOpenFolder::CheckInPlace() const {
  if (fd_ < 0) return;
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0 || !SameEntry(now, st_)) RaiseSwapped(path_, true);
}

bool TOpenFolder::EntryStatus(const std::string& name, struct stat& st) const {
  if (fd_ < 0) {
    // In memory, or not open: by name.
    return lstat((path_ + name).c_str(), &st) == 0;
  }
  return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

TOpenedFile::~TOpenedFile() {
  if (fd >= 0) close(fd);
}

void TOpenedFile::CheckInPlace() const {
  if (fd < 0) return;
  folder.CheckInPlace();
  struct stat now {};
  if (!folder.EntryStatus(name, now) || !SameEntry(now, st)) RaiseSwapped(Path(), false);
}

int TOpenedFile::Remove() const {
  if (fd < 0) return unlink(Path().c_str()) == 0 ? 0 : errno;
  CheckInPlace();
  return unlinkat(folder.Fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

namespace {
// The folder of Path opened for writing, and the name of the file in it (the
// name's own link not followed); 0, or the reason it cannot be opened.
int OpenFolderOf(const std::string& path, TOpenFolder& folder, std::string& name,
                 bool resolved = false) {
  name = ExtractFileName(path);
  if (name.empty() || name == "." || name == "..") return EISDIR;
  return folder.Open(FolderOf(path), resolved);
}
}  // namespace

int OpenInFolder(const std::string& path, int flags, mode_t mode, bool followName) {
  const std::string real = followName ? ResolveLinks(path) : path;
  TOpenFolder folder;
  std::string name;
  if (int err = OpenFolderOf(real, folder, name, followName)) {
    errno = err;
    return -1;
  }
  int fd;
  do {
    fd = openat(folder.Fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // A link where the check found none was put there since.
  if (fd < 0 && errno == ELOOP && followName) RaiseSwapped(real, false);
  return fd;
}

int RemoveFile(const std::string& path) {
  if (gMemoryFiles) return gMemoryFiles->files.erase(path) ? 0 : ENOENT;
  TOpenFolder folder;
  std::string name;
  if (int err = OpenFolderOf(path, folder, name)) return err;
  return unlinkat(folder.Fd(), name.c_str(), 0) == 0 ? 0 : errno;
}

int MakeFolder(const std::string& path, mode_t mode) {
  TOpenFolder folder;
  std::string name;
  if (int err = OpenFolderOf(WithoutTrailingSlash(path), folder, name)) return err;
  return mkdirat(folder.Fd(), name.c_str(), mode) == 0 ? 0 : errno;
}

namespace {
TReplaceOptions ModeFrom(std::string_view modeFrom) {
  TReplaceOptions options;
  options.modeFrom = modeFrom;
  return options;
}
}  // namespace

TReplacementFile::TReplacementFile(std::string target, std::string_view modeFrom)
    : TReplacementFile(std::move(target), ModeFrom(modeFrom)) {}

TReplacementFile::TReplacementFile(std::string target, const TReplaceOptions& options)
    : target_(std::move(target)), durable_(options.durable), inMemory_(gMemoryFiles != nullptr) {
  if (inMemory_) {
    path_ = target_;
    return;
  }
  // Everything below is made relative to the folder opened here, so a folder
  // or file swapped for a link meanwhile redirects nothing.
  struct stat existing {};
  bool exists = false;
  if (options.replaces) {
    replaces_ = options.replaces;
    dfd_ = replaces_->folder.Fd();
    folderPath_ = replaces_->folder.Path();
    name_ = replaces_->name;
    path_ = folderPath_ + name_;
    checkName_ = true;
    exists = replaces_->folder.EntryStatus(name_, existing);
    if (exists && !SameEntry(existing, replaces_->st)) RaiseSwapped(path_, false);
  } else {
    path_ = options.followLinks ? ResolveLinks(target_) : target_;
    if (path_ != target_) {
      // Links on the way to the folder, or at the name itself; a name that
      // cannot be looked at counts as a link.
      struct stat st {};
      nameIsLink_ = lstat(target_.c_str(), &st) == 0 ? S_ISLNK(st.st_mode) : errno != ENOENT;
    }
    if (options.inFolder) {
      name_ = ExtractFileName(path_);
      folder_ = TOpenFolder();
    } else if (int err = OpenFolderOf(path_, folder_, name_, options.followLinks)) {
      RaiseWriteError(target_, err);
    }
    const TOpenFolder& folder = options.inFolder ? *options.inFolder : folder_;
    inFolder_ = options.inFolder;
    dfd_ = folder.Fd();
    folderPath_ = folder.Path();
    path_ = folderPath_ + name_;
    checkName_ = options.followLinks;
    exists = folder.EntryStatus(name_, existing);
  }
  // Only a regular file is ever replaced: a rename over a device or a pipe
  // (a link to /dev/null, say) would put a file in its place. Names that are
  // not followed are placed by CommitAsNew, or by Commit once the caller saw
  // a regular file there.
  if (checkName_ && exists) {
    // The links were followed: one found now was put there since.
    if (S_ISLNK(existing.st_mode)) RaiseSwapped(path_, false);
    if (!S_ISREG(existing.st_mode))
      RaiseWriteError(target_, S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    // A rename could replace a file its owner made read-only; writing it could not.
    if (faccessat(dfd_, name_.c_str(), W_OK, 0) != 0 && errno == EACCES)
      RaiseWriteError(target_, EACCES);
  }
  const struct stat& folder =
      replaces_ ? replaces_->folder.Status() : inFolder_ ? inFolder_->Status() : folder_.Status();
  RemoveStaleTemporariesAt(dfd_, folderPath_);
  do {
    tempName_ = HiddenName(name_);
    fd_ = openat(dfd_, tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd_ < 0 && (errno == EEXIST || errno == EINTR));
  if (fd_ < 0) RaiseWriteError(target_, errno);
  temp_ = folderPath_ + tempName_;
  // The mode (and owner) comes from the file asked for, else from what is replaced.
  struct stat st {};
  const struct stat* from = options.modeOf;
  if (!from && !options.modeFrom.empty() && stat(options.modeFrom.c_str(), &st) == 0) from = &st;
  if (!from && options.modeFrom.empty() && exists && S_ISREG(existing.st_mode)) from = &existing;
  int chmodFailed = 0;
  if (options.privateInSharedFolder && SharedFolder(folder)) {
    // Made 0600 already.
  } else if (from) {
    if (fchmod(fd_, from->st_mode & 07777) != 0) chmodFailed = errno;
    // Only a privileged run can hand the file back to its owner; others keep theirs.
    [[maybe_unused]] int ignored = fchown(fd_, from->st_uid, from->st_gid);
  } else if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
    chmodFailed = errno;
  }
  // Left at 0600, the file would lock out those who read the old one.
  if (chmodFailed != 0) {
    close(fd_);
    fd_ = -1;
    unlinkat(dfd_, tempName_.c_str(), 0);
    tempName_.clear();
    RaiseWriteError(target_, chmodFailed);
  }
  buffer_.reserve(kBufferSize);
}

TReplacementFile::~TReplacementFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !tempName_.empty()) unlinkat(dfd_, tempName_.c_str(), 0);
}

void TReplacementFile::CheckTarget() {
  if (replaces_) {
    replaces_->CheckInPlace();
    return;
  }
  const TOpenFolder& folder = inFolder_ ? *inFolder_ : folder_;
  folder.CheckInPlace();
  struct stat st {};
  if (checkName_ && folder.EntryStatus(name_, st) && S_ISLNK(st.st_mode)) RaiseSwapped(path_, false);
}

void TReplacementFile::Fail(const std::string& path, int err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  RaiseWriteError(path, err);
}

void TReplacementFile::Flush() {
  if (inMemory_) return;
  int err = 0;
  if (!buffer_.empty() && !WriteAll(fd_, buffer_, err)) Fail(target_, err);
  written_ += buffer_.size();
  buffer_.clear();
}

void TReplacementFile::Write(std::string_view data) {
  if (data.size() >= kBufferSize && !inMemory_) {
    Flush();
    int err = 0;
    if (!WriteAll(fd_, data, err)) Fail(target_, err);
    written_ += data.size();
    return;
  }
  if (buffer_.size() + data.size() > kBufferSize) Flush();
  buffer_.append(data);
}

void TReplacementFile::WritePieces(const std::vector<std::string_view>& pieces) {
  Flush();
  int err = 0;
  if (!WriteAllPieces(fd_, pieces.data(), pieces.size(), err)) Fail(target_, err);
  for (std::string_view piece : pieces) written_ += piece.size();
}

void TReplacementFile::WriteWithoutCR(std::string_view data) {
  while (!data.empty()) {
    size_t cr = data.find('\r');
    Write(data.substr(0, cr));
    if (cr == std::string_view::npos) break;
    data.remove_prefix(cr + 1);
  }
}

void TReplacementFile::Finish() {
  if (inMemory_) return;
  Flush();
  // The data and the size that reads it back; the mode and owner set at the
  // start reach the disk with the rename at the latest.
  if (durable_ && fdatasync(fd_) != 0) Fail(target_, errno);
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) RaiseWriteError(target_, errno);
}

void TReplacementFile::FinishUnsynced() { Flush(); }

void TReplacementFile::StartSync() {
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void TReplacementFile::Commit() {
  if (inMemory_) {
    gMemoryFiles->files[path_] = std::move(buffer_);
    committed_ = true;
    return;
  }
  if (fd_ >= 0) Finish();
  CheckTarget();
  if (replaces_) {
    // Exchanged rather than renamed over, so that what was displaced can be
    // told: the file that was read, or something swapped in after the check,
    // which gets its name back.
    if (renameat2(dfd_, tempName_.c_str(), dfd_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      struct stat displaced {};
      if (fstatat(dfd_, tempName_.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameEntry(displaced, replaces_->st)) {
        unlinkat(dfd_, tempName_.c_str(), 0);
        committed_ = true;
        if (durable_) SyncFolder(dfd_, folderPath_);
        return;
      }
      renameat2(dfd_, tempName_.c_str(), dfd_, name_.c_str(), RENAME_EXCHANGE);
      RaiseSwapped(path_, false);
    }
    // File systems without the exchange: the check above has to do.
    if (errno != EINVAL && errno != ENOSYS) RaiseWriteError(target_, errno);
  }
  if (renameat(dfd_, tempName_.c_str(), dfd_, name_.c_str()) != 0) RaiseWriteError(target_, errno);
  committed_ = true;
  if (durable_) SyncFolder(dfd_, folderPath_);
}

namespace {
// Gives the file Temp of the folder Dfd the name Name unless an entry of that
// name exists: 0, EEXIST, or the reason of another failure.
int RenameNoReplace(int dfd, const std::string& temp, const std::string& name) {
  if (renameat2(dfd, temp.c_str(), dfd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace rename: a link fails just as well
  // when the name is taken.
  if (linkat(dfd, temp.c_str(), dfd, name.c_str(), 0) != 0) return errno;
  unlinkat(dfd, temp.c_str(), 0);
  return 0;
}
}  // namespace

bool TReplacementFile::CommitIfAbsent() {
  if (inMemory_) return committed_ = gMemoryFiles->files.try_emplace(path_, std::move(buffer_)).second;
  if (fd_ >= 0) Finish();
  // A link of the target's name, dangling or not, takes the name: nothing is
  // ever created where a link points. A link among its folders is no link at
  // the name: the file goes where the folder is.
  if (nameIsLink_) return false;
  (inFolder_ ? *inFolder_ : folder_).CheckInPlace();
  if (RenameNoReplace(dfd_, tempName_, name_) != 0) return false;
  committed_ = true;
  SyncFolder(dfd_, folderPath_);
  return true;
}

bool TReplacementFile::CommitAsNew(const std::string& name) {
  if (inMemory_) {
    if (!gMemoryFiles->files.try_emplace(name, std::move(buffer_)).second) return false;
    committed_ = true;
    target_ = path_ = name;
    return true;
  }
  if (fd_ >= 0) Finish();
  CheckTarget();
  // Another name in the folder opened, whatever its path leads to by now.
  const std::string own = ExtractFileName(name);
  if (int err = RenameNoReplace(dfd_, tempName_, own)) {
    if (err == EEXIST) return false;
    RaiseWriteError(name, err);
  }
  committed_ = true;
  target_ = name;
  name_ = own;
  path_ = folderPath_ + own;
  if (durable_) SyncFolder(dfd_, folderPath_);
  return true;
}

// ---------------------------------------------------------------------------
// TReplacementBatch, TFolderSyncs

TReplacementBatch::TReplacementBatch() : outer_(gCurrentBatch) { gCurrentBatch = this; }

TReplacementBatch::~TReplacementBatch() {
  try {
    CompleteQuietly();
  } catch (...) {
  }
  gCurrentBatch = outer_;
}

void TReplacementBatch::Add(std::unique_ptr<TReplacementFile> file,
                            std::function<void()> beforeRename,
                            std::function<void()> afterRename) {
  bytes_ += file->written_;
  pending_.push_back({std::move(file), std::move(beforeRename), std::move(afterRename)});
}

void TReplacementBatch::Complete() {
  RenamePending();
  if (failure_.empty()) return;
  // Told once: a later Complete reports only what failed after it.
  const std::string failure = std::exchange(failure_, {});
  if (std::exchange(onlySwapped_, true)) throw EUntrustedFile(failure);
  throw EInOutError(failure);
}

void TReplacementBatch::RenamePending() {
  std::vector<TPending> pending;
  pending.swap(pending_);
  bytes_ = 0;
  // All files start writing out first, so the syncs that follow mostly wait
  // for one journal commit together.
  for (TPending& p : pending) p.file->StartSync();
  // Every file that failed is named, one a line, not only the first.
  auto note = [this](const Exception& e, bool swapped) {
    if (!failure_.empty()) failure_ += '\n';
    failure_ += e.Message();
    onlySwapped_ = onlySwapped_ && swapped;
  };
  for (TPending& p : pending) {
    try {
      if (p.file->fd_ >= 0) p.file->Finish();
    } catch (const Exception& e) {
      note(e, false);
      p.file.reset();  // never renamed: the old file stays
    }
  }
  for (TPending& p : pending) {
    if (!p.file) continue;
    try {
      if (p.before) p.before();
      p.file->Commit();
      if (p.after) p.after();
    } catch (const EUntrustedFile& e) {
      note(e, true);
    } catch (const Exception& e) {
      note(e, false);
    }
  }
}

void TReplacementBatch::CompleteQuietly() { RenamePending(); }

void CompletePendingReplacements() {
  if (gCurrentBatch) gCurrentBatch->CompleteQuietly();
}

TQuietFolderSyncs::TQuietFolderSyncs() { ++gQuietSyncDepth; }

TQuietFolderSyncs::~TQuietFolderSyncs() { --gQuietSyncDepth; }

TFolderSyncs::TFolderSyncs() { ++gFolderSyncDepth; }

TFolderSyncs::~TFolderSyncs() {
  if (--gFolderSyncDepth > 0) return;
  const std::map<std::string, int> folders = std::exchange(PendingFolders(), {});
  for (const auto& [folder, fd] : folders) {
    SyncFolderNow(fd, folder);
    if (fd >= 0) close(fd);
  }
}

namespace {

// A synced copy of From takes To's place (only where no To exists when
// OnlyIfAbsent). False when nothing was copied.
bool CopySynced(const std::string& from, const std::string& to, bool onlyIfAbsent) {
  try {
    // Regular files only, so that a pipe named as the source cannot stall the run;
    // another user's file or link where others may write is not copied.
    std::string data;
    std::shared_ptr<TOpenedFile> source;
    if (ReadTrustedFile(from, data, source) != 0) return false;
    TReplaceOptions options;
    options.modeOf = source ? &source->st : nullptr;
    TReplacementFile copy(to, options);
    copy.Write(data);
    if (onlyIfAbsent) return copy.CommitIfAbsent();
    copy.Commit();
    return true;
  } catch (const EUntrustedFile&) {
    throw;
  } catch (const Exception&) {
    return false;
  }
}

// The whole of the open regular file Fd from its start, whatever was read of it.
int ReadFromStart(int fd, std::string& data) {
  data.clear();
  char buf[kBufferSize];
  for (off_t at = 0;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    data.append(buf, size_t(n));
    at += n;
  }
}

[[noreturn]] void RaiseBackupError(const std::string& file, const std::string& backup,
                                   const std::string& reason) {
  throw EInOutError(TranslateFmt("BackupError",
                                 "Die Sicherungskopie %s von %s kann nicht angelegt werden",
                                 {backup, file}) +
                    reason);
}

}  // namespace

void ReplaceFileContent(const std::string& path, std::string_view data) {
  TReplacementFile file(path);
  file.Write(data);
  file.Commit();
}

void MakeBackup(const std::string& file, const std::string& backup) {
  std::shared_ptr<TOpenedFile> source;
  std::string data;
  if (int err = ReadTrustedFile(file, data, source)) RaiseBackupError(file, backup, Reason(err));
  if (source) {
    MakeBackup(*source, file, backup);
    return;
  }
  // In memory: a copy.
  TReplacementFile copy(backup);
  copy.Write(data);
  copy.Commit();
}

void MakeBackup(const TOpenedFile& source, const std::string& file, const std::string& backup) {
  // A symlinked file is backed up from the file it leads to (the one opened):
  // a second link would show the new text as soon as that file is replaced.
  // Beside a message whose name is no link, the backup goes into the folder
  // the message was read from, wherever that folder is by now.
  struct stat entry {};
  const bool besideFile = ExtractFilePath(backup) == ExtractFilePath(file) &&
                          !(lstat(file.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode));
  TOpenFolder own;
  std::string name = ExtractFileName(backup);
  if (!besideFile)
    if (int err = OpenFolderOf(backup, own, name)) RaiseBackupError(file, backup, Reason(err));
  const TOpenFolder& folder = besideFile ? source.folder : own;
  // The backup's folder may be one no replacement writes in (that of a
  // symlinked message): a killed run's backup links are cleaned up here.
  RemoveStaleTemporariesAt(folder.Fd(), folder.Path());
  // Only a file of ours is linked: a link to another user's file is theirs, and
  // in a sticky folder we could not remove it again when the rename fails.
  // The link is made to the file opened, never to what its name holds now.
  const std::string sibling = HiddenName(name);
  const std::string opened = "/proc/self/fd/" + std::to_string(source.fd);
  if (source.st.st_uid == geteuid() &&
      linkat(AT_FDCWD, opened.c_str(), folder.Fd(), sibling.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    int err = 0;
    try {
      folder.CheckInPlace();
      err = renameat(folder.Fd(), sibling.c_str(), folder.Fd(), name.c_str()) == 0 ? 0 : errno;
    } catch (...) {
      unlinkat(folder.Fd(), sibling.c_str(), 0);
      throw;
    }
    // A rename between two names of one file leaves both in place.
    unlinkat(folder.Fd(), sibling.c_str(), 0);
    if (err == 0) {
      SyncFolder(folder.Fd(), folder.Path());
      return;
    }
    RaiseBackupError(file, backup, Reason(err));
  }
  // Another file system, or no hard link allowed: a synced copy of what the
  // file opened holds. A link of the backup's name is replaced, never followed.
  std::string data;
  if (int err = ReadFromStart(source.fd, data)) RaiseBackupError(file, backup, Reason(err));
  try {
    TReplaceOptions options;
    options.modeOf = &source.st;
    options.followLinks = false;
    options.inFolder = &folder;
    TReplacementFile copy(folder.Path() + name, options);
    copy.Write(data);
    copy.Commit();
  } catch (const EUntrustedFile&) {
    throw;
  } catch (const Exception& e) {
    RaiseBackupError(file, backup, ": " + e.Message());
  }
}

bool CopyFileIfAbsent(const std::string& from, const std::string& to) {
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return false;
  return CopySynced(from, to, true);
}

bool CopyRegularFile(const std::string& from, const std::string& to, bool overwrite) {
  struct stat st {};
  if (!overwrite && lstat(to.c_str(), &st) == 0) return false;
  return CopySynced(from, to, !overwrite);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void SetReadFault(std::function<int(const std::string& path)> fault) {
  ReadFault() = std::move(fault);
}

TMemoryFiles* SetMemoryFiles(TMemoryFiles* files) { return std::exchange(gMemoryFiles, files); }

TMemoryFiles* MemoryFiles() { return gMemoryFiles; }

bool RegularFileStatus(const std::string& path, struct stat& st) {
  if (gMemoryFiles) {
    auto it = gMemoryFiles->files.find(path);
    if (it == gMemoryFiles->files.end()) {
      errno = ENOENT;
      return false;
    }
    st = {};
    st.st_mode = S_IFREG | 0644;
    st.st_nlink = 1;
    st.st_size = off_t(it->second.size());
    clock_gettime(CLOCK_REALTIME, &st.st_mtim);
    st.st_ctim = st.st_mtim;
    return true;
  }
  if (stat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  return false;
}

namespace {

// Asks the system to back a large new buffer with memory at once: faulting in
// a big message page by page costs more than reading it.
void PrefaultBuffer(char* p, size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (size < (size_t(1) << 20)) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (uintptr_t(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (uintptr_t(p) + size) & ~(page - 1);
  // Older systems without it fault the pages in as before.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)size;
#endif
}

// Without blocking: a pipe or device named from outside can neither stall nor
// flood the reader.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// 0 and the open file with its status, or the reason it could not be opened.
int OpenForReading(const std::string& path, int& fd, struct stat& st) {
  do {
    fd = open(path.c_str(), kReadFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  if (fstat(fd, &st) == 0) return 0;
  const int err = errno;
  close(fd);
  return err;
}

// OpenForReading for ReadTrustedFile: the folder and the file are checked as
// they were opened, not by their names. With Keep, the file stays open there,
// with its folder, for what replaces it.
int OpenTrusted(const std::string& path, int& fd, struct stat& st,
                std::shared_ptr<TOpenedFile>* keep) {
  // First as it is: a path without any link needs no walk. One with links is
  // walked, and so checked; a link put in place of a checked name since the
  // check is walked again, and one that keeps coming back is not read.
  constexpr int kAttempts = 3;
  for (int attempt = 0;; ++attempt) {
    const bool asIs = attempt == 0;
    const std::string real = asIs ? path : ResolveLinks(path);
    std::string name = ExtractFileName(real);
    if (name.empty()) name = ".";
    TOpenFolder folder;
    int err = asIs ? folder.OpenWithoutLinks(FolderOf(real)) : folder.Open(FolderOf(real), true);
    if (asIs && err != 0) continue;
    if (err == 0) {
      do {
        fd = openat(folder.Fd(), name.c_str(), kReadFlags | O_NOFOLLOW);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) err = errno;
    }
    if (err == ELOOP && attempt < kAttempts) continue;
    if (err != 0) return err;
    if (fstat(fd, &st) != 0) {
      err = errno;
      close(fd);
      return err;
    }
    // Whatever it is (a fifo as much as a file), theirs is refused as theirs.
    if (!TrustedOwner(st.st_uid) && OthersMayWriteStatus(folder.Status())) {
      close(fd);
      RaiseForeignFile(real, st.st_uid);
    }
    if (keep) {
      // The descriptor read from is the one kept: it owns it from here.
      auto opened = std::make_shared<TOpenedFile>();
      opened->fd = fd;
      opened->folder = std::move(folder);
      opened->name = name;
      opened->st = st;
      *keep = std::move(opened);
    }
    return 0;
  }
}

// The one reader behind both buffer kinds. Room(N) gives a buffer of at least
// N bytes that keeps the bytes read so far; Used receives how many were read.
template <class RoomFn>
int ReadInto(const std::string& path, bool trusted, size_t spare, size_t& used, RoomFn room,
             std::shared_ptr<TOpenedFile>* keep = nullptr) {
  used = 0;
  if (gMemoryFiles) {
    auto it = gMemoryFiles->files.find(path);
    if (it == gMemoryFiles->files.end()) return ENOENT;
    if (const auto& fault = ReadFault())
      if (int err = fault(path)) return err;
    std::memcpy(room(it->second.size() + 1 + spare), it->second.data(), it->second.size());
    used = it->second.size();
    return 0;
  }
  int fd;
  struct stat st;
  if (int err = trusted ? OpenTrusted(path, fd, st, keep) : OpenForReading(path, fd, st))
    return err;
  // A descriptor kept for what replaces the file is closed with it.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{keep && *keep && (*keep)->fd == fd ? -1 : fd};
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  // One byte more than the size, so that the end shows without growing.
  size_t size = size_t(st.st_size) + 1;
  char* data = room(size + spare);
  const auto& fault = ReadFault();
  bool blocking = false;
  for (;;) {
    if (used == size) data = room((size *= 2) + spare);  // it grew meanwhile
    ssize_t n;
    if (int err = fault ? fault(path) : 0) {
      errno = err;
      n = -1;
    } else {
      n = read(fd, data + used, size - used);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // Some file systems take the flag for regular files too.
      if (errno == EAGAIN && !blocking && fcntl(fd, F_SETFL, O_RDONLY) == 0) {
        blocking = true;
        continue;
      }
      used = 0;
      return errno;
    }
    if (n == 0) return 0;
    used += size_t(n);
    // Short of the byte beyond the size: the end, with no read to confirm it.
    // (A size of 0 may be a file of the kernel's that tells no size.)
    if (st.st_size > 0 && used >= size_t(st.st_size) && used < size) return 0;
  }
}

int ReadIntoString(const std::string& path, bool trusted, std::string& data, size_t spare,
                   std::shared_ptr<TOpenedFile>* keep = nullptr) {
  data.clear();
  size_t used = 0;
  int err = ReadInto(
      path, trusted, spare, used,
      [&](size_t room) {
        data.reserve(room);
        data.resize(room - spare);
        return data.data();
      },
      keep);
  data.resize(used);
  return err;
}

int ReadIntoBytes(const std::string& path, bool trusted, TFileBytes& data, size_t spare,
                  std::shared_ptr<TOpenedFile>* keep = nullptr) {
  size_t used = 0;
  data.size = 0;
  int err = ReadInto(path, trusted, spare, used, [&](size_t room) {
    if (room > data.capacity) {
      // Not cleared first: a large file's pages are touched once, by the read.
      std::unique_ptr<char[]> grown(new char[room]);
      if (data.bytes) std::memcpy(grown.get(), data.bytes.get(), used);
      else PrefaultBuffer(grown.get(), room);
      data.bytes = std::move(grown);
      data.capacity = room;
    }
    return data.bytes.get();
  }, keep);
  data.size = used;
  return err;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::string& data, size_t spare) {
  return ReadIntoString(path, false, data, spare);
}

int ReadWholeFile(const std::string& path, TFileBytes& data, size_t spare) {
  return ReadIntoBytes(path, false, data, spare);
}

int ReadTrustedFile(const std::string& path, std::string& data, size_t spare) {
  return ReadIntoString(path, true, data, spare);
}

int ReadTrustedFile(const std::string& path, TFileBytes& data, size_t spare) {
  return ReadIntoBytes(path, true, data, spare);
}

int ReadTrustedFile(const std::string& path, TFileBytes& data, size_t spare,
                    std::shared_ptr<TOpenedFile>& opened) {
  opened.reset();
  return ReadIntoBytes(path, true, data, spare, &opened);
}

int ReadTrustedFile(const std::string& path, std::string& data,
                    std::shared_ptr<TOpenedFile>& opened) {
  opened.reset();
  return ReadIntoString(path, true, data, 0, &opened);
}

bool ReadTrustedFileIfExists(const std::string& path, std::string& data) {
  int err = ReadTrustedFile(path, data);
  if (err == ENOENT) return false;
  if (err != 0) throw EInOutError(ReadErrorText(path, err));
  return true;
}

bool ReadRegularFile(const std::string& path, std::string& data) {
  int err = ReadWholeFile(path, data);
  errno = err;
  return err == 0;
}

std::string ErrorReason(int err) {
  if (err == 0) return Translate("SafeFile.NoReason", "Ursache unbekannt");
  return FromUtf8(std::strerror(err));
}

std::string WriteErrorText(const std::string& path, int err) {
  return TranslateFmt("FileWriteError", "Die Datei %s kann nicht geschrieben werden", {path}) +
         Reason(err);
}

std::string ReadErrorText(const std::string& path, int err) {
  return TranslateFmt("FileReadError", "Die Datei %s kann nicht gelesen werden", {path}) +
         Reason(err);
}

std::string FolderReadErrorText(const std::string& folder, int err) {
  return TranslateFmt("FolderReadError", "Der Ordner %s kann nicht gelesen werden", {folder}) +
         Reason(err);
}

bool ReadFileIfExists(const std::string& path, std::string& data, size_t spare) {
  int err = ReadWholeFile(path, data, spare);
  if (err == ENOENT) return false;
  if (err != 0) throw EInOutError(ReadErrorText(path, err));
  return true;
}
