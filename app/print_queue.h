// A session's print jobs on the window thread, with bounds a host cannot push past: the job the
// terminal is still handing over stays in memory up to MemoryLimit and then goes on in a file;
// every complete job waits in a file of the print spool until the spooler has sent it, so a
// crash loses none; at most kMaxWaiting jobs wait and later ones are refused; screen prints that
// come less than kMergeGap apart make one job; the list keeps every job's record, and copies of
// the bytes only of the newest kKeptBytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/print_spooler.h"
#include "platform/clock.h"

namespace loomway {

// A print job of this session and what became of it.
struct TPrintJobRecord {
  std::chrono::system_clock::time_point Time;
  std::uint64_t Size = 0;
  // A copy of the job's bytes while HasBytes (the job lies within the list's newest bytes).
  std::string Bytes;
  bool HasBytes = false;
  // The file that keeps a job not sent; empty when there is none.
  std::string KeptFile;
  // The command line or file it went to (while Running, the command line or folder it goes
  // to); on failure, also the file that keeps it.
  std::string Where;
  // Still waiting or being sent (Ok and Error say nothing yet).
  bool Running = true;
  bool Ok = false;
  std::string Error;
};

// Where a job goes and where it waits meanwhile, as the connection's profile says.
struct TPrintRoute {
  TSpoolJob Job; // To, Command, Folder, KeepFolder, Limit, Blocked
  std::string SpoolFolder;
};

class TPrintQueue {
public:
  struct THost {
    // Where a job queued now goes.
    std::function<TPrintRoute()> Route;
    // A line for the terminal (the line end is added).
    std::function<void(const std::string &line)> Tell;
    // A record was added or changed.
    std::function<void()> Changed;
    // Runs a call on the window thread later, unless the queue's owner is gone by then. Any
    // thread.
    std::function<void(std::function<void()>)> Post;
  };
  TPrintQueue(THost host, TClock &clock);

  static constexpr std::size_t kMaxWaiting = 100;
  static constexpr std::uint64_t kKeptBytes = 16 << 20;
  static constexpr std::chrono::milliseconds kMergeGap{100};
  // The most of one job held in memory while it arrives.
  std::uint64_t MemoryLimit = std::uint64_t{64} << 20;

  // Bytes of the job the terminal is handing over.
  void Part(std::string part);
  // The rest of that job (or a whole job): it is queued.
  void Finish(std::string rest);
  // A screen or line printed on its own: it joins the screens printed just before it, else
  // starts a job that waits kMergeGap for more.
  void Screen(std::string screen);
  // Hands the waiting screens to the spooler once kMergeGap has passed without another (the
  // session's timer), or at once (the host's stream ended).
  void Tick();
  void Release();
  // Returns once every queued job is sent or kept: see TPrintSpooler::Stop.
  void Stop(std::chrono::milliseconds budget);
  // Jobs that an earlier run left in the route's spool (it ended before sending them) are kept as
  // unprinted files, listed, and told in one line.
  void TakeLeftovers(const TPrintRoute &route);

  const std::vector<TPrintJobRecord> &Records() const { return records_; }
  // Jobs refused because kMaxWaiting were waiting.
  std::size_t Refused() const { return refused_; }
  // Whether the job's bytes are still at hand (a copy, or the file that keeps it).
  bool CanResend(std::size_t index) const;
  // Queues the job again as a new one; throws std::runtime_error when it cannot.
  void Resend(std::size_t index);
  // Writes the job to a file; throws std::runtime_error naming the file when it cannot.
  void Save(std::size_t index, const std::string &fileName) const;

private:
  // A job not yet queued: its parts in memory, or its spool file once it has one.
  struct TNewJob {
    std::vector<std::string> Parts;
    std::uint64_t Size = 0;
    std::shared_ptr<TSpoolFile> File;
    std::string Error; // why it could not be written to the spool
  };
  void Add(TNewJob &job, std::string bytes);
  // Moves the job's parts into a new spool file.
  void Spill(TNewJob &job, const std::string &spoolFolder);
  // Records a complete job and hands it to the spooler, or holds it for more screens; refused
  // when kMaxWaiting are waiting.
  void Queue(TNewJob job, bool hold);
  void Done(std::size_t index, const TSpoolOutcome &outcome);
  // A failure line, said for the first of a run of failures only.
  void TellFailure(const std::string &line);
  // Drops the copies of bytes beyond the newest kKeptBytes.
  void TrimCopies();

  THost host_;
  TClock &clock_;
  std::vector<TPrintJobRecord> records_;
  TNewJob open_;
  std::optional<TSpoolJob> held_;
  TClock::TimePoint lastScreen_;
  std::size_t waiting_ = 0;
  std::size_t refused_ = 0;
  bool refusing_ = false;
  bool failing_ = false;
  // Last, so that its thread ends before anything it reaches goes.
  TPrintSpooler spooler_;
};

} // namespace loomway
