// The SSH client against OpenSSH's own client through the same sshd on 127.0.0.1, in rounds
// that take turns: a 16 MiB text flood into a sink, and a 10 MiB item frame into its file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "platform/ssh_client.h"
#include "support/sshd_process.h"
#include "tools/demo-host/demo_host.h"

namespace loomway::bench {
namespace {

namespace fs = std::filesystem;
using testing::SshdProcess;

constexpr std::size_t kFloodBytes = 16 * kMiB;
constexpr std::size_t kFrameBytes = 10 * kMiB;
// Each measured iteration runs five rounds, each timing this client and then OpenSSH, so drift in
// load falls on both alike.
constexpr int kRounds = 5;

// The effective user's account name, or "root" when it has no password entry; both clients log in
// as it.
std::string LoginName() {
  const passwd *entry = ::getpwuid(::geteuid());
  return entry ? entry->pw_name : "root";
}

// One sshd for the run: every login cats the file named in `which`, behind a raw terminal when
// there is one.
struct Server {
  // serve.sh makes the terminal raw without echo, ignoring failure when there is none, then execs
  // cat on the path read from `which` at that login; ForceCommand runs it for every login, so
  // Serve switches files without restarting sshd.
  Server() {
    testing::WriteTextFile(Folder / "serve.sh",
                           "stty raw -echo 2>/dev/null\nexec cat \"$(cat " + (Folder / "which") + ")\"\n",
                           0755);
    SshdProcess::Options options;
    options.ForceCommand = "/bin/sh " + (Folder / "serve.sh");
    Sshd = std::make_unique<SshdProcess>(options);
    Sshd->Authorize(testing::MakeKeyFile(Folder / "id_bench"));
    ::mkdir((Folder / ".ssh").c_str(), 0700);
    // The host key line lets both clients check the server strictly, with no prompt.
    testing::WriteTextFile(Folder / ".ssh/known_hosts", Sshd->KnownHostsLine() + "\n");
  }
  void Serve(const std::string &file) { testing::WriteTextFile(Folder / "which", file, 0644); }

  TSshEnvironment Environment() const {
    TSshEnvironment env;
    env.Home = Folder.Path().substr(0, Folder.Path().size() - 1);
    env.LocalUser = LoginName();
    env.SshFolder = Folder / ".ssh";
    // Set to mirror the -F /dev/null and GlobalKnownHostsFile=/dev/null given to OpenSSH below.
    env.SystemConfig = Folder / "no-config";
    env.SystemKnownHosts.clear();
    return env;
  }
  TSshLogin Login() const {
    TSshLogin login;
    login.User = LoginName();
    login.KeyFile = Folder / "id_bench";
    return login;
  }

  // `ssh -T ... > /dev/null` from start to exit, in seconds; NaN when it failed.
  double TimeOpenSsh() const {
    // -T asks for no terminal, so serve.sh's stty fails quietly; BatchMode turns any prompt into a
    // failure, and IdentitiesOnly offers just the bench key.
    std::vector<std::string> args{"/usr/bin/ssh",
                                  "-T",
                                  "-F",
                                  "/dev/null",
                                  "-p",
                                  std::to_string(Sshd->Port()),
                                  "-i",
                                  Folder / "id_bench",
                                  "-o",
                                  "IdentitiesOnly=yes",
                                  "-o",
                                  "BatchMode=yes",
                                  "-o",
                                  "UserKnownHostsFile=" + (Folder / ".ssh/known_hosts"),
                                  "-o",
                                  "GlobalKnownHostsFile=/dev/null",
                                  "-o",
                                  "StrictHostKeyChecking=yes",
                                  LoginName() + "@127.0.0.1"};
    // argv points into args, which must outlive execv; the null entry ends the list.
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    // The clock starts before fork, so process start and exec are timed too.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      // The child sends all three standard streams to /dev/null, as ssh -T > /dev/null would;
      // _exit(127) ends it if execv fails, without running the exit handlers copied from the
      // parent.
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start).count();
    // NaN unless ssh exited normally with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : std::nan("");
  }

  testing::TempFolder Folder;
  std::unique_ptr<SshdProcess> Sshd;
};

// Skips the benchmark with the reason CannotRun gives; otherwise the one Server, built on first
// call and kept until exit, is shared by both benchmarks.
Server *TheServer(benchmark::State &state) {
  if (const std::string why = SshdProcess::CannotRun(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  static Server server;
  return &server;
}

// A flood of 16 MiB into the client's chunk counter, until the host ends the session.
double TimeClientFlood(const Server &server, std::size_t expected) {
  TSshClient client;
  client.Environment = server.Environment();
  client.Login = server.Login();
  client.Host = "127.0.0.1";
  client.Port = server.Sshd->Port();
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t bytes = 0;
  bool closed = false;
  // The callbacks update bytes and closed under the mutex, because the waiting thread reads them.
  client.OnDataAvailable = [&](const std::string &chunk) {
    std::lock_guard lock(mutex);
    bytes += chunk.size();
  };
  client.OnDisconnected = [&] {
    std::lock_guard lock(mutex);
    closed = true;
    ended.notify_all();
  };
  const auto start = Clock::now();
  client.Connect(10000);
  std::unique_lock lock(mutex);
  // The predicate also covers a disconnect that comes before the wait begins; the wait gives up
  // after 60 s.
  ended.wait_for(lock, std::chrono::seconds(60), [&] { return closed; });
  const double seconds = Seconds(Clock::now() - start).count();
  // NaN unless the host ended the session and exactly the expected bytes arrived.
  return closed && bytes == expected ? seconds : std::nan("");
}

void BM_FloodSideBySide(benchmark::State &state) {
  Server *server = TheServer(state);
  if (!server)
    return;
  std::string text;
  // Lines are appended until the text reaches 16 MiB, then trimmed to exactly that, possibly
  // mid-line.
  for (int n = 0; text.size() < kFloodBytes; ++n)
    text += "00001234 The quick brown fox jumps over the lazy dog " + std::to_string(n) + "\r\n";
  text.resize(kFloodBytes);
  testing::WriteTextFile(server->Folder / "flood.txt", text, 0644);
  server->Serve(server->Folder / "flood.txt");
  std::vector<double> ours, openssh;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(TimeClientFlood(*server, kFloodBytes));
      openssh.push_back(server->TimeOpenSsh());
    }
    // The manual time is the median of this client's rounds; OpenSSH's median goes only to the
    // report.
    state.SetIterationTime(Median(ours));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFloodBytes));
  Report("flood.ours", Median(ours));
  Report("flood.openssh", Median(openssh));
}
BENCHMARK(BM_FloodSideBySide)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The session over SSH: connect, then the item frame the host sends into its file.
double TimeSessionFrame(const Server &server, std::size_t fileBytes) {
  testing::TempFolder root;
  const std::string data = root / "Bench/";
  fs::create_directories(data);
  std::ofstream(root / "Bench.lwy", std::ios::binary)
      << "HOST=127.0.0.1\r\nPORT=" << server.Sshd->Port() << "\r\nPROTOCOL=ssh\r\nSSHUSER=" << LoginName()
      << "\r\nSSHKEYFILE=" << (server.Folder / "id_bench") << "\r\n";
  TEventLoop loop;
  BenchView view;
  TSystemClock clock;
  auto connection = std::make_unique<TSshClient>();
  connection->Environment = server.Environment();
  TLoomwaySession session(view, loop, std::move(connection), clock);
  session.ExeFolder = root.Path();
  session.ChooseProfile("Bench");
  const auto start = Clock::now();
  session.GoOrStop();
  // TerminalFocused rising above zero is taken as the sign that the frame was handled, and the
  // time stops there.
  const bool written = loop.RunUntil([&] { return view.TerminalFocused > 0; }, std::chrono::seconds(60));
  const double seconds = Seconds(Clock::now() - start).count();
  std::error_code error;
  // With an error_code, file_size returns (uintmax_t)-1 on failure instead of throwing, so a
  // missing file fails the comparison.
  const bool whole = written && fs::file_size(data + "ITEM", error) == fileBytes;
  if (session.Connection().Connected())
    session.GoOrStop();
  return whole ? seconds : std::nan("");
}

void BM_ItemFrameSideBySide(benchmark::State &state) {
  Server *server = TheServer(state);
  if (!server)
    return;
  std::vector<std::string> payload{"ITEM"};
  std::size_t fileBytes = 0;
  for (std::size_t total = 0; total + 81 < kFrameBytes - 64; total += 81) {
    std::string line = "Line " + std::to_string(payload.size()) + " ";
    line.resize(80, '.');
    payload.push_back(std::move(line));
    fileBytes += 82; // written with CR LF
  }
  // The frame is served raw through cat, to this session and to OpenSSH's client alike.
  const std::string frame = demo::HostFrame("6.9", "1", payload);
  testing::WriteTextFile(server->Folder / "frame.bin", frame, 0644);
  server->Serve(server->Folder / "frame.bin");
  std::vector<double> ours, openssh;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(TimeSessionFrame(*server, fileBytes));
      openssh.push_back(server->TimeOpenSsh());
    }
    state.SetIterationTime(Median(ours));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  Report("frame.ours", Median(ours));
  Report("frame.openssh", Median(openssh));
  Report("frame.bytes", static_cast<double>(frame.size()));
}
BENCHMARK(BM_ItemFrameSideBySide)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const char *Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// share is OpenSSH's time over ours, which is our fraction of its throughput on the same bytes:
// 250 ms against 200 ms is 80 %, met; a line is left out when either median is NaN.
void PrintFigures() {
  std::printf("\nFigures against their targets (medians of %d rounds each, taking turns; connection "
              "and login included)\n",
              kRounds);
  if (const double ours = Reported("flood.ours"), theirs = Reported("flood.openssh");
      !std::isnan(ours) && !std::isnan(theirs)) {
    const double share = theirs / ours;
    std::printf("  flood of 16 MiB: Loomway %.1f ms (%.1f MiB/s), ssh -T %.1f ms (%.1f MiB/s): %.0f %% of "
                "OpenSSH's throughput (target >= 80 %%) %s\n",
                ours * 1e3, 16 / ours, theirs * 1e3, 16 / theirs, 100 * share, Verdict(share >= 0.8));
  }
  if (const double ours = Reported("frame.ours"), theirs = Reported("frame.openssh");
      !std::isnan(ours) && !std::isnan(theirs)) {
    // Lower is better here: 300 ms against 200 ms gives 1.50x, which still meets the target.
    const double ratio = ours / theirs;
    std::printf("  item frame of %.0f MiB to its file: Loomway %.1f ms, ssh -T ... cat %.1f ms: %.2fx "
                "(target <= 1.5x) %s\n",
                Reported("frame.bytes") / kMiB, ours * 1e3, theirs * 1e3, ratio, Verdict(ratio <= 1.5));
  }
}

} // namespace
} // namespace loomway::bench

// A main of its own, rather than BENCHMARK_MAIN, so the figures print after all benchmarks;
// unrecognized arguments end the run with status 1.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  loomway::bench::PrintFigures();
  return 0;
}
