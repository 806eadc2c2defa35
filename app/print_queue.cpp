/*
 * Gathers the terminal's print output into jobs, records each job, and hands complete jobs to the
 * spooler's thread. Part and Finish build the one open job, while Screen merges screen prints that
 * arrive close together into a held job, which Tick or the next Release hands over. Queue puts
 * every job into a spool file before submitting it, caps how many jobs wait, and appends a record
 * whose index becomes the job's Id. Done, posted back to the window thread from the spooler's
 * callback, fills in that record. TrimCopies bounds the in-memory copies, and Resend and Save
 * reuse a record's copy or its kept file.
 */
#include "app/print_queue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "platform/text_file.h"

namespace loomway {

namespace {

std::string RouteText(const TSpoolJob &job) {
  return job.To == TPrintTo::Folder ? job.Folder : JoinWords(job.Command);
}

// shrink_to_fit is needed to give the copy's memory back; clearing alone keeps the capacity.
void DropCopy(TPrintJobRecord &record) {
  record.HasBytes = false;
  record.Bytes.clear();
  record.Bytes.shrink_to_fit();
}

} // namespace

// The callback runs on the spooler's thread, so Done is posted to the window thread rather than
// called there. records_ and waiting_ are therefore changed from the window thread.
TPrintQueue::TPrintQueue(THost host, TClock &clock)
    : host_(std::move(host)), clock_(clock), spooler_([this](std::size_t index, TSpoolOutcome outcome) {
        host_.Post([this, index, outcome = std::move(outcome)] { Done(index, outcome); });
      }) {}

void TPrintQueue::Add(TNewJob &job, std::string bytes) {
  // Size still grows after a failure, so the record shows how much the host sent.
  job.Size += bytes.size();
  if (!job.Error.empty())
    return; // the job is lost already: what follows goes nowhere
  if (job.File) {
    job.File->Append(bytes, job.Error);
    return;
  }
  job.Parts.push_back(std::move(bytes));
  // Once the job passes MemoryLimit (64 MiB by default), everything moves into a file, and later
  // calls take the job.File branch above.
  if (job.Size > MemoryLimit)
    Spill(job, host_.Route().SpoolFolder);
}

void TPrintQueue::Spill(TNewJob &job, const std::string &spoolFolder) {
  // If the file cannot be created, File stays null and Error is set. The loop stops at the first
  // failure, and the parts are dropped either way.
  job.File = TSpoolFile::Create(spoolFolder, std::chrono::system_clock::now(), job.Error);
  for (const std::string &part : job.Parts)
    if (!job.File || !job.File->Append(part, job.Error))
      break;
  job.Parts.clear();
  job.Parts.shrink_to_fit();
}

void TPrintQueue::Part(std::string part) {
  Add(open_, std::move(part));
}

void TPrintQueue::Finish(std::string rest) {
  Add(open_, std::move(rest));
  Release(); // screens printed before it go first
  // std::exchange queues the open job and leaves a fresh, empty one for the next Part.
  Queue(std::exchange(open_, TNewJob()), false);
}

void TPrintQueue::Screen(std::string screen) {
  const TClock::TimePoint now = clock_.Now();
  if (held_ && now - lastScreen_ < kMergeGap) {
    std::string error;
    // The held job was spilled by Queue, so it always has a file to append to.
    if (held_->File->Append(screen, error)) {
      lastScreen_ = now;
      TPrintJobRecord &record = records_[held_->Id];
      record.Size += screen.size();
      // The copy is extended only while the merged job stays within kKeptBytes. Once it passes,
      // the copy is dropped, and HasBytes stays false for the rest of the merge.
      if (record.HasBytes && record.Bytes.size() + screen.size() <= kKeptBytes)
        record.Bytes += screen;
      else
        DropCopy(record);
      return;
    }
    // The spool is full: what was held goes, and this screen fails on its own.
  }
  // This screen came after the gap, or the append failed: earlier held screens go to the spooler
  // first, and this one becomes the new held job.
  Release();
  lastScreen_ = now;
  TNewJob job;
  Add(job, std::move(screen));
  Queue(std::move(job), true);
}

void TPrintQueue::Tick() {
  if (held_ && clock_.Now() - lastScreen_ >= kMergeGap)
    Release();
}

void TPrintQueue::Release() {
  if (!held_)
    return;
  spooler_.Submit(std::move(*held_));
  held_.reset();
}

void TPrintQueue::Stop(std::chrono::milliseconds budget) {
  Release();
  spooler_.Stop(budget);
}

void TPrintQueue::Queue(TNewJob job, bool hold) {
  // A refused job's file is removed. Only the first refusal in a run tells the terminal; the run
  // ends when a later job is accepted.
  if (waiting_ >= kMaxWaiting) {
    ++refused_;
    if (job.File)
      job.File->Remove();
    if (!std::exchange(refusing_, true))
      host_.Tell("Print job refused: " + std::to_string(kMaxWaiting) + " jobs are waiting to print already.");
    host_.Changed();
    return;
  }
  refusing_ = false;
  const TPrintRoute route = host_.Route();
  TPrintJobRecord record;
  record.Time = std::chrono::system_clock::now();
  record.Size = job.Size;
  record.Where = RouteText(route.Job);
  // A job still in memory keeps a copy when it is at most kKeptBytes (16 MiB). It is then spilled,
  // so every queued job waits in a file.
  if (!job.File && job.Error.empty()) {
    if (job.Size <= kKeptBytes) {
      record.HasBytes = true;
      for (const std::string &part : job.Parts)
        record.Bytes += part;
    }
    Spill(job, route.SpoolFolder);
  }
  // A job that failed to reach the spool gets a finished, failed record and is never counted in
  // waiting_.
  if (!job.Error.empty()) {
    if (job.File)
      job.File->Remove();
    record.Running = false;
    record.Error = "it could not be written to the print spool " + route.SpoolFolder + ": " + job.Error;
    TellFailure("Print job not printed: " + record.Error);
    records_.push_back(std::move(record));
    TrimCopies();
    host_.Changed();
    return;
  }
  TSpoolJob spool = route.Job;
  // The Id is the index this record is about to take, which is how Done finds it.
  spool.Id = records_.size();
  spool.File = std::move(job.File);
  spool.Time = record.Time;
  records_.push_back(std::move(record));
  TrimCopies();
  ++waiting_;
  if (hold)
    held_ = std::move(spool);
  else
    spooler_.Submit(std::move(spool));
  host_.Changed();
}

void TPrintQueue::Done(std::size_t index, const TSpoolOutcome &outcome) {
  // An Id outside the list is ignored without changing waiting_.
  if (index >= records_.size())
    return;
  --waiting_;
  TPrintJobRecord &job = records_[index];
  job.Running = false;
  job.Ok = outcome.Sent.Ok;
  job.Where = outcome.Sent.Where;
  job.Error = outcome.Sent.Error;
  if (job.Ok) {
    failing_ = false;
  } else {
    const TPrintOutcome &kept = outcome.Kept;
    std::string line =
        "Print job not printed: " + std::string(outcome.To == TPrintTo::Folder ? "folder " : "command ") +
        outcome.Sent.Where + ": " + outcome.Sent.Error;
    line += kept.Ok ? "; kept in " + kept.Where : "; could not be kept in " + kept.Where + ": " + kept.Error;
    if (kept.Ok) {
      job.Where += " (kept in " + kept.Where + ")";
      job.KeptFile = kept.Where;
    }
    TellFailure(line);
  }
  host_.Changed();
}

void TPrintQueue::TellFailure(const std::string &line) {
  // A printer that is gone fails every job: the first says so, the list shows the rest.
  if (!std::exchange(failing_, true))
    host_.Tell(line);
}

void TPrintQueue::TrimCopies() {
  std::uint64_t total = 0;
  // The walk runs newest first, and total counts dropped copies too, so once the sum passes 16 MiB
  // every older copy goes. With copies of 8 MiB (newest) and then 10 MiB, the sum reaches 18 MiB
  // and the 10 MiB copy is dropped.
  for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
    if (!record->HasBytes)
      continue;
    total += record->Bytes.size();
    if (total > kKeptBytes)
      DropCopy(*record);
  }
}

void TPrintQueue::TakeLeftovers(const TPrintRoute &route) {
  const std::vector<std::shared_ptr<TSpoolFile>> files = TSpoolFile::TakeLeftovers(route.SpoolFolder);
  if (files.empty())
    return;
  for (const std::shared_ptr<TSpoolFile> &file : files) {
    TPrintJobRecord record;
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file->Path(), error);
    // If the file's time cannot be read, the current time stands in.
    record.Time = error ? std::chrono::system_clock::now() : std::chrono::file_clock::to_sys(written);
    record.Size = file->Size();
    record.Running = false;
    record.Error = "left unprinted by an earlier run";
    const TPrintOutcome kept = KeepPrintJob(*file, route.Job.KeepFolder, record.Time);
    record.Where = kept.Ok ? kept.Where : file->Path();
    if (kept.Ok)
      record.KeptFile = kept.Where;
    else
      record.Error += "; it could not be kept in " + kept.Where + ": " + kept.Error;
    records_.push_back(std::move(record));
  }
  // One leftover gives "1 print job left..."; three give "3 print jobs left...".
  host_.Tell(std::to_string(files.size()) + " print job" + (files.size() == 1 ? "" : "s") +
             " left unprinted by an earlier run kept in " + route.Job.KeepFolder +
             "; Print Jobs sends them again.");
  host_.Changed();
}

bool TPrintQueue::CanResend(std::size_t index) const {
  return index < records_.size() && (records_[index].HasBytes || !records_[index].KeptFile.empty());
}

void TPrintQueue::Resend(std::size_t index) {
  if (index >= records_.size())
    return;
  const TPrintJobRecord &record = records_[index];
  TNewJob job;
  if (record.HasBytes) {
    job.Size = record.Size;
    job.Parts.push_back(record.Bytes);
  } else if (!record.KeptFile.empty()) {
    // A kept job of any size goes back into the spool a piece at a time.
    const int fd = ::open(record.KeptFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
      throw std::runtime_error("The job cannot be read from " + record.KeptFile + ": " +
                               std::strerror(errno));
    // There are no parts yet, so this only creates an empty spool file for the copy below.
    Spill(job, host_.Route().SpoolFolder);
    const bool copied = job.File && ReadEach(fd, [&job](std::string_view piece) {
                          return job.File->Append(piece, job.Error);
                        });
    ::close(fd);
    // The half-written spool file is removed. errno describes the read failure when the append
    // itself reported nothing.
    if (!copied) {
      if (job.File)
        job.File->Remove();
      throw std::runtime_error("The job cannot be copied from " + record.KeptFile + " to the print spool: " +
                               (job.Error.empty() ? std::string(std::strerror(errno)) : job.Error));
    }
    // The size comes from the spool file, which counts every byte appended.
    job.Size = job.File->Size();
  } else {
    throw std::runtime_error("This job's bytes are no longer kept.");
  }
  // Screens held before the resend go first, keeping the order of jobs.
  Release();
  Queue(std::move(job), false);
}

void TPrintQueue::Save(std::size_t index, const std::string &fileName) const {
  if (index >= records_.size())
    return;
  const TPrintJobRecord &record = records_[index];
  if (record.HasBytes) {
    // The in-memory copy is preferred; the kept file is used only when there is no copy.
    WriteFileAtomically(fileName, record.Bytes);
  } else if (!record.KeptFile.empty()) {
    std::filesystem::copy_file(record.KeptFile, fileName, std::filesystem::copy_options::overwrite_existing);
  } else {
    throw std::runtime_error("This job's bytes are no longer kept.");
  }
}

} // namespace loomway
