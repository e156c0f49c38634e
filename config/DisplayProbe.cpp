#include "DisplayProbe.h"

#include <QLibraryInfo>

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A display that accepts the connection and never answers (a frozen server, a
// dead forwarded display) counts as none after this long: a run started by a
// server must never hang on it.
constexpr std::chrono::seconds kTimeLimit{3};

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::max<long long>(left, 0));
}

// A full connection through the library Qt's X platform uses itself, so the
// server's refusals (authorisation, too many clients) count as well. Loaded at
// run time: the program needs it only when X is asked for. The programs ignore
// SIGPIPE, so a server that drops the connection while the set-up is written
// makes this false instead of ending the process.
// xcb_connect blocks without limit (on the connect, the set-up reply, a host
// name's lookup) and nothing in its interface bounds it; handing it a socket
// of our own would mean looking up the Xauthority cookie outside xcb. So it
// runs on a thread of its own, left behind when the limit passes; should it
// ever return, it disconnects by itself.
std::future<bool> StartXCheck(const std::string& display) {
  if (display.empty()) return {};
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  static void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!lib) return {};  // then Qt's X platform cannot load either
  auto connect = reinterpret_cast<Connect>(dlsym(lib, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(lib, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "xcb_disconnect"));
  if (!connect || !hasError || !disconnect) return {};
  std::promise<bool> answer;
  std::future<bool> reachable = answer.get_future();
  try {
    std::thread([=, answer = std::move(answer)]() mutable {
      void* c = connect(display.c_str(), nullptr);
      const bool ok = c && hasError(c) == 0;
      if (c) disconnect(c);
      answer.set_value(ok);
    }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  return reachable;
}

// The answer of a check started on a thread, as far as it came by the
// deadline.
bool Answered(std::future<bool>& check, Clock::time_point deadline) {
  return check.valid() && check.wait_until(deadline) == std::future_status::ready && check.get();
}

// The socket of the Wayland display, as the client library finds it; empty
// when there is none to try.
std::string WaylandSocketPath() {
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";  // the client library's default
  if (name[0] == '/') return name;
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  return runtime.empty() ? "" : runtime + "/" + name;
}

bool WaylandAnswers(const std::string& path, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A server whose backlog is full accepts nobody: tried again until the limit.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  for (;;) {
    ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok || (errno != EAGAIN && errno != EINTR) || MillisecondsLeft(deadline) <= 0) break;
    poll(nullptr, 0, 50);
  }
  // A compositor that took the connection into its backlog may still be
  // frozen: it must answer a wl_display.sync (object 1, request 0, 12 bytes,
  // new callback 2) before the limit.
  if (ok) {
    const uint32_t sync[3] = {1, 12u << 16, 2};
    ok = send(fd, sync, sizeof sync, MSG_NOSIGNAL) == ssize_t(sizeof sync);
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    while (ok && (ready = poll(&p, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    char reply;
    ok = ok && ready == 1 && recv(fd, &reply, 1, MSG_DONTWAIT) == 1;
  }
  close(fd);
  return ok;
}

// On a thread of its own, so that the X display's answer need not wait for
// it; it ends by the deadline.
std::future<bool> StartWaylandCheck(const std::string& path, Clock::time_point deadline) {
  if (path.empty()) return {};
  std::promise<bool> answer;
  std::future<bool> reachable = answer.get_future();
  try {
    std::thread([=, answer = std::move(answer)]() mutable {
      answer.set_value(WaylandAnswers(path, deadline));
    }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  return reachable;
}

bool HoldsWaylandPlugin(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d))
    if (std::string_view(e->d_name).starts_with("libqwayland")) found = true;
  closedir(d);
  return found;
}

// Where Qt looks for its platform plugins: the folder named for them, the
// plugin folders named by the user, its own.
bool WaylandPluginInstalled() {
  if (const std::string own = Env("QT_QPA_PLATFORM_PLUGIN_PATH");
      !own.empty() && HoldsWaylandPlugin(own))
    return true;
  const std::string paths = Env("QT_PLUGIN_PATH");
  for (size_t start = 0; start < paths.size();) {
    size_t end = std::min(paths.find(':', start), paths.size());
    if (end > start && HoldsWaylandPlugin(paths.substr(start, end - start) + "/platforms"))
      return true;
    start = end + 1;
  }
  return HoldsWaylandPlugin(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                            "/platforms");
}

std::string Named(const char* variable, const char* byDefault = "") {
  const std::string value = Env(variable);
  return std::string(variable) + "=" + (value.empty() ? byDefault : value);
}

}  // namespace

TDisplayCheck CheckDisplay() {
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  const std::string platforms = Env("QT_QPA_PLATFORM");
  std::vector<std::string> order;  // the platforms Qt tries, in its order
  for (size_t start = 0; start <= platforms.size() && !platforms.empty();) {
    size_t end = std::min(platforms.find(';', start), platforms.size());
    std::string name = platforms.substr(start, end - start);
    name = name.substr(0, name.find(':'));  // options follow a ":"
    start = end + 1;
    if (!name.empty()) order.push_back(name);
  }
  if (order.empty()) {
    if (x.empty() && wayland.empty()) return {};
    order = {"xcb", "wayland"};
  }
  const bool automatic = platforms.empty();
  // Qt takes the first platform it can start: none after one that needs no
  // display is tried.
  const auto plain = std::find_if(order.begin(), order.end(), [](const std::string& name) {
    return name != "xcb" && !name.starts_with("wayland");
  });
  if (plain != order.end()) order.erase(plain + 1, order.end());
  // Both displays are tried at once against one limit, so that two frozen
  // ones cost no more than one.
  const auto deadline = Clock::now() + kTimeLimit;
  const auto wanted = [&](bool forX) {
    return std::any_of(order.begin(), order.end(), [forX](const std::string& name) {
      return forX ? name == "xcb" : name.starts_with("wayland");
    });
  };
  const bool handedDown = !Env("WAYLAND_SOCKET").empty();  // a connection handed down
  const std::string socketPath = handedDown ? "" : WaylandSocketPath();
  std::future<bool> xCheck, waylandCheck;
  if (wanted(true)) xCheck = StartXCheck(x);
  if (wanted(false)) waylandCheck = StartWaylandCheck(socketPath, deadline);
  std::optional<bool> xAnswer, waylandAnswer;
  const auto reached = [&](std::future<bool>& check, std::optional<bool>& answer) {
    if (!answer) answer = Answered(check, deadline);
    return *answer;
  };
  const auto xReached = [&] { return reached(xCheck, xAnswer); };
  const auto waylandReached = [&] { return handedDown || reached(waylandCheck, waylandAnswer); };

  TDisplayCheck failed;
  failed.state = TDisplayState::Unreachable;
  for (const std::string& name : order) {
    if (name == "xcb") {
      if (xReached()) return {TDisplayState::Available, {}, ""};
      if (!x.empty()) failed.names.push_back(Named("DISPLAY"));
    } else if (name.starts_with("wayland")) {
      if (waylandReached() && !WaylandPluginInstalled())
        return {TDisplayState::NoWaylandPlugin, {Named("WAYLAND_DISPLAY", "wayland-0")}, ""};
      if (waylandReached()) {
        if (automatic) setenv("QT_QPA_PLATFORM", "wayland", 1);
        return {TDisplayState::Available, {}, socketPath};
      }
      if (!wayland.empty()) failed.names.push_back(Named("WAYLAND_DISPLAY"));
    } else {
      return {TDisplayState::Available, {}, ""};
    }
  }
  if (failed.names.empty()) return {};
  return failed;
}
