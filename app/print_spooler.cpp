/*
 * Keeps each print job in a locked file of the spool folder, and sends the jobs one at a time on a
 * worker thread. TSpoolFile creates, appends to and removes these files. The flock held on every
 * open file tells live jobs apart from files an earlier run left behind, which TakeLeftovers
 * gathers in the order they were made. SendPrintJob sends a job to a folder or a command, and
 * keeps the job in the keep folder when sending fails. TPrintSpooler queues submitted jobs under a
 * mutex, starts its thread on the first Submit, reports each outcome through done_ from that
 * thread, and drains the queue within a time budget on Stop.
 */
#include "app/print_spooler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace loomway {

namespace {

// Opens and locks a spool file; -1 when another process holds it (or it cannot be opened).
int OpenLocked(const std::string &path, int flags) {
  // O_NOFOLLOW refuses a symbolic link planted under a job's name.
  const int fd = ::open(path.c_str(), flags | O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  // flock locks belong to the open file description, so a file this process still has open also
  // fails here. LOCK_NB makes the attempt fail at once instead of waiting.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Orders spool files as they were made: "job-<stamp>.prn", then "job-<stamp>-2.prn" and on.
std::pair<std::string, int> MadeOrder(const std::string &path) {
  std::string stem = std::filesystem::path(path).stem().string();
  // Trace: "job-A_B-2" has its last '-' after the last '_', so it gives ("job-A_B", 2); "job-A_B"
  // has its last '-' before the '_', so it gives ("job-A_B", 1). That way the copies made in the
  // same instant sort after the first one.
  const std::size_t time = stem.rfind('_');
  const std::size_t dash = stem.rfind('-');
  if (time == std::string::npos || dash == std::string::npos || dash < time)
    return {stem, 1};
  const int n = std::atoi(stem.c_str() + dash + 1);
  stem.erase(dash);
  return {stem, n};
}

} // namespace

std::shared_ptr<TSpoolFile> TSpoolFile::Create(const std::string &folder,
                                               std::chrono::system_clock::time_point when,
                                               std::string &error) {
  TPrintOutcome created;
  const int fd = CreateJobFile(folder, when, "job-", created);
  if (fd < 0) {
    error = created.Error;
    return nullptr;
  }
  // Locked before the first byte: a file with bytes and no lock is a leftover.
  ::flock(fd, LOCK_EX | LOCK_NB);
  ::fcntl(fd, F_SETFL, O_APPEND);
  return std::shared_ptr<TSpoolFile>(new TSpoolFile(fd, created.Where, 0));
}

std::vector<std::shared_ptr<TSpoolFile>> TSpoolFile::TakeLeftovers(const std::string &folder) {
  std::vector<std::shared_ptr<TSpoolFile>> files;
  std::error_code error;
  // The error_code overload means a folder that cannot be read yields no leftovers instead of an
  // exception.
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file(error) || !entry.path().filename().string().starts_with("job-"))
      continue;
    const int fd = OpenLocked(path, 0);
    struct stat status {};
    // Locked files are skipped, and empty leftovers are closed and left where they are.
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
      files.push_back(
          std::shared_ptr<TSpoolFile>(new TSpoolFile(fd, path, static_cast<std::uint64_t>(status.st_size))));
    else if (fd >= 0)
      ::close(fd);
  }
  std::sort(files.begin(), files.end(),
            [](const auto &a, const auto &b) { return MadeOrder(a->Path()) < MadeOrder(b->Path()); });
  return files;
}

TSpoolFile::~TSpoolFile() {
  ::close(fd_);
}

bool TSpoolFile::Append(std::string_view bytes, std::string &error) {
  while (!bytes.empty()) {
    // Partial writes loop until all bytes are written, and EINTR retries. size_ grows only by
    // bytes actually written, so after a failure Size matches the file.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

void TSpoolFile::Remove() {
  ::unlink(path_.c_str());
}

TPrintOutcome KeepPrintJob(TSpoolFile &file, const std::string &folder,
                           std::chrono::system_clock::time_point when) {
  // The spool file is unlinked only once its bytes are safely kept.
  TPrintOutcome kept = PrintFileToFolder(folder, file.Fd(), when, "unprinted-");
  // A job that could not be kept stays in the spool, where the next run finds it.
  if (kept.Ok)
    file.Remove();
  return kept;
}

TSpoolOutcome SendPrintJob(const TSpoolJob &job, std::chrono::milliseconds limit) {
  TSpoolOutcome outcome;
  outcome.To = job.To;
  TSpoolFile &file = *job.File;
  // A blocked job is not attempted: Blocked becomes the error, and the job is kept below.
  if (!job.Blocked.empty()) {
    outcome.Sent.Where = job.To == TPrintTo::Folder ? job.Folder : JoinWords(job.Command);
    outcome.Sent.Error = job.Blocked;
  } else if (job.To == TPrintTo::Folder) {
    outcome.Sent = PrintFileToFolder(job.Folder, file.Fd(), job.Time);
  } else if (job.To == TPrintTo::Command) {
    // A limit of zero or less means Stop's deadline has passed.
    if (limit > std::chrono::milliseconds(0))
      outcome.Sent = PrintFileToCommand(job.Command, file.Fd(), static_cast<int>(limit.count()));
    else
      outcome.Sent.Error = "the program closed before it was sent";
  } else {
    outcome.Sent.Error = "printing is off";
  }
  // Never dropped: the job waits in a file for the user to print or save it.
  if (outcome.Sent.Ok)
    file.Remove();
  else
    outcome.Kept = KeepPrintJob(file, job.KeepFolder, job.Time);
  return outcome;
}

void TPrintSpooler::Submit(TSpoolJob job) {
  const std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(job));
  // The thread starts on demand. After Stop has moved thread_ out, the next Submit starts a new
  // one.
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
    // The thread is moved out under the lock and joined without it, since Run needs the mutex to
    // finish.
    running = std::move(thread_);
    wake_.notify_one();
  }
  running.join();
  const std::lock_guard lock(mutex_);
  // Cleared so that a thread started by a later Submit waits normally again.
  stopping_ = false;
}

void TPrintSpooler::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Jobs submitted before Stop are still sent; the thread returns only when stopping and nothing
    // is left.
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty())
      return; // stopping, and nothing left
    TSpoolJob job = std::move(waiting_.front());
    waiting_.pop_front();
    std::chrono::milliseconds limit = job.Limit;
    // While stopping, each job's limit shrinks to the time left. Past the deadline the limit is
    // zero or less, so command jobs get an error and are kept.
    if (stopping_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(stopBy_ - std::chrono::steady_clock::now());
      limit = std::min(limit, left);
    }
    // The lock is released while sending so that Submit and Stop never wait on a slow printer.
    lock.unlock();
    TSpoolOutcome outcome = SendPrintJob(job, limit);
    done_(job.Id, std::move(outcome));
    lock.lock();
  }
}

} // namespace loomway
