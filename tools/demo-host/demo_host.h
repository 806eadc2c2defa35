// The demo host: what one telnet session with a Pick-style host looks like from the program's
// side (login, PinPort prompt, command prompt, the editor verb's bridge, screens and floods).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace loomway::demo {

struct DemoOptions {
  int Port = 0;
  std::string User = "demo";
  std::string Password = "demo";
  bool Login = true;
  bool Negotiate = true;
  int PinPort = 0;          // 0 none, 1 or 2
  std::string Phrase;       // version 2's shared phrase
  std::string PinTime;      // fixed time stamp of the prompt; empty: the clock's
  int IdleSeconds = 600;    // a session, or the host without sessions, idle this long ends
  int TimeoutSeconds = 600; // the host's whole life
  bool Once = false;        // exit when the first session ends
  bool Stdio = false;       // one session on standard input and output, no listening
  bool Verbose = false;
  // Scenarios for tests of the program's failure handling.
  bool NoOk = false;          // the editor verb never answers "OK"
  bool CloseInFrame = false;  // an item content frame is cut off by closing the connection
  bool CloseInUpload = false; // the connection closes after the first batch of an upload
  bool DamageUpload = false;  // every upload is answered as damaged
  bool SilentUpload = false;  // the end of an upload is never answered
  int FramePieces = 1;        // frames go out in this many writes, 30 ms apart
  int ItemLines = 120;        // lines of the item BIG
};

// The items of the host's one file, shared by all sessions.
class ItemStore {
public:
  explicit ItemStore(int bigLines);
  bool Get(const std::string &name, std::vector<std::string> &lines);
  void Put(const std::string &name, std::vector<std::string> lines);
  std::vector<std::string> Names();

private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> items_;
};

// Runs one connection to its end; never throws.
void RunSession(int fd, const DemoOptions &options, ItemStore &store, const std::atomic<bool> &stop);
// Runs one session on standard input and output (sshd's ForceCommand): no telnet negotiation or
// doubling, the terminal in raw mode, the terminal type from TERM. Never throws.
void RunStdioSession(const DemoOptions &options, ItemStore &store, const std::atomic<bool> &stop);

// Bridge frame as the host sends it: kind in line 2, the request id in line 16, then the payload.
std::string HostFrame(const std::string &kind, const std::string &id,
                      const std::vector<std::string> &payload);

} // namespace loomway::demo
