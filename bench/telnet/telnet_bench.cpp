// Receive speed of the telnet client: the stream splitter alone, and whole reads over a
// loopback socket with the reader thread handing on every chunk.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "platform/loopback_server.h"
#include "platform/telnet_client.h"
#include "platform/telnet_protocol.h"

namespace {

using loomway::TelnetCommand;

// Host output as it comes: text lines, a doubled 0xFF now and then, a few commands.
std::string SampleStream(std::size_t size) {
  // Each line carries a doubled 0xFF, which telnet reads as one data byte 0xFF, and colour
  // escapes; every 100th line from the first adds two commands, and the result can exceed size by
  // up to one line.
  std::string s;
  for (int n = 0; s.size() < size; ++n) {
    s += "00001234 The quick brown fox jumps over the lazy dog \xFF\xFF \x1b[1;31mred\x1b[m\r\n";
    if (n % 100 == 0)
      s += "\xFF\xF1\xFF\xFB\x01";
  }
  return s;
}

// One splitter is fed every 1024-byte slice in turn; data is cleared for each slice and reserved
// once, so its capacity is reused.
void BM_SplitterFeed(benchmark::State &state) {
  const std::string stream = SampleStream(1 << 20);
  loomway::TelnetStreamSplitter splitter;
  std::string data;
  data.reserve(1024);
  const auto ignore = [](const TelnetCommand &) {};
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += 1024) {
      data.clear();
      splitter.Feed(std::string_view(stream).substr(at, 1024), data, ignore);
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_SplitterFeed);

void BM_ClientReceive(benchmark::State &state) {
  const std::string stream = SampleStream(16 << 20);
  std::string all;
  // Splitting the whole stream once gives the data bytes the client should deliver, without
  // commands and with 0xFF undoubled; the wait compares with this, not with the raw size.
  loomway::TelnetStreamSplitter().Feed(stream, all, [](const TelnetCommand &) {});
  const std::size_t expected = all.size();
  for (auto _ : state) {
    loomway::testing::LoopbackServer server;
    loomway::TIdTelnet client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    std::mutex mutex;
    std::condition_variable done;
    std::size_t chunks = 0, bytes = 0;
    client.OnDataAvailable = [&](const std::string &chunk) {
      std::lock_guard lock(mutex);
      ++chunks;
      bytes += chunk.size();
      done.notify_all();
    };
    client.Connect(10000);
    server.Accept();
    // Sending on its own thread leaves this one free to wait, for up to 30 s, until the expected
    // bytes arrive.
    std::thread host([&] { server.Send(stream); });
    {
      std::unique_lock lock(mutex);
      done.wait_for(lock, std::chrono::seconds(30), [&] { return bytes >= expected; });
    }
    host.join();
    client.Disconnect();
    // Records how many chunks the last pass took to deliver the data.
    state.counters["chunks"] = static_cast<double>(chunks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ClientReceive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
