// loomway-demo-host: a telnet host on 127.0.0.1 for trying and testing Loomway. See README.md.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "demo_host.h"

using namespace loomway::demo;

namespace {

// Cap on session threads alive at once; a connection accepted while this many run is closed
// straight away.
constexpr int kMaxSessions = 16;
// Set by SIGINT and SIGTERM, and by SIGALRM in stdio mode; the accept loop polls it and every
// session gets it by reference, so one store stops them all.
std::atomic<bool> gStop{false};

void OnSignal(int) {
  gStop = true;
}

// Every bad command line ends here: the problem and the flag summary go to stderr and the process
// exits with status 2.
[[noreturn]] void Usage(const std::string &problem) {
  std::cerr << "loomway-demo-host: " << problem << "\n"
            << "usage: loomway-demo-host [--port N] [--user NAME] [--password TEXT] [--no-login]\n"
               "  [--no-options] [--pinport 1|2] [--phrase TEXT] [--pin-time HH:MM:SS]\n"
               "  [--timeout SECONDS] [--idle SECONDS] [--once] [--stdio] [--verbose]\n"
               "  [--no-ok] [--close-in-frame] [--close-in-upload] [--damage-upload] [--silent-upload]\n"
               "  [--frame-pieces N] [--item-lines N]\n";
  std::exit(2);
}

// The whole text must be a base-10 number within low..high, so "", "12x" or an out-of-range value
// exits through Usage; for example Number("--pinport", "3", 0, 2) exits, while "2" returns 2.
int Number(const std::string &flag, const std::string &value, int low, int high) {
  char *end = nullptr;
  const long n = std::strtol(value.c_str(), &end, 10);
  if (value.empty() || *end != '\0' || n < low || n > high)
    Usage(flag + " wants a number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int>(n);
}

DemoOptions Parse(int argc, char **argv) {
  DemoOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i], value;
    // A flag may carry its value as "--port=2323" as well as "--port 2323"; the value is
    // everything after the first '='.
    const bool inlineValue = flag.find('=') != std::string::npos;
    if (inlineValue) {
      value = flag.substr(flag.find('=') + 1);
      flag = flag.substr(0, flag.find('='));
    }
    // next() returns the inline value, or else takes the following argument, exiting if none is
    // left; flags without values never call it, so "--once=x" is accepted with the value ignored.
    auto next = [&]() -> std::string {
      if (inlineValue)
        return value;
      if (i + 1 >= argc)
        Usage(flag + " wants a value");
      return argv[++i];
    };
    // Flags are read left to right, so a repeated flag keeps its last value; port 0 lets the
    // system pick the port, which Listen then reports.
    if (flag == "--port")
      o.Port = Number(flag, next(), 0, 65535);
    else if (flag == "--user")
      o.User = next();
    else if (flag == "--password")
      o.Password = next();
    else if (flag == "--no-login")
      o.Login = false;
    else if (flag == "--no-options")
      o.Negotiate = false;
    else if (flag == "--pinport")
      o.PinPort = Number(flag, next(), 0, 2);
    else if (flag == "--phrase")
      o.Phrase = next();
    else if (flag == "--pin-time")
      o.PinTime = next();
    else if (flag == "--timeout")
      o.TimeoutSeconds = Number(flag, next(), 1, 24 * 3600);
    else if (flag == "--idle")
      o.IdleSeconds = Number(flag, next(), 1, 24 * 3600);
    else if (flag == "--once")
      o.Once = true;
    else if (flag == "--stdio")
      o.Stdio = true;
    else if (flag == "--verbose")
      o.Verbose = true;
    else if (flag == "--no-ok")
      o.NoOk = true;
    else if (flag == "--close-in-frame")
      o.CloseInFrame = true;
    else if (flag == "--close-in-upload")
      o.CloseInUpload = true;
    else if (flag == "--damage-upload")
      o.DamageUpload = true;
    else if (flag == "--silent-upload")
      o.SilentUpload = true;
    else if (flag == "--frame-pieces")
      o.FramePieces = Number(flag, next(), 1, 1000);
    else if (flag == "--item-lines")
      o.ItemLines = Number(flag, next(), 0, 100000);
    else if (flag == "--help" || flag == "-h")
      Usage("a telnet host for Loomway's tests");
    else
      Usage("unknown flag " + flag);
  }
  return o;
}

// getsockname reads back the bound port so a port of 0 prints the real one; std::endl flushes it
// at once for a parent reading standard output. Any failure among socket, bind, listen and
// getsockname exits with status 1.
int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never reachable from elsewhere
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    std::cerr << "loomway-demo-host: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno)
              << "\n";
    std::exit(1);
  }
  std::cout << ntohs(addr.sin_port) << std::endl;
  return fd;
}

// Done is set by the session thread as its last step, so the main loop can join a finished thread
// without blocking.
struct Running {
  std::thread Thread;
  std::atomic<bool> Done{false};
};

} // namespace

int main(int argc, char **argv) {
  const DemoOptions options = Parse(argc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // A write to a client that has gone away then fails with an error instead of killing the whole
  // host.
  std::signal(SIGPIPE, SIG_IGN);
  if (options.Stdio) {
    // One session under sshd: its life and idle limits still hold.
    ItemStore store(options.ItemLines);
    std::signal(SIGALRM, OnSignal);
    alarm(static_cast<unsigned>(options.TimeoutSeconds));
    RunStdioSession(options, store, gStop);
    return 0;
  }
  const int listener = Listen(options.Port);
  ItemStore store(options.ItemLines);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(options.TimeoutSeconds);
  auto lastActivity = Clock::now();
  // A list keeps each Running at a fixed address while others are added and erased; the session
  // thread holds a reference to its own entry.
  std::list<Running> sessions;
  bool served = false;
  while (!gStop) {
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (it->Done) {
        it->Thread.join();
        it = sessions.erase(it);
        // Idle time counts from the last session's end, not from start-up.
        lastActivity = Clock::now();
      } else {
        ++it;
      }
    }
    if (options.Once && served && sessions.empty())
      break;
    if (Clock::now() >= deadline) {
      std::cerr << "loomway-demo-host: time is up, stopping\n";
      break;
    }
    // The idle limit applies only while no session runs; a long session never trips it.
    if (sessions.empty() && Clock::now() - lastActivity > std::chrono::seconds(options.IdleSeconds)) {
      std::cerr << "loomway-demo-host: idle, stopping\n";
      break;
    }
    pollfd p{listener, POLLIN, 0};
    // The 100 ms poll bounds how late the stop flag, the deadline and finished sessions are
    // noticed when no client connects.
    if (poll(&p, 1, 100) != 1)
      continue;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Surplus connections, and any after the first in --once mode, are accepted and closed at
    // once, so the client sees the connection drop.
    if (sessions.size() >= kMaxSessions || (options.Once && served)) {
      close(fd);
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    served = true;
    auto &running = sessions.emplace_back();
    // options and store are captured by reference; both outlive every thread because all threads
    // are joined before main returns.
    running.Thread = std::thread([fd, &options, &store, &running] {
      RunSession(fd, options, store, gStop);
      running.Done = true;
    });
  }
  // Raising the flag asks the remaining sessions to finish, so the joins below can complete.
  gStop = true;
  for (auto &s : sessions)
    s.Thread.join();
  close(listener);
  return 0;
}
