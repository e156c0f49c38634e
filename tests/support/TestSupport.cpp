/*
 * Provides the helpers the tests share: temporary folders, reading and writing files, child
 * processes started with posix_spawn with their output collected, runs under strace, an owned X
 * display number, a renaming child for race tests, and setting up the built Only_VQ with its
 * sample profile. A gtest global environment registered during static initialisation removes the
 * caller's variables and points HOME at a fresh TempDir before the first test. Every later
 * RunProcess inherits that cleaned environment and adds its own Env on top. RunTraced,
 * RunNewsProfile and StopGpgAgent all go through RunProcess, and TempDir paths come from
 * ResolvedBase so they match the paths the programs print.
 */
#include "TestSupport.h"

#include "ProgramDir.h"
#include "Process.h"
#include "uCharsets.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared here because the standard headers need not declare it; OwnEnvironment walks it and
// RunProcess copies it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one both fall back to /tmp.
  return base && *base ? base : "/tmp";
}

// Base as the programs report it: links resolved, no "//" from a trailing slash.
std::string ResolvedBase(const std::string& base) {
  std::error_code ec;
  // canonical fails on a path that does not exist, and the base is then kept as given, unresolved.
  fs::path resolved = fs::canonical(base, ec);
  std::string path = ec ? base : resolved.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What the caller's shell may hold that would lead the programs to the
// caller's own settings, messages, news server, display or language.
bool CallersVariable(std::string_view name) {
  // Prefixes cover whole families such as LC_ALL or XDG_CONFIG_HOME, while the exact list needs
  // full equality, so HOMEDIR is kept.
  for (std::string_view prefix : {"TIDELARN_", "XDG_", "LC_", "WAYLAND_"})
    if (name.starts_with(prefix)) return true;
  for (std::string_view exact : {"HOME", "DISPLAY", "LANG", "LANGUAGE", "GNUPGHOME"})
    if (name == exact) return true;
  return false;
}

// Every test binary runs in an environment of its own, set before the first
// test: none of the caller's variables above, a fresh home folder, umask 022.
class OwnEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // 022 removes write permission for group and others on new files, so the files the programs
    // create get the same modes whatever the caller's umask is.
    umask(022);
    // Names are collected first and unset afterwards, because unsetenv changes the environ array
    // being walked.
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry = *e;
      // An entry with no "=" is taken whole as its name.
      const std::string_view name = entry.substr(0, entry.find('='));
      if (CallersVariable(name)) names.emplace_back(name);
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    // The home folder is made after the unsetting, under the caller's TMPDIR, and TearDown removes
    // it.
    home_.emplace();
    setenv("HOME", home_->Path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

private:
  std::optional<TempDir> home_;
};

// Registration happens during static initialisation, before the tests run; gtest owns and deletes
// the environment object.
[[maybe_unused]] ::testing::Environment* const kOwnEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnEnvironment);

}  // namespace

TempDir::TempDir() : TempDir(TempBase()) {}

TempDir::TempDir(const std::string& base) {
  // mkdtemp replaces the six X's in place and creates the folder with mode 0700, failing rather
  // than reusing a name that already exists.
  std::string tmpl = ResolvedBase(base) + "/tidelarn-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

PlainDir::PlainDir()
    : TempDir([] {
        const std::string base = ResolvedBase(TempBase());
        // Example: a TMPDIR of /home/a$b/tmp holds "$", so the folder goes under /tmp instead;
        // blanks alone do not cause the fallback.
        return base.find_first_of("\"'$`\\") == std::string::npos ? base : "/tmp";
      }()) {}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

TSwapper::TSwapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
  struct stat st {};
  // lstat does not follow a link at A, so the recorded inode belongs to the entry A itself; the
  // destructor compares against it to tell whether A ended up swapped.
  lstat(a_.c_str(), &st);
  inode_ = st.st_ino;
  // Both processes continue from here; the parent returns at once with the child's pid.
  pid_ = fork();
  if (pid_ != 0) return;
  for (long i = 0; i < 20000000; ++i)
    renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
  // _exit skips the atexit handlers and stdio flushing inherited from the test process, so the
  // child runs none of the parent's clean-up.
  _exit(0);
}

TSwapper::~TSwapper() {
  // The -1 left by a failed fork means there is nothing to stop or undo.
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, and waitpid then reaps the child, so no exchange happens after this
  // point.
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Back as before when the count of exchanges was odd.
  struct stat st {};
  // Example: after 7 exchanges A holds what B held, so its inode differs from the recorded one and
  // one more exchange restores both; after 8 they match and nothing is done.
  if (lstat(a_.c_str(), &st) == 0 && st.st_ino != inode_)
    renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE);
}

unsigned AnotherUid() { return geteuid() == 65534 ? 65533 : 65534; }

std::string ShellQuote(const std::string& s) {
  // Example: it's becomes 'it'\''s', which a shell reads back as the single word it's.
  std::string quoted = "'";
  for (char c : s) {
    if (c == '\'')
      quoted += "'\\''";  // ends the quote, a quoted ', quotes again
    else
      quoted += c;
  }
  return quoted + "'";
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input reads /dev/null, so a program that asks for input sees end of file instead of
  // waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  posix_spawn_file_actions_addclose(&fa, errPipe[0]);
  // The child changes folder before exec, so a relative program path is resolved from Cwd;
  // addchdir_np is a glibc extension.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  // A variable given replaces the inherited one: the first of a name is the one read.
  auto given = [&env](std::string_view entry) {
    // The name keeps its "=", so a given "HOME=/x" replaces an inherited "HOME=/y" but not
    // "HOMEDIR=/z".
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(name); });
  };
  for (char** e = environ; *e; ++e)
    if (!given(*e)) envStore.emplace_back(*e);
  for (const auto& e : env) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must close its write ends, or reading would never reach end of file after the child
  // exits.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult r;
  // A failed spawn leaves exitCode at -1, with the message in err.
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.err = "spawn failed";
    return r;
  }
  // Both pipes are drained together, so a child that fills one pipe while the test waits on the
  // other cannot stall.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // POLLHUP and POLLERR also lead to a read, which then returns 0 or an error and retires that
      // pipe; a pipe set to -1 is skipped here and ignored by poll.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        (k == 0 ? r.out : r.err).append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file, or a read error other than an interruption, retires the pipe; an
        // interrupted read is retried on the next round.
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the status is the finished child's.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported the way shells report it: killed by SIGKILL (9) gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TOwnDisplay::TOwnDisplay(bool listening) {
  // Display numbers 150 to 399 are tried in turn until one binds.
  for (int n = 150; n < 400 && fd_ < 0; ++n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    // A number whose socket file or lock file exists belongs to a server, running or left behind,
    // and is skipped.
    if (fs::exists(path) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the value-initialised address, which puts the name in Linux's
    // abstract namespace.
    std::memcpy(addr.sun_path + 1, path.data(), path.size());  // the abstract name
    // The length covers exactly the leading zero and the name with no terminating zero, because
    // abstract names are matched byte for byte.
    const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failed bind means another process holds that abstract name, so the socket is closed and
    // the next number is tried.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        (!listening || listen(fd, 8) == 0)) {
      fd_ = fd;
      name_ = ":" + std::to_string(n);
    } else {
      close(fd);
    }
  }
  if (fd_ < 0) throw std::runtime_error("no display number free for a test display");
}

TOwnDisplay::~TOwnDisplay() { close(fd_); }

bool StraceWorks() {
  // The function-local static runs the check once per process: strace must trace a run of true
  // through to a zero exit.
  static const bool works = RunProcess("/usr/bin/strace", {"-o", "/dev/null", "true"}).exitCode == 0;
  return works;
}

ProcessResult RunTraced(const std::vector<std::string>& straceOptions, const std::string& program,
                        const std::vector<std::string>& args, std::vector<std::string> env,
                        const std::string& cwd) {
  // -f follows forked children, and -qq silences strace's attach and exit notes so they do not mix
  // into the output.
  std::vector<std::string> all = {"-f", "-qq"};
  all.insert(all.end(), straceOptions.begin(), straceOptions.end());
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  // Env is a copy, so this addition reaches only this run, and RunProcess lets it replace any
  // inherited ASAN_OPTIONS.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  return RunProcess("/usr/bin/strace", all, env, cwd);
}

std::string InstallOnlyVQ(const std::string& dir) {
  std::string target = dir + "/Only_VQ";
  // ONLY_VQ_PATH and TIDELARN_SOURCE_DIR come from the build; overwrite_existing lets the same
  // folder be installed into twice.
  fs::copy_file(ONLY_VQ_PATH, target, fs::copy_options::overwrite_existing);
  for (const char* f : {"charsets.dat", "lHeader.txt", "pgp"}) {
    fs::path src = fs::path(TIDELARN_SOURCE_DIR) / "data" / f;
    if (fs::exists(src)) fs::copy_file(src, fs::path(dir) / f, fs::copy_options::overwrite_existing);
  }
  return target;
}

std::string SampleProfile(const std::string& dir) {
  const fs::path sample = fs::path(TIDELARN_SOURCE_DIR) / "data/sample";
  std::string ini = ReadFile((sample / "Tidelarn.ini").string());
  // Every @WORK@ (6 characters) becomes Dir, e.g. "@WORK@/messages" with Dir /t/x gives
  // "/t/x/messages".
  for (size_t p; (p = ini.find("@WORK@")) != std::string::npos;) ini.replace(p, 6, dir);
  fs::copy_file(sample / "header.def", fs::path(dir) / "header.def", fs::copy_options::overwrite_existing);
  return ini;
}

ProcessResult RunNewsProfile(const std::string& dir, const std::string& home) {
  // The empty DISPLAY and WAYLAND_DISPLAY replace the inherited ones; TZ=UTC0 fixes times at UTC
  // with no daylight rule.
  return RunProcess(dir + "/Only_VQ", {"News"},
                    {"TIDELARN_HOME=" + dir, "TIDELARN_NEWSSERVER=" + dir, "HOME=" + home,
                     "XDG_CONFIG_HOME=" + home, "XDG_RUNTIME_DIR=" + home, "DISPLAY=", "WAYLAND_DISPLAY=",
                     "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TZ=UTC0"},
                    dir);
}

void LoadCharsetTables() {
  // The program directory points at data only for the load and is restored on both paths, with the
  // exception rethrown unchanged.
  std::string saved = ProgramDir();
  SetProgramDir(std::string(TIDELARN_SOURCE_DIR) + "/data");
  try {
    GetCSInfos();
  } catch (...) {
    SetProgramDir(saved);
    throw;
  }
  SetProgramDir(saved);
}

std::string CoreText(std::string_view text) {
  std::string out;
  for (char c : text)
    if (std::string_view("> \t\r\n").find(c) == std::string_view::npos) out += c;
  return out;
}

std::string ParamName(std::size_t index, std::string_view text) {
  std::string name = "c" + std::to_string(index);
  std::size_t kept = 0;
  bool gap = true;
  // Example: index 3 and "Hello, world!" give "c3_Hello_world": a letter or digit at the start or
  // after a gap gets "_" first.
  for (char c : text) {
    // Only kept letters and digits count towards the 40; the underscores do not.
    if (kept >= 40) break;
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (plain) {
      if (gap) name += '_';
      name += c;
      ++kept;
    }
    gap = !plain;
  }
  return name;
}

namespace {

// Waits until the process Pid has ended (gone, or a zombie nobody reaps);
// bounded only so that a broken set-up cannot hang the suite.
void AwaitProcessEnd(const std::string& pid) {
  // 6000 rounds of 10 ms bound the wait at about a minute.
  for (int i = 0; i < 6000; ++i) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // An unreadable stat file means the process no longer exists.
    if (!std::getline(stat, line)) return;
    // The state letter follows the last ") ", because the command name in parentheses may itself
    // hold parentheses or blanks.
    const size_t state = line.rfind(") ");
    if (state == std::string::npos || line[state + 2] == 'Z' || line[state + 2] == 'X') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void StopGpgAgent(const std::string& home) {
  const std::string connect = FindProgram("gpg-connect-agent");
  const std::string conf = FindProgram("gpgconf");
  // Nothing is done when the lookup for gpgconf comes back empty.
  if (conf.empty()) return;
  const std::vector<std::string> env = {"GNUPGHOME=" + home};
  const std::string pid =
      connect.empty() ? std::string() : RunProcess(connect, {"--no-autostart", "getinfo pid", "/bye"}, env).out;
  RunProcess(conf, {"--kill", "gpg-agent"}, env);
  // The pid is the text between "D " and the first line end; without such a line the kill is not
  // waited for.
  if (pid.starts_with("D ")) AwaitProcessEnd(pid.substr(2, pid.find('\n') - 2));
}
