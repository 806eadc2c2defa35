/*
 * Tests the storage layer under the terminal: the item array addressed by row and column, the byte
 * and character queues, and the per-row line attributes that follow a terminal buffer. The array
 * tests cover stride rounding, resizes that keep the newest rows and the left columns, scrolls,
 * clipping of out-of-range positions, and a long random comparison with a vector-of-rows model.
 * The queue tests cover growth, release after draining, errors on short reads and a writer on
 * another thread. The attribute tests check that attributes stay on their rows through resizes and
 * buffer scrolls.
 */
#include "terminal/line_attr_array.h"
#include "terminal/queues.h"
#include "terminal/terminal_array.h"
#include "terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace loomway {
namespace {

// Reads item (row, col) whatever the item size.
std::uint32_t Item(TIpTerminalArray &a, int row, int col) {
  // value starts at zero so that bytes beyond ItemSize stay clear. The copied bytes fill the start
  // of value, which holds its low bytes on a little-endian host.
  std::uint32_t value = 0;
  std::memcpy(&value, a.GetItemPtr(row, col), a.ItemSize());
  return value;
}

// Each row holds row * 100 + col, so moved rows and columns are recognisable.
void Number(TIpTerminalArray &a) {
  for (int r = 0; r < a.RowCount(); ++r)
    for (int c = 0; c < a.ColCount(); ++c) {
      // These values fit each test's item size: 239 fits one byte, and 19903 fits two.
      const std::uint32_t v = r * 100 + c;
      a.WriteItems(&v, 1, r, c);
    }
}

// The fill is set before the counts, so storage created once both counts exist starts out in that
// fill. By default blank cells read as 7.
TIpTerminalArray Make(int itemSize, int cols, int rows, std::uint32_t fill = 7) {
  TIpTerminalArray a(itemSize);
  a.SetDefaultItem(fill);
  a.SetColCount(cols);
  a.SetRowCount(rows);
  return a;
}

// Every item size takes the same stride, the widest count so far rounded up to four, so that
// planes given the same counts move their blocks (and row orders) together; columns that come
// back into view are blank in the fill of that moment, in every row.
TEST(TerminalArray, StrideCoversTheWidestCountAndColumnsComingBackAreBlank) {
  for (int itemSize : {1, 2, 4}) {
    // 79 columns round up to a stride of 80, the next multiple of four.
    TIpTerminalArray a = Make(itemSize, 79, 3);
    EXPECT_EQ(a.Stride(), 80) << itemSize;
    Number(a);
    void *block = a.GetItemPtr(0, 0);
    // 80 columns still fit the stride, so the block pointer must not move. Column 79, now in view,
    // must read the fill 7 rather than stale data.
    a.SetColCount(80);
    EXPECT_EQ(a.GetItemPtr(0, 0), block) << itemSize;
    EXPECT_EQ(Item(a, 2, 79), 7u) << itemSize;
    // Past 80 the stride becomes 132. Narrowing to 40 never shrinks it, which is why widening back
    // to 132 later needs no new block.
    a.SetColCount(130);
    EXPECT_EQ(a.Stride(), 132) << itemSize;
    a.SetColCount(40);
    EXPECT_EQ(a.Stride(), 132) << itemSize;
    block = a.GetItemPtr(0, 0);
    a.SetDefaultItem(9);
    // Widening from 40 back to 132 reuses the block. In every row it blanks columns 40..131 with
    // the fill current at that moment, 9, even though they held numbered values before the
    // narrowing.
    a.SetColCount(132);
    EXPECT_EQ(a.GetItemPtr(0, 0), block) << itemSize;
    a.SetDefaultItem(5); // the fill of the moment the columns came back counts
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(Item(a, r, 39), static_cast<std::uint32_t>(r * 100 + 39)) << itemSize;
      EXPECT_EQ(Item(a, r, 40), 9u) << itemSize;
      EXPECT_EQ(Item(a, r, 131), 9u) << itemSize;
    }
  }
}

TEST(TerminalArray, NoStorageUntilBothCountsAreSet) {
  TIpTerminalArray a(4);
  // The stride is -1 until a column count exists, and there is no item pointer until both counts
  // are set.
  EXPECT_EQ(a.Stride(), -1);
  EXPECT_EQ(a.GetItemPtr(0, 0), nullptr);
  a.SetRowCount(5);
  EXPECT_EQ(a.GetItemPtr(0, 0), nullptr);
  a.SetColCount(3);
  ASSERT_NE(a.GetItemPtr(0, 0), nullptr);
  a.ScrollRows(1, 0, 4); // nothing to trip over
}

TEST(TerminalArray, ResizingKeepsTheNewestRowsAndTheLeftColumns) {
  TIpTerminalArray a = Make(2, 4, 200);
  Number(a);
  // Growing from 200 to 210 rows adds blank rows at the top. Old row 0 moves to row 10 (item 1
  // reads 0*100+1), rows 0-9 read the fill 7, and old row 199 moves to row 209.
  a.SetRowCount(210);
  EXPECT_EQ(Item(a, 9, 0), 7u);
  EXPECT_EQ(Item(a, 10, 1), 1u);
  EXPECT_EQ(Item(a, 209, 3), 19903u);
  // Shrinking to 3 rows keeps the last three, old rows 197-199, so row 0 column 2 reads 19702.
  a.SetRowCount(3);
  EXPECT_EQ(Item(a, 0, 2), 19702u);
  EXPECT_EQ(Item(a, 2, 2), 19902u);
  a.SetColCount(6);
  EXPECT_EQ(Item(a, 2, 3), 19903u);
  EXPECT_EQ(Item(a, 2, 4), 7u);
  // Narrowing to 2 and widening back to 4 blanks columns 2-3. Column 1 keeps 19901, while column 2
  // reads 7.
  a.SetColCount(2);
  a.SetColCount(4);
  EXPECT_EQ(Item(a, 2, 1), 19901u);
  EXPECT_EQ(Item(a, 2, 2), 7u);
}

TEST(TerminalArray, DefaultItemUsesOnlyTheLowBytes) {
  // Only the item's width of the fill is kept: 0x34 for one byte, and 0x5678 for two.
  TIpTerminalArray a = Make(1, 4, 2, 0x1234);
  EXPECT_EQ(Item(a, 1, 3), 0x34u);
  TIpTerminalArray b = Make(2, 4, 2, 0x12345678);
  EXPECT_EQ(Item(b, 0, 0), 0x5678u);
  b.SetDefaultItem(9); // existing items stay
  EXPECT_EQ(Item(b, 0, 0), 0x5678u);
  // Clear rewrites every item with the current fill, 9.
  b.Clear();
  EXPECT_EQ(Item(b, 1, 3), 9u);
}

// The rows of a 10-row array after one scroll, as row tags (-1 = blank).
TEST(TerminalArray, ScrollRowsMovesInsideTheRangeAndBlanksWhatEnters) {
  struct Case {
    int count, start, end;
    std::vector<int> rows;
  };
  // Cases: {3,5,6} has a count at least as large as the two-row span, so both rows blank. {1,9,2}
  // has its bounds put in order to 2..9: row 2 drops, 3..9 move up, and row 9 blanks. {-2,2,5}
  // moves rows down by two. {1,8,20} clips the end to 9. {1,-5,1} clips the start to 0. The
  // smallest int blanks the whole range 3..4.
  const std::vector<Case> cases = {
      {3, 5, 6, {0, 1, 2, 3, 4, -1, -1, 7, 8, 9}},
      {1, 9, 2, {0, 1, 3, 4, 5, 6, 7, 8, 9, -1}},
      {1, 2, 9, {0, 1, 3, 4, 5, 6, 7, 8, 9, -1}},
      {-2, 2, 5, {0, 1, -1, -1, 2, 3, 6, 7, 8, 9}},
      {2, 0, 9, {2, 3, 4, 5, 6, 7, 8, 9, -1, -1}},
      {-3, 0, 9, {-1, -1, -1, 0, 1, 2, 3, 4, 5, 6}},
      {10, 0, 9, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {1, 8, 20, {0, 1, 2, 3, 4, 5, 6, 7, 9, -1}},
      {1, -5, 1, {1, -1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {-2147483647 - 1, 3, 4, {0, 1, 2, -1, -1, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    // Fill 0xFFFFFFFF reads back as -1 through the int cast, giving the blank tag. Every item of a
    // row holds that row's number.
    TIpTerminalArray a = Make(4, 3, 10, 0xFFFFFFFF);
    for (int r = 0; r < 10; ++r)
      for (int col = 0; col < 3; ++col)
        a.WriteItems(&r, 1, r, col);
    a.ScrollRows(c.count, c.start, c.end);
    std::vector<int> rows;
    for (int r = 0; r < 10; ++r)
      rows.push_back(static_cast<int>(Item(a, r, 2)));
    EXPECT_EQ(rows, c.rows) << c.count << " " << c.start << ".." << c.end;
  }
}

// Against a plain model (a vector of rows) through long random sequences, so the rotated row
// order of the store can never show through.
TEST(TerminalArray, BehavesLikePlainRowsUnderRandomEdits) {
  for (int itemSize : {1, 2, 4}) {
    // Seeding with the item size makes each run repeat the same edit sequence.
    std::mt19937 random(itemSize);
    // The mask keeps random values within the item width. A size of 4 takes the full mask, since
    // shifting 1u by 32 is undefined.
    const std::uint32_t mask = itemSize == 4 ? 0xFFFFFFFF : (1u << (8 * itemSize)) - 1;
    TIpTerminalArray a = Make(itemSize, 7, 12, 0);
    std::vector<std::vector<std::uint32_t>> model(12, std::vector<std::uint32_t>(7, 0));
    // fill mirrors the array's default item and changes only in case 5. Every blank the model
    // creates uses it.
    std::uint32_t fill = 0;
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int step = 0; step < 4000; ++step) {
      const int rows = static_cast<int>(model.size());
      const int cols = static_cast<int>(model[0].size());
      const int row = pick(0, rows - 1);
      const int col = pick(0, cols - 1);
      // n goes past both ends (-3 to rows+2), so zero, negative and over-long counts all get
      // exercised.
      const int n = pick(-3, rows + 2);
      switch (pick(0, 7)) {
      case 0: {
        const std::uint32_t v = random() & mask;
        a.WriteItems(&v, 1, row, col);
        model[row][col] = v;
        break;
      }
      case 1: {
        const int start = pick(0, rows - 1), end = pick(0, rows - 1);
        a.ScrollRows(n, start, end);
        // Model of ScrollRows: the bounds are put in order, and each row k of the span takes old
        // row k+n. A row whose source lies outside the span becomes fill, and all rows do when |n|
        // ≥ span. Example: with span 4 and n=1, rows 0-2 take old rows 1-3 and row 3 becomes fill.
        const int lo = std::min(start, end), hi = std::max(start, end), span = hi - lo + 1;
        std::vector<std::vector<std::uint32_t>> moved(model.begin() + lo, model.begin() + hi + 1);
        for (int k = 0; k < span; ++k) {
          const int from = k + n;
          model[lo + k] = n != 0 && (from < 0 || from >= span || std::abs(n) >= span)
                              ? std::vector<std::uint32_t>(cols, fill)
                              : moved[n == 0 ? k : from];
        }
        break;
      }
      case 2: {
        // A zero count becomes 1 here, so a full-screen scroll always moves something.
        const int m = n == 0 ? 1 : n;
        a.ScrollRows(m, 0, rows - 1);
        if (m > 0 && m < rows) {
          model.erase(model.begin(), model.begin() + m);
          model.resize(rows, std::vector<std::uint32_t>(cols, fill));
        } else if (m < 0 && -m < rows) {
          model.resize(rows + m);
          model.insert(model.begin(), -m, std::vector<std::uint32_t>(cols, fill));
        } else {
          for (auto &r : model)
            r.assign(cols, fill);
        }
        break;
      }
      case 3:
        // The model changes only for n > 0, so the array must leave the row untouched for zero or
        // negative counts. The insert is clipped at the row end, and resize drops what was pushed
        // past it.
        a.InsertItems(n, row, col);
        if (n > 0) {
          const int k = std::min(n, cols - col);
          model[row].insert(model[row].begin() + col, k, fill);
          model[row].resize(cols);
        }
        break;
      case 4:
        // The delete clips the same way, and the row is refilled on the right with the current
        // fill.
        a.DeleteItems(n, row, col);
        if (n > 0) {
          const int k = std::min(n, cols - col);
          model[row].erase(model[row].begin() + col, model[row].begin() + col + k);
          model[row].resize(cols, fill);
        }
        break;
      case 5:
        fill = random() & mask;
        a.SetDefaultItem(fill);
        // The clear covers col..col+n inclusive, clipped to the last column. A negative n gives
        // the model loop nothing to do, so the array must clear nothing either.
        a.ClearItems(row, col, col + n);
        for (int c = col; c <= std::min(col + n, cols - 1); ++c)
          model[row][c] = fill;
        break;
      case 6: {
        const int newRows = pick(2, 14);
        // The model keeps the newest rows at the bottom and adds rows in the current fill at the
        // top, as in the resize test.
        a.SetRowCount(newRows);
        std::vector<std::vector<std::uint32_t>> grown(newRows, std::vector<std::uint32_t>(cols, fill));
        for (int k = 1; k <= std::min(rows, newRows); ++k)
          grown[newRows - k] = model[rows - k];
        model = grown;
        break;
      }
      case 7: {
        // Taking from out of an existing cell ensures at least one item matches. Every equal item
        // in every row must change.
        const std::uint32_t from = model[row][col], to = random() & mask;
        a.ReplaceItems(from, to);
        for (auto &r : model)
          for (auto &v : r)
            if (v == from)
              v = to;
        break;
      }
      }
      // The check runs after every step, so the first divergence stops the run and reports the
      // item size, step and cell.
      ASSERT_EQ(a.RowCount(), static_cast<int>(model.size()));
      for (int r = 0; r < a.RowCount(); ++r)
        for (int c = 0; c < cols; ++c)
          ASSERT_EQ(Item(a, r, c), model[r][c])
              << "size " << itemSize << " step " << step << " at " << r << "," << c;
    }
  }
}

TEST(TerminalArray, InsertAndDeleteClipToTheRowEnd) {
  for (int itemSize : {1, 2, 4}) {
    TIpTerminalArray a = Make(itemSize, 80, 2, 0);
    Number(a);
    // Inserting 2 at column 78 of 80 pushes both items off the row end; columns 78-79 then read
    // the fill 0.
    a.InsertItems(2, 1, 78);
    EXPECT_EQ(Item(a, 1, 77), 177u);
    EXPECT_EQ(Item(a, 1, 78), 0u);
    EXPECT_EQ(Item(a, 1, 79), 0u);
    // Inserting 3 at column 10 blanks columns 10-12 and moves the old column 10 to 13. The old
    // column 76 ends up at 79, and 77-79 are lost.
    a.InsertItems(3, 0, 10);
    EXPECT_EQ(Item(a, 0, 9), 9u);
    EXPECT_EQ(Item(a, 0, 12), 0u);
    EXPECT_EQ(Item(a, 0, 13), 10u) << itemSize;
    EXPECT_EQ(Item(a, 0, 79), 76u);
    // The delete of 5 at column 78 clips to 2 items, so column 77 keeps 74 and columns 78-79
    // refill with 0.
    a.DeleteItems(5, 0, 78);
    EXPECT_EQ(Item(a, 0, 77), 74u);
    EXPECT_EQ(Item(a, 0, 78), 0u);
    // Column 75 stays blank because values 75 and 76 were removed by the delete at column 78.
    a.DeleteItems(3, 0, 10); // back where it was
    EXPECT_EQ(Item(a, 0, 10), 10u);
    EXPECT_EQ(Item(a, 0, 74), 74u);
    EXPECT_EQ(Item(a, 0, 75), 0u);
  }
}

TEST(TerminalArray, ReplaceTouchesOnlyEqualItemsInEveryRow) {
  TIpTerminalArray a = Make(4, 3, 4, 0);
  const std::uint32_t other = 5;
  a.WriteItems(&other, 1, 2, 1);
  a.ScrollRows(1, 0, 3); // row 2 moves to row 1; a blank row enters
  // The replacement also reaches the blank row that entered through the scroll, and it leaves the
  // 5 alone.
  a.ReplaceItems(0, 9);
  EXPECT_EQ(Item(a, 1, 1), 5u);
  EXPECT_EQ(Item(a, 1, 0), 9u);
  EXPECT_EQ(Item(a, 3, 2), 9u);
  EXPECT_EQ(Item(a, 0, 0), 9u);
}

TEST(TerminalArray, PositionsOutsideTheStoreNeverReachPastIt) {
  TIpTerminalArray a = Make(1, 10, 5, 0);
  const char text[] = "abcdefghijklmnop";
  // Sixteen items from column 5 of a 10-column row are clipped to five, 'a' to 'e', so column 9
  // gets 'e'.
  a.WriteItems(text, 16, 4, 5); // clipped to 5 items
  EXPECT_EQ(Item(a, 4, 9), static_cast<std::uint32_t>('e'));
  // Rows or columns outside the store and absurd counts must change nothing and touch no memory
  // beyond the store.
  a.WriteItems(text, 3, 5, 0);
  a.WriteItems(text, 3, -1, 0);
  a.WriteItems(text, 3, 0, -1);
  a.ClearItems(9, 0, 9);
  a.ClearItems(0, -100, 100);
  a.InsertItems(1000000000, 0, 0);
  a.DeleteItems(-5, 0, 3);
  // GetItemPtr clamps positions: row 100 gives row 4's pointer, and negative positions give row 0
  // column 0.
  EXPECT_EQ(a.GetItemPtr(100, 0), a.GetItemPtr(4, 0));
  EXPECT_EQ(a.GetItemPtr(-3, -3), a.GetItemPtr(0, 0));
}

TEST(ByteQueue, GrowsByDoublingInMultiplesOf64) {
  TaaByteQueue q;
  // The queue starts at 64 bytes. 100 bytes double it to 128, and 129 bytes double it again to
  // 256.
  EXPECT_EQ(q.Capacity(), 64u);
  const std::string data(100, 'x');
  q.Put(data.data(), data.size());
  EXPECT_EQ(q.Capacity(), 128u);
  EXPECT_EQ(q.Count(), 100u);
  q.Put(data.data(), 29);
  EXPECT_EQ(q.Capacity(), 256u);
}

TEST(ByteQueue, StorageGrownByABurstIsGivenBackOnceDrained) {
  TaaByteQueue q;
  const std::string burst(TaaByteQueue::kKeptCapacity + 1, 'b');
  // Unary + turns each captureless lambda into a plain function pointer so the three share one
  // type in the list. Clearing, removing everything and taking everything must each return the
  // capacity to 64.
  for (const auto drain : {+[](TaaByteQueue &queue) { queue.Clear(); },
                           +[](TaaByteQueue &queue) { queue.Remove(queue.Count()); },
                           +[](TaaByteQueue &queue) {
                             std::string out;
                             queue.TakeAll(out);
                           }}) {
    q.Put(burst.data(), burst.size());
    EXPECT_GT(q.Capacity(), TaaByteQueue::kKeptCapacity);
    drain(q);
    EXPECT_EQ(q.Capacity(), 64u);
  }
  // Within the bound the storage stays for the next fill.
  q.Put(burst.data(), 1000);
  q.Clear();
  EXPECT_EQ(q.Capacity(), 1024u);
}

TEST(ByteQueue, ReadsMoreThanQueuedFailWithTheCountsAndRemoveNothing) {
  TaaByteQueue q;
  q.Put("abcd", 4);
  for (auto read :
       {+[](TaaByteQueue &queue) { queue.Peek(10); }, +[](TaaByteQueue &queue) { queue.Remove(10); }}) {
    try {
      read(q);
      ADD_FAILURE() << "no error";
    } catch (const std::exception &e) {
      // The message reports both the queued count and the requested count.
      EXPECT_STREQ(e.what(), "Not enough data in queue (4 bytes) to satisfy read request (10 bytes)");
    }
  }
  // A failed read removes nothing, so all four bytes are still there in order.
  EXPECT_EQ(q.Count(), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(q.Peek(4)), 4), "abcd");
}

TEST(ByteQueue, RemoveKeepsTheRestAtTheFrontAndReserveCommitAppends) {
  TaaByteQueue q;
  q.Put("hello world", 11);
  q.Remove(6);
  // After Remove(6), 5 bytes remain at the front. Reserve(100) must make room for them plus 100,
  // hence a capacity of at least 105, and Commit(2) adds only the 2 bytes written.
  std::uint8_t *at = q.Reserve(100);
  std::memcpy(at, "!!", 2);
  q.Commit(2);
  EXPECT_GE(q.Capacity(), 105u);
  std::string out;
  q.TakeAll(out);
  EXPECT_EQ(out, "world!!");
  EXPECT_EQ(q.Count(), 0u);
  q.Put("x", 1);
  q.Clear();
  // TakeAll replaces what out held ("world!!") rather than appending, so an empty queue leaves out
  // empty.
  q.TakeAll(out);
  EXPECT_EQ(out, "");
}

TEST(ByteQueue, AppendsFromAnotherThreadArriveWholeAndInOrder) {
  TaaByteQueue q;
  std::string expected;
  for (int i = 0; i < 2000; ++i)
    expected += std::to_string(i) + ",";
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      const std::string chunk = std::to_string(i) + ",";
      q.Put(chunk.data(), chunk.size());
    }
  });
  std::string got, block;
  // The reader drains while the writer puts. The spin bound stops the loop rather than hanging if
  // bytes never arrive.
  for (int spins = 0; got.size() < expected.size() && spins < 10000000; ++spins) {
    q.TakeAll(block);
    got += block;
  }
  writer.join();
  // A last take after the join collects anything put after the loop's final read.
  q.TakeAll(block);
  got += block;
  EXPECT_EQ(got, expected);
}

TEST(CharQueue, GrowsBy32WhenFullAndCopiesExactly) {
  TCharQueue q;
  // Thirty-one characters fit the first 32-byte block. The 32nd Add grows it by 32 to 64, so a
  // full block holds at most 31 characters.
  for (int i = 0; i < 31; ++i)
    q.Add(static_cast<char>('a' + i % 26));
  EXPECT_EQ(q.Capacity(), 32u);
  q.Add('!');
  EXPECT_EQ(q.Capacity(), 64u);
  EXPECT_EQ(q.Length(), 32u);
  // CopyText hands back an owned, NUL-terminated copy, which is read through get().
  auto copy = q.CopyText();
  EXPECT_EQ(std::string(copy.get()), "abcdefghijklmnopqrstuvwxyzabcde!");
  q.Clear();
  EXPECT_EQ(q.Text(), "");
  EXPECT_EQ(q.CopyText()[0], '\0');
}

TEST(LineAttrArray, StaysAlignedWithTheNewestRowsWhenTheStoreGrowsOrShrinks) {
  TIpTerminalBuffer buffer(false); // 24 rows in 200
  TIpLineAttrArray attrs(buffer);
  EXPECT_EQ(attrs.Count(), 200);
  attrs.SetAttr(1, kLineDoubleWidth);
  // Row 1 is the top screen row, and rows at 0 or below reach into scrollback. With 176 rows above
  // the 24-row screen, -175 is the oldest.
  attrs.SetAttr(-175, kLineDoubleHeightTop); // the oldest row
  attrs.SetAttr(-176, kLineDoubleWidth);     // outside: ignored
  // Growing the store to 1000 keeps every attribute on its row. Row -176 now exists but reads
  // normal.
  buffer.tbSetSVRowCount(1000);
  EXPECT_EQ(attrs.Attr(1), kLineDoubleWidth);
  EXPECT_EQ(attrs.Count(), 1000);
  EXPECT_EQ(attrs.Attr(-175), kLineDoubleHeightTop);
  EXPECT_EQ(attrs.Attr(-176), kLineNormal);
  // Shrinking the store to 100 drops the oldest rows, so -175 reads normal, and any position past
  // the store reads normal too.
  buffer.tbSetSVRowCount(100);
  EXPECT_EQ(attrs.Attr(1), kLineDoubleWidth);
  EXPECT_EQ(attrs.Attr(-175), kLineNormal);
  EXPECT_EQ(attrs.Attr(1000000), kLineNormal);
}

TEST(LineAttrArray, MovesWithTheRowsOfTheBuffer) {
  TIpTerminalBuffer buffer(false);
  TIpLineAttrArray attrs(buffer);
  // Attributes follow the buffer's scrolls only through this hook. Without it, text would move and
  // the attributes would stay put.
  buffer.OnScrollRows = [&](TIpTerminalBuffer &, int count, int top, int bottom) {
    attrs.ScrollRows(count, top, bottom);
  };
  attrs.SetAttr(2, kLineDoubleWidth);
  attrs.SetAttr(24, kLineDoubleHeightBottom);
  buffer.SetCursorRow(24);
  // A line feed on the bottom row 24 scrolls the screen up by one: row 2's attribute moves to 1,
  // row 24's moves to 23, and the new row 24 is normal.
  buffer.DoLineFeed();
  EXPECT_EQ(attrs.Attr(1), kLineDoubleWidth);
  EXPECT_EQ(attrs.Attr(23), kLineDoubleHeightBottom);
  EXPECT_EQ(attrs.Attr(24), kLineNormal);
  buffer.SetCursorRow(1);
  // Inserting 2 lines at row 1 pushes the rows down by two, so row 1's attribute moves to 3.
  buffer.InsertLines(2);
  EXPECT_EQ(attrs.Attr(1), kLineNormal);
  EXPECT_EQ(attrs.Attr(3), kLineDoubleWidth);
  attrs.ScrollRows(-1, 24, 3); // reversed bounds are ordered
  EXPECT_EQ(attrs.Attr(4), kLineDoubleWidth);
  // Erasing the screen scrolls it into scrollback, so row 4's attribute moves 24 rows up, to -20.
  buffer.EraseScreen();
  EXPECT_EQ(attrs.Attr(4), kLineNormal);
  EXPECT_EQ(attrs.Attr(-20), kLineDoubleWidth);
}

} // namespace
} // namespace loomway
