/*
 * TaaByteQueue keeps its bytes at the front of one heap block twice its capacity in size, and the
 * capacity doubles as needed in 64-byte steps. Each public member but the constructor takes the
 * mutex, while the private helpers rely on their caller holding it. TCharQueue keeps one
 * zero-terminated char buffer that grows 32 bytes at a time.
 */
#include "terminal/queues.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace loomway {

namespace {
constexpr std::size_t kQueueGranule = 64;
} // namespace

TaaByteQueue::TaaByteQueue() {
  SetCapacity(kQueueGranule);
}

std::size_t TaaByteQueue::Count() const {
  std::lock_guard guard(lock_);
  return count_;
}

std::size_t TaaByteQueue::Capacity() const {
  std::lock_guard guard(lock_);
  return capacity_;
}

void TaaByteQueue::SetCapacity(std::size_t capacity) {
  // Never below what is queued, then rounded up to the granule: a request of 100 gives 128, and
  // the block below gets 256 bytes.
  capacity = std::max(capacity, count_);
  capacity = (capacity + kQueueGranule - 1) / kQueueGranule * kQueueGranule;
  // The block is twice the usable size, as Reserve callers may rely on the slack.
  auto block = std::make_unique<std::uint8_t[]>(2 * capacity);
  if (count_ > 0)
    std::memcpy(block.get(), storage_.get(), count_);
  storage_ = std::move(block);
  capacity_ = capacity;
}

void TaaByteQueue::Grow(std::size_t more) {
  // Keeping count_ + more within a quarter of size_t's range lets the doubled capacity and its
  // twice-size block be counted without overflow.
  if (more > std::numeric_limits<std::size_t>::max() / 4 - count_)
    throw std::length_error("TaaByteQueue: request too large");
  std::size_t capacity = capacity_;
  // Example: capacity 64 holding 50 bytes and a Put of 100 needs 150, so 64 becomes 128 and then
  // 256.
  while (capacity < count_ + more)
    capacity *= 2;
  if (capacity != capacity_)
    SetCapacity(capacity);
}

void TaaByteQueue::Put(const void *Data, std::size_t Len) {
  if (Len == 0)
    return;
  std::lock_guard guard(lock_);
  Grow(Len);
  std::memcpy(storage_.get() + count_, Data, Len);
  count_ += Len;
}

std::uint8_t *TaaByteQueue::Reserve(std::size_t Len) {
  std::lock_guard guard(lock_);
  Grow(Len);
  return storage_.get() + count_;
}

void TaaByteQueue::Commit(std::size_t Len) {
  std::lock_guard guard(lock_);
  // Never past the block, whatever the caller claims to have written.
  count_ += std::min(Len, 2 * capacity_ - count_);
}

void TaaByteQueue::CheckAvailable(std::size_t len) const {
  if (len > count_)
    throw std::out_of_range("Not enough data in queue (" + std::to_string(count_) +
                            " bytes) to satisfy read request (" + std::to_string(len) + " bytes)");
}

const std::uint8_t *TaaByteQueue::Peek(std::size_t Len) const {
  std::lock_guard guard(lock_);
  CheckAvailable(Len);
  return storage_.get();
}

void TaaByteQueue::Remove(std::size_t Len) {
  std::lock_guard guard(lock_);
  CheckAvailable(Len);
  // Shifting the rest to offset 0 keeps the queue's front at the block's start, which Peek and
  // TakeAll rely on, at the cost of copying what remains.
  std::memmove(storage_.get(), storage_.get() + Len, count_ - Len);
  count_ -= Len;
  ShrinkWhenEmpty();
}

void TaaByteQueue::Clear() {
  std::lock_guard guard(lock_);
  count_ = 0;
  ShrinkWhenEmpty();
}

void TaaByteQueue::TakeAll(std::string &Out) {
  std::lock_guard guard(lock_);
  Out.assign(reinterpret_cast<const char *>(storage_.get()), count_);
  count_ = 0;
  ShrinkWhenEmpty();
}

void TaaByteQueue::ShrinkWhenEmpty() {
  // Below kKeptCapacity the storage is kept, so an ordinary queue does not reallocate each time it
  // empties.
  if (count_ == 0 && capacity_ > kKeptCapacity)
    SetCapacity(kQueueGranule);
}

TCharQueue::TCharQueue() : buffer_(std::make_unique<char[]>(kGrowth)) {
  buffer_[0] = '\0';
}

void TCharQueue::Add(char Ch) {
  // Full when the terminator holds the last slot: at length 31 of capacity 32 the buffer grows to
  // 64 before the character goes in.
  if (length_ + 1 == capacity_) {
    auto grown = std::make_unique<char[]>(capacity_ + kGrowth);
    std::memcpy(grown.get(), buffer_.get(), length_ + 1);
    buffer_ = std::move(grown);
    capacity_ += kGrowth;
  }
  buffer_[length_++] = Ch;
  buffer_[length_] = '\0';
}

void TCharQueue::Clear() {
  length_ = 0;
  buffer_[0] = '\0';
}

std::unique_ptr<char[]> TCharQueue::CopyText() const {
  auto copy = std::make_unique<char[]>(length_ + 1);
  std::memcpy(copy.get(), buffer_.get(), length_ + 1);
  return copy;
}

} // namespace loomway
