// Byte and character queues of the terminal: received bytes waiting for the window thread,
// and the growable text that the character-set map fills while it splits text into runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace loomway {

// Received bytes on their way from the connection's reader thread to the window thread.
// Every operation takes the queue's lock, so Put may run on any thread while the window thread
// drains. A pointer from Peek or Reserve stays valid only until the queue next changes; a
// drainer that shares the queue with another thread takes the bytes out with TakeAll.
class TaaByteQueue {
public:
  // The reader lets at most a few MiB wait for the window thread, so the queue stays about that
  // size; storage grown past this by a burst is given back once the queue is drained.
  static constexpr std::size_t kKeptCapacity = 4 << 20;

  TaaByteQueue();

  std::size_t Count() const;
  std::size_t Capacity() const;
  void Put(const void *Data, std::size_t Len);
  // Makes room for Len more bytes and returns where they go; Commit then queues them.
  std::uint8_t *Reserve(std::size_t Len);
  void Commit(std::size_t Len);
  // Address of the first queued byte; fails when fewer than Len bytes are queued.
  const std::uint8_t *Peek(std::size_t Len) const;
  // Drops Len bytes from the front; fails (removing nothing) when fewer are queued.
  void Remove(std::size_t Len);
  void Clear();
  // Replaces Out with every queued byte and empties the queue, in one step under the lock.
  void TakeAll(std::string &Out);

private:
  void Grow(std::size_t more);
  void SetCapacity(std::size_t capacity);
  void ShrinkWhenEmpty();
  void CheckAvailable(std::size_t len) const;

  mutable std::mutex lock_;
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
};

// A zero-terminated text that grows by 32 bytes at a time.
class TCharQueue {
public:
  TCharQueue();

  void Add(char Ch);
  void Clear();
  // A new zero-terminated copy of exactly Length() + 1 bytes, owned by the caller.
  std::unique_ptr<char[]> CopyText() const;
  std::string_view Text() const { return {buffer_.get(), length_}; }
  std::size_t Length() const { return length_; }
  std::size_t Capacity() const { return capacity_; }

private:
  static constexpr std::size_t kGrowth = 32;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = kGrowth;
  std::size_t length_ = 0;
};

} // namespace loomway
