// Print jobs sent from a thread of their own, one at a time in the order given, so a slow or
// hung print command never holds the window. A job that cannot be sent is kept in a file on
// that thread too, so it survives the window closing before its outcome is shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/print_sink.h"
#include "profiles/loomway_setting.h"

namespace loomway {

struct TSpoolJob {
  std::size_t Id = 0; // the caller's, handed back with the outcome
  std::string Bytes;
  std::chrono::system_clock::time_point Time;
  TPrintTo To = TPrintTo::None;
  std::vector<std::string> Command; // for TPrintTo::Command
  std::string Folder;               // for TPrintTo::Folder
  // Where a job that cannot be sent is kept, as "unprinted-<date>_<time>.prn".
  std::string KeepFolder;
  // A command still running after this is killed.
  std::chrono::milliseconds Limit{30000};
};

struct TSpoolOutcome {
  TPrintTo To = TPrintTo::None;
  TPrintOutcome Sent;
  // Only for a job not sent: the file that keeps it, or why it could not be kept.
  TPrintOutcome Kept;
};

class TPrintSpooler {
public:
  // Done is called on the spooler's thread after each job, in order.
  using TDone = std::function<void(std::size_t id, TSpoolOutcome outcome)>;
  explicit TPrintSpooler(TDone done) : done_(std::move(done)) {}
  ~TPrintSpooler() { Stop(std::chrono::milliseconds(0)); }
  TPrintSpooler(const TPrintSpooler &) = delete;
  TPrintSpooler &operator=(const TPrintSpooler &) = delete;

  // Queues a job behind those not yet sent. Any thread.
  void Submit(TSpoolJob job);
  // Returns once every job is done: the one running finishes within its own limit, and those
  // waiting are still sent while `budget` from now lasts; the rest are kept unsent. Submit may
  // start the spooler again afterwards.
  void Stop(std::chrono::milliseconds budget);

private:
  void Run();

  TDone done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TSpoolJob> waiting_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopBy_;
  std::thread thread_; // started by the first job
};

// Sends the job where it says, giving a command at most `limit` (none at all when it is 0); a
// job not sent is kept.
TSpoolOutcome SendPrintJob(const TSpoolJob &job, std::chrono::milliseconds limit);

} // namespace loomway
