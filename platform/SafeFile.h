// The one way the programs read and replace whole files.
//
// Reading: a whole file at once, into a buffer sized from the file's size;
// only "no such file" counts as absent, every other failure is reported, and
// only regular files are read (opened without blocking, so a pipe or device
// named from outside can neither block nor flood the caller).
//
// Writing: new content goes to a temporary file in the same folder, is made
// durable, and only then takes the place of the old file by rename, so no
// failure or kill ever leaves a half-written file under the real name. A
// symlinked file is replaced at the file it leads to. Failures raise
// EInOutError with the file's name and the system's reason.
//
// Every file is made, renamed, linked or removed relative to a descriptor of
// its folder that was opened once (TOpenFolder), never by its path again, and
// never through a link at the file's own name: a folder or file that another
// user swaps for a link meanwhile redirects nothing, and the write that meets
// such a swap raises EUntrustedFile naming it.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

// A folder opened for writing into. The links on the way are followed as
// ResolveLinks says (the user's own and root's; another user's where others
// may write raises EUntrustedFile), and the folder reached is opened without
// following any link, so one swapped in after the check is never passed: the
// walk is made again, and a path that keeps changing raises EUntrustedFile.
class TOpenFolder {
public:
  TOpenFolder() = default;
  // Opens Folder; EInOutError naming it when it cannot be opened.
  explicit TOpenFolder(const std::string& folder);
  ~TOpenFolder();
  TOpenFolder(TOpenFolder&& other) noexcept;
  TOpenFolder& operator=(TOpenFolder&& other) noexcept;
  // 0, or the reason Folder cannot be opened (an untrusted link still raises).
  // Resolved: Folder is what ResolveLinks just gave, so it is not walked
  // again unless a link turned up in it since.
  int Open(const std::string& folder, bool resolved = false);
  // Opens Folder only when it is reached without passing any link: 0, ELOOP
  // when a link is on the way, or the reason it cannot be opened.
  int OpenWithoutLinks(const std::string& folder);
  void Close();
  // -1 while none is open, and for the in-memory files.
  int Fd() const { return fd_; }
  // The folder opened, its links resolved, ending in "/".
  const std::string& Path() const { return path_; }
  const struct stat& Status() const { return st_; }
  // A readable descriptor of the folder, for listing it (by its name when in
  // memory): -1 with errno set when none can be had.
  int OpenReadable() const;
  // EUntrustedFile naming the folder when its path leads elsewhere by now.
  void CheckInPlace() const;
  // The status of the entry Name of the folder, not followed; false when
  // there is none (errno set).
  bool EntryStatus(const std::string& name, struct stat& st) const;

private:
  int fd_ = -1;
  std::string path_;
  struct stat st_ {};
};

// A file as it was opened for reading, with the folder it was opened in: what
// replaces it, backs it up or removes it goes through these descriptors.
struct TOpenedFile {
  TOpenFolder folder;
  std::string name;  // in the folder
  int fd = -1;
  struct stat st {};
  TOpenedFile() = default;
  ~TOpenedFile();
  TOpenedFile(const TOpenedFile&) = delete;
  TOpenedFile& operator=(const TOpenedFile&) = delete;
  std::string Path() const { return folder.Path() + name; }
  // EUntrustedFile naming the file when its name holds another file by now,
  // or its folder was swapped.
  void CheckInPlace() const;
  // Removes the file's name once CheckInPlace passed: 0 or the reason.
  int Remove() const;
};

// Opens the file Path with Flags (O_NOFOLLOW and O_CLOEXEC added) relative
// to its folder opened as TOpenFolder does; with FollowName a link of the
// user's own at the name is followed first. -1 with errno set when it fails.
int OpenInFolder(const std::string& path, int flags, mode_t mode = 0, bool followName = false);
// Removes the entry Path (a link itself, not what it leads to): 0 or the reason.
int RemoveFile(const std::string& path);
// Makes the folder Path (one level): 0 or the reason (EEXIST when an entry is there).
int MakeFolder(const std::string& path, mode_t mode);

// How a TReplacementFile is made.
struct TReplaceOptions {
  // The file whose permission bits (and, where allowed, owner) the new file
  // gets when it replaces none; empty: the target itself.
  std::string modeFrom;
  // A symlinked target is replaced at the file it leads to. Off for names
  // that come from outside: the link itself is then the name, never followed.
  bool followLinks = true;
  // Sync the data before the rename. Off only for files that need to outlive
  // the process but not the system (a trace rewritten for every line).
  bool durable = true;
  // In a folder every user may write (sticky or world-writable, like /tmp)
  // the file is made readable by its owner only.
  bool privateInSharedFolder = false;
  // The permission bits (and owner) of this status instead of ModeFrom's.
  const struct stat* modeOf = nullptr;
  // The file that was read and is now replaced: the new file goes into the
  // folder it was opened in, under its name, and only while that name still
  // holds the same file (else EUntrustedFile names it).
  std::shared_ptr<const TOpenedFile> replaces;
  // The folder the target's name is in, opened already (it outlives the file).
  const TOpenFolder* inFolder = nullptr;
};

// The replacement of one file. The temporary file is a hidden name beside the
// target (".<name>.tidelarn-XXXXXX") that no "*.ext" pattern matches and no
// user's file carries; it is removed again unless committed. Temporary files
// of that pattern that a killed run left in the folder are removed when they
// are over an hour old (once per folder and process).
class TReplacementFile {
public:
  // The new file gets the permission bits (and, where allowed, the owner) of
  // an existing Target, else 0666 less the umask.
  explicit TReplacementFile(std::string target, std::string_view modeFrom = {});
  TReplacementFile(std::string target, const TReplaceOptions& options);
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  void Write(std::string_view data);
  // Writes the pieces one after the other with as few calls as possible.
  void WritePieces(const std::vector<std::string_view>& pieces);
  // Writes Data without its CR bytes.
  void WriteWithoutCR(std::string_view data);
  // Makes the data durable and closes the temporary file.
  void Finish();
  // Writes out what is buffered but leaves the data unsynced and the file
  // open, for a batch that syncs many files together (TReplacementBatch).
  void FinishUnsynced();
  // Puts the finished file in the target's place; unsynced data is synced
  // first. The folder is synced at once, or collected (TFolderSyncs).
  void Commit();
  // The same, but only when no file of the target's name exists; false then
  // (and the temporary file is removed).
  bool CommitIfAbsent();
  // Puts the finished file under Name, a file of the target's folder, only
  // when no entry of that name exists (a link included); false when one
  // does, and the file stays ready for another name. Other failures raise.
  bool CommitAsNew(const std::string& name);

  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }

private:
  friend class TReplacementBatch;
  void Flush();
  // Starts writing the data out without waiting (a batch's first round).
  void StartSync();
  [[noreturn]] void Fail(const std::string& path, int err);
  // Before a rename: the folder is still in place and the name holds no
  // swapped-in link (the file replaced, when there is one).
  void CheckTarget();

  std::string target_, temp_;
  // The folder written into, opened once, and the names in it.
  TOpenFolder folder_;
  std::shared_ptr<const TOpenedFile> replaces_;
  const TOpenFolder* inFolder_ = nullptr;
  int dfd_ = -1;
  std::string folderPath_, name_, tempName_;
  // Links at the name were followed: one there now was swapped in.
  bool checkName_ = false;
  // Where the file goes: the target, or the file a symlinked target leads to.
  std::string path_;
  // The target's own name was a link when the file was begun.
  bool nameIsLink_ = false;
  int fd_ = -1;
  bool committed_ = false;
  bool durable_ = true;
  // Kept whole for the in-memory files; no temporary file then.
  bool inMemory_ = false;
  std::string buffer_;
  size_t written_ = 0;
};

// Replacements that become durable together: the data of all files is synced
// in one round before the first rename, so a sweep pays the disk's latency
// once per batch instead of once per file. No file is renamed before its data
// is durable; after a crash every target holds its old or its new complete
// content. While a batch is open it is the current one (CompletePendingReplacements).
class TReplacementBatch {
public:
  TReplacementBatch();
  // Whatever is still pending is completed (errors are swallowed here: call
  // Complete to hear of them).
  ~TReplacementBatch();
  TReplacementBatch(const TReplacementBatch&) = delete;
  TReplacementBatch& operator=(const TReplacementBatch&) = delete;

  // Takes a file after FinishUnsynced. BeforeRename runs once its data is
  // durable, right before its rename; AfterRename right after it. Neither
  // runs for a file whose data could not be made durable.
  void Add(std::unique_ptr<TReplacementFile> file, std::function<void()> beforeRename = {},
           std::function<void()> afterRename = {});
  size_t Count() const { return pending_.size(); }
  size_t Bytes() const { return bytes_; }
  // Syncs and renames everything pending. A file that cannot be synced keeps
  // its old target (its temporary file is removed); the others are renamed;
  // then one error naming every failure is raised, also those that
  // CompleteQuietly met: EUntrustedFile when each met a swapped or untrusted
  // folder or file, else EInOutError.
  void Complete();
  // The same, but a failure is only remembered for the next Complete.
  void CompleteQuietly();

private:
  // Syncs and renames what is pending; failures are added to Failure.
  void RenamePending();
  struct TPending {
    std::unique_ptr<TReplacementFile> file;
    std::function<void()> before, after;
  };
  std::vector<TPending> pending_;
  size_t bytes_ = 0;
  std::string failure_;
  // Every failure so far met a swapped folder or file (EUntrustedFile).
  bool onlySwapped_ = true;
  TReplacementBatch* outer_;
};

// Completes the current batch, if any: called before anything outside the
// running correction could look at the files (a program is started, a script
// reads a file by name). A failure reaches the batch's owner.
void CompletePendingReplacements();

// While one is open, folders are synced once each when the outermost closes,
// instead of after every rename in them. A rename needs no folder sync to be
// safe (the renamed file's data is durable before it); the folder sync only
// makes the new names themselves durable, and once per run is enough.
class TFolderSyncs {
public:
  TFolderSyncs();
  ~TFolderSyncs();
  TFolderSyncs(const TFolderSyncs&) = delete;
  TFolderSyncs& operator=(const TFolderSyncs&) = delete;
};

// While one is open, folders are synced at once and a failed folder sync is
// not told: for a file whose every failure is to be ignored (a record kept
// only for other programs).
class TQuietFolderSyncs {
public:
  TQuietFolderSyncs();
  ~TQuietFolderSyncs();
  TQuietFolderSyncs(const TQuietFolderSyncs&) = delete;
  TQuietFolderSyncs& operator=(const TQuietFolderSyncs&) = delete;
};

// Writes Data to Path through a TReplacementFile.
void ReplaceFileContent(const std::string& path, std::string_view data);

// Makes Backup a regular file holding what File holds (for a symlinked File,
// what the file it leads to holds): a second name of that file when the file
// system allows, else a synced copy. An older Backup is replaced only once the
// new one is complete. When neither works, nothing is changed and EInOutError
// names both files.
void MakeBackup(const std::string& file, const std::string& backup);
// The same from the file as it was opened for reading (named File in errors):
// linked by its descriptor, or copied from it, never opened by name again.
void MakeBackup(const TOpenedFile& source, const std::string& file, const std::string& backup);

// Copies From to To unless To exists. A failed copy leaves no To behind.
// False when nothing was copied; EUntrustedFile when another user's file or
// link stood in the way (planted, or swapped in meanwhile).
bool CopyFileIfAbsent(const std::string& from, const std::string& to);

// Copies the regular file From to To; an existing To is replaced only with
// Overwrite (through a temporary file, so it is never left half-written).
// False when nothing was copied; EUntrustedFile as above.
bool CopyRegularFile(const std::string& from, const std::string& to, bool overwrite);
// Both names lead to the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Reads the whole of a regular file into Data (room for Spare more bytes
// reserved). 0, or the reason of the failure: ENOENT only when there is no
// such file, EISDIR for a folder, EINVAL for anything else that is no regular
// file; Data is empty then.
int ReadWholeFile(const std::string& path, std::string& data, size_t spare = 0);
// Bytes of a file in a buffer of their own, which is not cleared before the read.
struct TFileBytes {
  std::unique_ptr<char[]> bytes;
  size_t size = 0, capacity = 0;
};
// The same into Data (its buffer is reused when large enough).
int ReadWholeFile(const std::string& path, TFileBytes& data, size_t spare = 0);
// The same; false with errno set when it fails.
bool ReadRegularFile(const std::string& path, std::string& data);
// The same; false when there is no such file, EInOutError naming the file and
// the reason for any other failure.
bool ReadFileIfExists(const std::string& path, std::string& data, size_t spare = 0);
// The text of a failure to read or write Path, or to list the folder Path,
// for the callers' own exceptions.
std::string ReadErrorText(const std::string& path, int err);
std::string FolderReadErrorText(const std::string& folder, int err);
std::string WriteErrorText(const std::string& path, int err);
// The system's reason for the failure Err, in the internal charset; never
// empty (0, a failure that set no error number, has a text too).
std::string ErrorReason(int err);

// A file or link refused because someone else may have put it there.
class EUntrustedFile : public EInOutError {
public:
  using EInOutError::EInOutError;
};

// The file a symlink chain leads to (Path itself when it is no link), with no
// link left on the way. In a folder others may write a link is followed only
// when the current user or root owns it; another user's raises EUntrustedFile
// naming it, and so does a chain that cannot be followed to its end (too many
// links, too long a path).
std::string ResolveLinks(std::string path);

// Whether users other than the current one may write Folder: its group or
// everyone may write it, or it belongs to another user than the current one
// or root.
bool OthersMayWrite(const std::string& folder);
// For a file that steers the programs (a settings file, the header script, an
// include): EUntrustedFile naming it when it lies in a folder others may write
// and another user than the current one or root owns it, or a link on the way
// to it (see ResolveLinks). A missing file passes. Only a name is checked: what
// is read goes through ReadTrustedFile, which checks what it opened.
void CheckTrustedFile(const std::string& path);

// ReadWholeFile for a file whose content steers the programs or goes into
// what they write (settings, scripts and their includes, messages, the text
// files a profile or script names): the links on the way are followed as
// ResolveLinks says, the file is opened without following a link, and the
// opened file is refused (EUntrustedFile naming it) when another user than
// the current one or root owns it and its folder is one others may write.
// The bytes come from that same opened file, so nothing swapped in after the
// check is read.
int ReadTrustedFile(const std::string& path, std::string& data, size_t spare = 0);
int ReadTrustedFile(const std::string& path, TFileBytes& data, size_t spare = 0);
// The same, keeping the file open in Opened for what replaces it (not for the
// in-memory files).
int ReadTrustedFile(const std::string& path, TFileBytes& data, size_t spare,
                    std::shared_ptr<TOpenedFile>& opened);
int ReadTrustedFile(const std::string& path, std::string& data,
                    std::shared_ptr<TOpenedFile>& opened);
// The same; false when there is no such file, EInOutError naming the file and
// the reason for any other failure.
bool ReadTrustedFileIfExists(const std::string& path, std::string& data);

// Removes the temporary files of the pattern TReplacementFile uses that are
// regular files of this user, unchanged for over an hour (a kill left them),
// from Folder. Any other file stays. Done once per folder and process;
// failures are ignored.
void RemoveStaleTemporaries(const std::string& folder);
// Whether Name (no folder) is one of TReplacementFile's temporary names.
bool IsTemporaryName(std::string_view name);

// Test seam: when set, asked before every read(2) of a whole-file read; a
// result other than 0 fails that read with this errno.
void SetReadFault(std::function<int(const std::string& path)> fault);

// Test seam: files kept in memory that stand in for the disk, so that fuzz
// targets and tests run the file-handling paths without disk writes, locks and
// syncs. While a set is installed, whole-file reads, TReplacementFile (and what
// is built on it), RegularFileStatus, FileExists, CreateUniqueFile and the INI
// writers' lock see only its files, by the exact path they are named with. The
// programs never install one.
struct TMemoryFiles {
  std::map<std::string, std::string, std::less<>> files;
};
// Installs Files (nullptr: the disk again); returns the set it replaces.
TMemoryFiles* SetMemoryFiles(TMemoryFiles* files);
TMemoryFiles* MemoryFiles();

// The status of Path when it is a regular file (false and errno set when it
// is not). In-memory files are never older than the current second.
bool RegularFileStatus(const std::string& path, struct stat& st);
