/*
 * Provides a news server backed by files in one folder, together with helpers for its group list
 * and article text. CreateNewsServer returns the product of an installed factory or, failing that,
 * a TFileNewsServer rooted at the folder NewsServerDir names. TFileNewsServer requires Hamster.ini
 * in that folder when it is built and again at the start of each request, and maps every request
 * onto paths under the folder. Group names come from Groups/groups.lst and are cached against a
 * stat stamp; NewsGrpOpen hands out integer handles in open_, which the article calls resolve
 * through OpenGroup. Articles are files named by their number in the group's folder and are
 * returned with CRLF line ends, while log entries and hs2 commands are appended as single lines.
 */
#include "NewsServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ProgramDir.h"
#include "SafeFile.h"
#include "Translate.h"

namespace {

// A function-local static, so the factory exists on first use whatever the order of static
// initialisation; it stays empty until SetNewsServerFactory installs one.
TNewsServerFactory& Factory() {
  static TNewsServerFactory factory;
  return factory;
}

// Adds '/' unless the name already ends in one, so "a/b" becomes "a/b/" and an empty name becomes
// "/".
std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

[[noreturn]] void RaiseFileError(std::string_view id, std::string_view text,
                                 const std::string& path, int err) {
  throw ENewsServerError(TranslateFmt(id, text, {path, ErrorReason(err)}));
}

// The whole file; Exists tells whether there was one, a regular file.
std::string ReadFileIfAny(const std::string& path, bool& exists) {
  std::string data;
  exists = ReadRegularFile(path, data);
  // After a failed ReadRegularFile, ENOENT, ENOTDIR, EISDIR and EINVAL count as "no such file" and
  // yield an empty string; any other errno raises.
  if (!exists && errno != ENOENT && errno != ENOTDIR && errno != EISDIR && errno != EINVAL)
    RaiseFileError("NewsServer.ReadError", "\"%s\" kann nicht gelesen werden: %s", path, errno);
  return exists ? data : std::string();
}

// One write with O_APPEND, so lines of several writers do not interleave.
void AppendLine(const std::string& path, const std::string& line) {
  // Created with mode 0644 if absent; the single O_APPEND write below places each line at the
  // current end.
  int fd = OpenInFolder(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0)
    RaiseFileError("NewsServer.WriteError", "\"%s\" kann nicht geschrieben werden: %s", path,
                   errno);
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    // Partial writes loop on from where they stopped, and an interrupted write is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      int err = errno;
      close(fd);
      RaiseFileError("NewsServer.WriteError", "\"%s\" kann nicht geschrieben werden: %s", path,
                     err);
    }
    done += size_t(n);
  }
  // A failing close is reported like a failing write.
  if (close(fd) != 0)
    RaiseFileError("NewsServer.WriteError", "\"%s\" kann nicht geschrieben werden: %s", path,
                   errno);
}

// An article number as the file names it: decimal digits without a leading
// zero, 1 .. 2^31 - 1.
bool ArticleNumber(const char* name, int32_t& number) {
  // The first digit must be 1 to 9, which rejects an empty name, "0" and "012".
  if (name[0] < '1' || name[0] > '9') return false;
  int64_t v = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after every digit, so v never overflows; "2147483648" is rejected at its last digit.
    if (v > INT32_MAX) return false;
  }
  number = int32_t(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<TNewsServer> CreateNewsServer() {
  // An installed factory always takes precedence over the file server.
  if (Factory()) return Factory()();
  return std::make_unique<TFileNewsServer>(NewsServerDir());
}

void SetNewsServerFactory(TNewsServerFactory factory) { Factory() = std::move(factory); }

std::string NewsServerDir() {
  const char* env = std::getenv("TIDELARN_NEWSSERVER");
  // An unset or empty TIDELARN_NEWSSERVER falls back to SettingsDir, which is returned as it is.
  if (!env || !*env) return SettingsDir();
  std::error_code ec;
  // A relative value is resolved against the current directory; if that fails, the raw value is
  // used, still with a trailing slash.
  std::filesystem::path dir = std::filesystem::absolute(env, ec);
  return WithSlash(ec ? std::string(env) : dir.string());
}

// ---------------------------------------------------------------------------

TFileNewsServer::TFileNewsServer(std::string folder) : folder_(WithSlash(std::move(folder))) {
  // Construction throws ENewsServerError when Hamster.ini is absent.
  RequireRunning();
}

void TFileNewsServer::RequireRunning() const {
  if (!FileExists(ResolveFileCI(folder_, "Hamster.ini")))
    throw ENewsServerError(TranslateFmt(
        "NewsServer.NotRunning", "Der Newsserver läuft nicht (keine Hamster.ini in \"%s\").",
        {folder_}));
}

std::string TFileNewsServer::ControlGetVersion() {
  RequireRunning();
  // A fixed version string, returned only after the running check passes.
  return "1.4.0.0";
}

std::string TFileNewsServer::ControlGetPath() {
  RequireRunning();
  return folder_;
}

std::string TFileNewsServer::ControlGetGroupsPath() {
  RequireRunning();
  return folder_ + "Groups/";
}

std::string TFileNewsServer::ControlGetMailsPath() {
  RequireRunning();
  return folder_ + "Mails/";
}

std::string TFileNewsServer::ControlGetNewsOutPath() {
  RequireRunning();
  return folder_ + "Groups/News.Out/";
}

std::string TFileNewsServer::ControlGetMailsOutPath() {
  RequireRunning();
  return folder_ + "Mails/Mail.Out/";
}

void TFileNewsServer::ControlAddLog(const std::string& text, int32_t level) {
  RequireRunning();
  std::string flat = text;
  // CR and LF become spaces, so one entry always stays on one line of the log.
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string dir = folder_ + "Logs";
  // An existing Logs folder is fine; any other failure to create it raises.
  if (int err = MakeFolder(dir, 0755); err != 0 && err != EEXIST)
    RaiseFileError("NewsServer.WriteError", "\"%s\" kann nicht geschrieben werden: %s", dir, err);
  // Each entry is local time, the level in brackets, then the flattened text.
  AppendLine(dir + "/control.log",
             LocalTimeText("%Y-%m-%d %H:%M:%S") + " [" + IntToStr(level) + "] " + flat + "\n");
}

const std::vector<std::string>& TFileNewsServer::Groups() {
  RequireRunning();
  const std::string path = folder_ + "Groups/groups.lst";
  // Read again whenever the file changed, but not for every name asked.
  struct stat st;
  // Inode, size and mtime with nanoseconds, so a replaced or rewritten file yields a new stamp.
  std::string stamp;
  if (stat(path.c_str(), &st) == 0)
    stamp = IntToStr(int64_t(st.st_ino)) + ":" + IntToStr(int64_t(st.st_size)) + ":" +
            IntToStr(int64_t(st.st_mtim.tv_sec)) + "." + IntToStr(int64_t(st.st_mtim.tv_nsec));
  // An empty stamp, which means stat failed, forces a fresh read each call; a missing file then
  // gives an empty list. The returned reference stays valid until the list is parsed again.
  if (stamp.empty() || stamp != groupsStamp_) {
    bool exists = false;
    groups_ = ParseGroupList(ReadFileIfAny(path, exists));
    groupsStamp_ = stamp;
  }
  return groups_;
}

int32_t TFileNewsServer::NewsGrpCount() { return int32_t(Groups().size()); }

std::string TFileNewsServer::NewsGrpName(int32_t index) {
  const std::vector<std::string>& groups = Groups();
  // Both ends are checked: with three groups, index 3 or -1 throws.
  if (index < 0 || size_t(index) >= groups.size())
    throw ENewsServerError(TranslateFmt("NewsServer.NoGroupIndex",
                                        "Es gibt keine Gruppe mit der Nummer %d.", {index}));
  return groups[size_t(index)];
}

int32_t TFileNewsServer::NewsGrpOpen(const std::string& groupName) {
  const std::string* found = nullptr;
  for (const std::string& g : Groups()) {
    if (g == groupName) {
      found = &g;
      break;
    }
    // An exact match ends the search; until then the first case-insensitive match is kept. So
    // asking "de.test" among "De.Test" and "de.test" picks the second. The stored name is kept,
    // not the argument.
    if (!found && SameText(g, groupName)) found = &g;
  }
  if (!found)
    throw ENewsServerError(TranslateFmt("NewsServer.UnknownGroup",
                                        "Die Gruppe \"%s\" gibt es nicht.", {groupName}));
  // Handles wrap to 1 after INT32_MAX, and handles still open are skipped, so a handle is never
  // given out twice while in use.
  if (nextHandle_ == INT32_MAX) nextHandle_ = 1;
  while (open_.count(nextHandle_)) ++nextHandle_;
  open_[nextHandle_] = *found;
  return nextHandle_++;
}

// No running check here; every caller makes it.
const std::string& TFileNewsServer::OpenGroup(int32_t handle) const {
  auto it = open_.find(handle);
  if (it == open_.end())
    throw ENewsServerError(TranslateFmt("NewsServer.InvalidHandle",
                                        "Keine geöffnete Gruppe mit dem Handle %d.", {handle}));
  return it->second;
}

void TFileNewsServer::NewsGrpClose(int32_t handle) {
  RequireRunning();
  // Looking up the handle first makes an unknown handle throw instead of doing nothing.
  OpenGroup(handle);
  open_.erase(handle);
}

void TFileNewsServer::ArticleRange(int32_t handle, int32_t& lo, int32_t& hi) {
  RequireRunning();
  // The folder is scanned on every call, with no caching.
  const std::string dir = folder_ + "Groups/" + OpenGroup(handle) + "/";
  lo = INT32_MAX;
  hi = 0;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  // A missing or unreadable group folder counts as an empty group.
  if (d) {
    while (dirent* e = readdir(d.get())) {
      int32_t n;
      if (!ArticleNumber(e->d_name, n)) continue;
      struct stat st;
      // Only regular files count, so a subfolder named like a number is ignored.
      if (stat((dir + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      lo = std::min(lo, n);
      hi = std::max(hi, n);
    }
  }
  // An empty group reports 1 .. 0. Files 5, 7 and 9 give 5 .. 9, and the gaps are not checked.
  if (hi == 0) lo = 1;
}

int32_t TFileNewsServer::NewsArtNoMin(int32_t handle) {
  int32_t lo, hi;
  ArticleRange(handle, lo, hi);
  return lo;
}

int32_t TFileNewsServer::NewsArtNoMax(int32_t handle) {
  int32_t lo, hi;
  ArticleRange(handle, lo, hi);
  return hi;
}

std::string TFileNewsServer::NewsArtText(int32_t handle, int32_t artNo) {
  RequireRunning();
  const std::string& group = OpenGroup(handle);
  // Numbers below 1 give empty text without touching the disk, and so does a missing article file.
  if (artNo < 1) return {};
  bool exists = false;
  return ToCrLf(ReadFileIfAny(folder_ + "Groups/" + group + "/" + IntToStr(artNo), exists));
}

void TFileNewsServer::hs2AsyncCommand(const std::string& command) {
  RequireRunning();
  // CR, LF or NUL would break the line-based queue; the explicit length 3 keeps the NUL in the
  // set.
  if (command.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw ENewsServerError(Translate("NewsServer.CommandLineBreak",
                                     "Ein Befehl für den Newsserver muss in einer Zeile stehen."));
  // Commands go to hs2.queue at the root of the folder.
  AppendLine(folder_ + "hs2.queue", command + "\n");
}

// ---------------------------------------------------------------------------

std::vector<std::string> ParseGroupList(std::string_view text) {
  std::vector<std::string> groups;
  for (const std::string& line : SplitLines(text)) {
    std::string name = Trim(line);
    // Blank lines, '#' comments and invalid names are skipped; order and duplicates are kept.
    if (name.empty() || name[0] == '#' || !IsValidGroupName(name)) continue;
    groups.push_back(std::move(name));
  }
  return groups;
}

bool IsValidGroupName(std::string_view name) {
  // Rejecting a leading dot (so "." and ".." too), slashes, backslashes and NUL keeps each name a
  // single path component under Groups/.
  return !name.empty() && name[0] != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string ToCrLf(std::string_view text) {
  std::string out;
  // The extra 1/32 is room for the CRs that get added.
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Lone CR, lone LF and CRLF each become CRLF: "a\nb\r\nc\r" turns into "a\r\nb\r\nc\r\n",
    // while "\n\r" counts as two line breaks.
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}
