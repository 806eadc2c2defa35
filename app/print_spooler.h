// Print jobs sent from a thread of their own, one at a time in the order given, so a slow or
// hung print command never holds the window. Every job waits in a file of the print spool
// (TSpoolFile), removed once the job is sent; a job that cannot be sent is kept as a file of its
// own on that thread too, so it survives the window closing before its outcome is shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/print_sink.h"
#include "profiles/loomway_setting.h"

namespace loomway {

// A job's file in the print spool ("job-<date>_<time>.prn"). This process holds a lock on it for
// as long as the job is its own, so a later run tells the jobs a crash left behind (nobody holds
// them) from those of a session still running.
class TSpoolFile {
public:
  // A new, empty file in folder (made when missing); nullptr with the reason in `error`.
  static std::shared_ptr<TSpoolFile> Create(const std::string &folder,
                                            std::chrono::system_clock::time_point when, std::string &error);
  // The jobs left in folder by processes that are gone, now held by this one. Empty files are
  // left alone: their owner may be between creating and locking them.
  static std::vector<std::shared_ptr<TSpoolFile>> TakeLeftovers(const std::string &folder);
  ~TSpoolFile();
  TSpoolFile(const TSpoolFile &) = delete;
  TSpoolFile &operator=(const TSpoolFile &) = delete;

  // Adds bytes at the end; false with the reason in `error` when they cannot all be written.
  bool Append(std::string_view bytes, std::string &error);
  int Fd() const { return fd_; }
  const std::string &Path() const { return path_; }
  std::uint64_t Size() const { return size_; }
  // The job is done with: the file goes (the lock with it once the object goes).
  void Remove();

private:
  TSpoolFile(int fd, std::string path, std::uint64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_;
  std::string path_;
  std::uint64_t size_;
};

struct TSpoolJob {
  std::size_t Id = 0; // the caller's, handed back with the outcome
  std::shared_ptr<TSpoolFile> File;
  std::chrono::system_clock::time_point Time;
  TPrintTo To = TPrintTo::None;
  std::vector<std::string> Command; // for TPrintTo::Command
  std::string Folder;               // for TPrintTo::Folder
  // Where a job that cannot be sent is kept, as "unprinted-<date>_<time>.prn".
  std::string KeepFolder;
  // A command still running after this is killed.
  std::chrono::milliseconds Limit{30000};
  // Why the job may not go where it says (the user did not allow the command): it is kept.
  std::string Blocked;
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
// job not sent is kept. The spool file goes once the job is sent or kept.
TSpoolOutcome SendPrintJob(const TSpoolJob &job, std::chrono::milliseconds limit);
// Keeps a job not sent as "unprinted-<date>_<time>.prn" in folder and removes its spool file.
TPrintOutcome KeepPrintJob(TSpoolFile &file, const std::string &folder,
                           std::chrono::system_clock::time_point when);

} // namespace loomway
