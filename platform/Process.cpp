/*
 * Starts external programs with posix_spawn, either waiting for them, optionally capturing stdout
 * through a pipe, or leaving them detached through an intermediate fork. Both paths first complete
 * pending file replacements and share Start, which binds stdin to /dev/null, sets the working
 * folder, resets SIGPIPE and passes on the environment plus extra entries. Helpers split and quote
 * command lines by quote-and-backslash rules, search PATH and clamp exit codes to 0 .. 255.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "SafeFile.h"

extern char** environ;

// Words are separated by spaces or tabs outside quotes, and quotes toggle quoting without being
// kept. For example `"x y" z` gives "x y" and "z", and `""` gives one empty word.
std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string word;
    bool inQuotes = false;
    while (i < s.size()) {
      char c = s[i];
      if (!inQuotes && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        // A run of n backslashes before a quote yields n/2 backslashes, and an odd n also makes
        // that quote literal, so `a\\\"b` gives `a\"b`. A run before anything else is kept as it
        // is.
        if (i < s.size() && s[i] == '"') {
          word.append(n / 2, '\\');
          if (n % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote stands for one literal quote.
        if (inQuotes && i + 1 < s.size() && s[i + 1] == '"') {
          word += '"';
          i += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      word += c;
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

// A quote after n backslashes becomes 2n+1 backslashes and the quote, so `a\"` becomes `a\\\"`.
// With closeFollows, trailing backslashes are doubled so the closing quote is not escaped: `x\`
// becomes `x\\`.
std::string EscapeInQuotes(std::string_view text, bool closeFollows) {
  std::string out;
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      if (c == '"') out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += c;
  }
  if (closeFollows) out.append(backslashes, '\\');
  return out;
}

std::string FindProgram(std::string_view name) {
  if (name.empty()) return {};
  auto runnable = [](const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  // A name containing '/' is checked as given, with no PATH search.
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return runnable(p) ? p : std::string();
  }
  const char* path = std::getenv("PATH");
  // If PATH is unset, a fixed list is searched; the first runnable regular file with execute
  // permission wins.
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry, as in "a::b", means the current directory.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(name);
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

namespace {

// Output: the write end of a pipe for the program's stdout, or -1.
bool Start(const std::string& program, const std::vector<std::string>& args,
           const SpawnOptions& options, pid_t& pid, int output = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdin reads /dev/null; stdout is replaced only when a pipe is given, and stderr is always
  // inherited.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&fa, output, 1);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.workDir.c_str());
  // The GUI programs ignore SIGPIPE for their display connection; an ignored
  // signal would be passed on, and the programs they start expect the default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the program path itself.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), options.extraEnv.begin(), options.extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The program is spawned by path as given, with no PATH search here; pid is valid only when this
  // returns true.
  int rc = posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0;
}

// What the program writes to the pipe, until it closes it or ends: whatever it
// started may hold the pipe open long after.
std::string ReadOutput(int fd, pid_t pid) {
  std::string text;
  char buffer[4096];
  // A pidfd lets poll notice the child ending even while others hold the pipe; if it cannot be
  // opened (-1), plain blocking reads run until end of file.
  const int ended = int(syscall(SYS_pidfd_open, pid, 0));
  pollfd fds[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
  bool drain = false;
  while (true) {
    if (!drain && ended >= 0) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The child ended with no data ready, so switch to non-blocking reads: the loop then takes
      // what is left and stops at EAGAIN instead of waiting for the pipe to close.
      if (fds[1].revents != 0 && fds[0].revents == 0) {
        // Ended: what it wrote is in the pipe already.
        drain = true;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      }
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (ended >= 0) close(ended);
  return text;
}

int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A signal death maps to 128 plus the signal, so SIGKILL gives 137; a failed waitpid gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Returns false only when the program could not be started; exitCode stays -1 until the child is
// waited for.
bool SpawnAndWait(const std::string& program, const std::vector<std::string>& args, int& exitCode,
                  const SpawnOptions& options) {
  // The program may look at files whose saves are still pending.
  CompletePendingReplacements();
  pid_t pid;
  exitCode = -1;
  if (!options.output) {
    if (!Start(program, args, options, pid)) return false;
    exitCode = Wait(pid);
    return true;
  }
  options.output->clear();
  int pipeFds[2];
  // O_CLOEXEC keeps both ends out of the child except as its stdout, which dup2 sets up.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const bool started = Start(program, args, options, pid, pipeFds[1]);
  // The parent closes its copy of the write end, so the read end can see end of file.
  close(pipeFds[1]);
  // Output is read before Wait, so the child never blocks on a full pipe while the parent waits.
  if (started) *options.output = ReadOutput(pipeFds[0], pid);
  close(pipeFds[0]);
  if (!started) return false;
  exitCode = Wait(pid);
  return true;
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options) {
  // An intermediate child starts the program and exits at once, so the program
  // is re-parented to init and never lingers as our zombie.
  if (FindProgram(program).empty()) return false;
  CompletePendingReplacements();
  pid_t mid = fork();
  if (mid < 0) return false;
  if (mid == 0) {
    // The new session detaches the program from the caller's terminal; the grandchild's pid is
    // discarded.
    setsid();
    pid_t pid;
    // _exit skips the exit handlers and stdio buffers copied into the forked child.
    _exit(Start(program, args, options, pid) ? 0 : 1);
  }
  // True means only that the intermediate child started the program; the program's own exit is
  // never observed.
  return Wait(mid) == 0;
}

// Anything outside 0 .. 255, such as -1 or 256, becomes 255.
int ClampExitCode(long long code) { return (code >= 0 && code <= 255) ? int(code) : 255; }
