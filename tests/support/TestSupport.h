// Helpers shared by the tests: temporary folders, files and running the built programs.
//
// Every test binary linking these runs in an environment of its own, set up
// before its first test whoever starts it (ctest or a developer's shell): no
// TIDELARN_*, XDG_*, LANG, LC_*, DISPLAY, WAYLAND_* or GNUPGHOME of the
// caller's, HOME a fresh folder of the run's own, umask 022. A test that needs
// one of these passes it to the program in RunProcess's Env, or sets it in the
// process for its own time only and restores it. TMPDIR stays the caller's and
// may hold blanks, quotes and "$": a path for a shell (a fake program) goes
// through ShellQuote, a path in a script's quoted text or a command line lies
// in a PlainDir. TempDir paths are TMPDIR resolved, as the programs report them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A fresh folder under $TMPDIR (links resolved) that is removed with everything in it.
class TempDir {
public:
  TempDir();
  // The same under Base instead.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path of a file in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// A fresh folder for sockets and for what makes its own (gpg-agent): a
// socket's whole path must fit in sun_path (108 bytes), so it lies under /tmp
// whatever TMPDIR holds. Only the owner may enter it (mkdtemp's 0700).
class SocketDir : public TempDir {
public:
  SocketDir() : TempDir("/tmp") {}
};

// A fresh folder for a test that writes its path into a script's quoted text
// or a Windows-style command line, neither of which can hold every character
// a TMPDIR may: under TMPDIR when its path holds no quote, "$", "`" or
// backslash, else under /tmp.
class PlainDir : public TempDir {
public:
  PlainDir();
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// A user id other than the one the tests run as: nobody's, unless that is
// the tests' own.
unsigned AnotherUid();

// S as one word of a shell command, whatever it holds (blanks, quotes, $).
std::string ShellQuote(const std::string& s);

// A child process that exchanges the entries A and B (renameat2 with
// RENAME_EXCHANGE) over and over while the object lives, as another user
// flipping a folder or file with a link would; it stops after a bounded
// number of exchanges at the latest. Afterwards A and B hold what they held
// before (an odd last exchange is undone).
class TSwapper {
public:
  TSwapper(std::string a, std::string b);
  ~TSwapper();
  TSwapper(const TSwapper&) = delete;
  TSwapper& operator=(const TSwapper&) = delete;

private:
  std::string a_, b_;
  unsigned long inode_ = 0;
  int pid_ = -1;
};

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs a program with arguments (no shell) and an optional extra environment
// ("NAME=value"), collecting its output.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& cwd = {});

// An X display number that is the test's own while the object lives: neither
// a socket file nor a lock file of a server exists for it, and its abstract
// socket (which X clients try first, and which a server starting on the number
// would need) is bound here. Not listening, every connection to it is refused:
// a display that is certainly unreachable. Listening, the test accepts the
// connections on Fd() and plays the server.
class TOwnDisplay {
public:
  explicit TOwnDisplay(bool listening = false);
  ~TOwnDisplay();
  TOwnDisplay(const TOwnDisplay&) = delete;
  TOwnDisplay& operator=(const TOwnDisplay&) = delete;
  const std::string& Name() const { return name_; }  // ":n"
  int Fd() const { return fd_; }

private:
  int fd_ = -1;
  std::string name_;
};

// Whether strace can trace here: it injects the failures no file system makes
// on request. Tests that need it skip without it.
bool StraceWorks();
// Runs Program under "strace -f -qq" with the given strace options (no leak
// checker of a sanitizer build: it cannot work under ptrace).
ProcessResult RunTraced(const std::vector<std::string>& straceOptions, const std::string& program,
                        const std::vector<std::string>& args, std::vector<std::string> env = {},
                        const std::string& cwd = {});

// Copies the built Only_VQ (and the data files it needs) into Dir and returns its path.
std::string InstallOnlyVQ(const std::string& dir);

// The bundled sample profile set up in Dir: its Tidelarn.ini text (messages
// in Dir/messages, returned for more keys to be added and written by the
// caller) and its header.def copied there.
std::string SampleProfile(const std::string& dir);
// Runs the Only_VQ installed in Dir on the profile News, with Dir as its home
// and news server folder, HOME (and the XDG folders) Home, no display, UTF-8
// C locale, UTC.
ProcessResult RunNewsProfile(const std::string& dir, const std::string& home);

// Ends the gpg-agent of the GNUPGHOME Home and waits until it is gone: it
// writes into its folder as it ends, so a folder removed before would stay.
void StopGpgAgent(const std::string& home);

// Loads the shared charset table from the source tree's data/charsets.dat
// (once per process; the program directory is left as it was).
void LoadCharsetTables();

// The text without what a profile's corrections may change: quote marks,
// blanks, tabs and line ends.
std::string CoreText(std::string_view text);

// Name of a row of a parameterised test: "c" and the row's number, then the
// row's text with every run of other characters than ASCII letters and digits
// as one "_", at most 40 of them. Unique through the number, the same in every
// build, and never mistaken by ctest's discovery for a row number alone.
std::string ParamName(std::size_t index, std::string_view text);

// Name generator for INSTANTIATE_TEST_SUITE_P naming each row by one of its
// text fields: NamedBy<&Case::text>().
template <auto Field>
struct NamedBy {
  template <class Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return ParamName(info.index, info.param.*Field);
  }
};
