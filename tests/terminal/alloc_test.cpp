// Counts heap allocations while the emulator works on warm state: receiving bytes and painting
// must not allocate once the buffers have grown to what the stream needs.
#include "emulator_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

// GCC, inlining these at -O2, takes the new below for its own and warns that free() does not
// match it; both sides of the pair are ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void *operator new(std::size_t size) {
  if (counting) {
    ++allocations;
  }
  if (void *p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void *p) noexcept {
  std::free(p);
}
void operator delete[](void *p) noexcept {
  std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
  std::free(p);
}

using loomway::test::Vt;

namespace {

long CountAllocations(const std::function<void()> &work) {
  allocations = 0;
  counting = true;
  work();
  counting = false;
  return allocations;
}

TEST(Allocation, NoneWhileReceivingAndPaintingOnceWarm) {
  const std::string stream =
      "plain text\r\n\033[1;31mbold red\033[m\033[5;10H\033[K\033[2;20r\033[20;1H\n\n\033[r"
      "\033[3L\033[2M\033[4@\033[3P\033[5X\033(0lqk\033(B\xc4\xb3\033#6wide\033#5\033[5mblink\033[m"
      "\033[?2l\033Y++\033<\033[6n\033[c\x05\x07\t\x0b\x0c\033[?5h\033[?5l" +
      std::string(300, 'x') + "\r\n";
  Vt vt;
  auto receive = [&] {
    for (int i = 0; i < 3; ++i) {
      vt.Feed(stream);
    }
  };
  auto paint = [&] {
    for (int i = 0; i < 3; ++i) {
      vt.Feed("\033[1;1Hab\033[7mcd\033[m\033[?5h");
      vt.term.ClipToClient();
      vt.emu.LazyPaint();
      vt.emu.Paint();
      vt.emu.BlinkPaint(i % 2 == 0);
    }
  };
  receive(); // warm up
  paint();
  EXPECT_EQ(CountAllocations(receive), 0);
  EXPECT_EQ(CountAllocations(paint), 0);
}

} // namespace
