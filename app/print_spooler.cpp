#include "app/print_spooler.h"

#include <algorithm>
#include <utility>

namespace loomway {

TSpoolOutcome SendPrintJob(const TSpoolJob &job, std::chrono::milliseconds limit) {
  TSpoolOutcome outcome;
  outcome.To = job.To;
  if (job.To == TPrintTo::Folder) {
    outcome.Sent = PrintToFolder(job.Folder, job.Bytes, job.Time);
  } else if (job.To == TPrintTo::Command) {
    if (limit > std::chrono::milliseconds(0))
      outcome.Sent = PrintToCommand(job.Command, job.Bytes, static_cast<int>(limit.count()));
    else
      outcome.Sent.Error = "the program closed before it was sent";
  } else {
    outcome.Sent.Error = "printing is off";
  }
  // Never dropped: the job waits in a file for the user to print or save it.
  if (!outcome.Sent.Ok)
    outcome.Kept = PrintToFolder(job.KeepFolder, job.Bytes, job.Time, "unprinted-");
  return outcome;
}

void TPrintSpooler::Submit(TSpoolJob job) {
  const std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(job));
  if (!thread_.joinable())
    thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void TPrintSpooler::Stop(std::chrono::milliseconds budget) {
  std::thread running;
  {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable())
      return;
    stopping_ = true;
    stopBy_ = std::chrono::steady_clock::now() + budget;
    running = std::move(thread_);
    wake_.notify_one();
  }
  running.join();
  const std::lock_guard lock(mutex_);
  stopping_ = false;
}

void TPrintSpooler::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty())
      return; // stopping, and nothing left
    TSpoolJob job = std::move(waiting_.front());
    waiting_.pop_front();
    std::chrono::milliseconds limit = job.Limit;
    if (stopping_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stopBy_ - std::chrono::steady_clock::now());
      limit = std::min(limit, left);
    }
    lock.unlock();
    TSpoolOutcome outcome = SendPrintJob(job, limit);
    done_(job.Id, std::move(outcome));
    lock.lock();
  }
}

} // namespace loomway
