// Byte queue, line attributes, the change-list node pool and MedianOf3.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/emulator/IpByteQueue.h"
#include "term/emulator/IpInvalidRects.h"
#include "term/emulator/IpLineAttrArray.h"
#include "term/emulator/IpTerminalBuffer.h"

using namespace qorm;

namespace {

// Returns every queued byte as a string. It relies on HeadPtr(Count()) handing back one contiguous
// run of that many bytes; an empty queue gives an empty string.
std::string Queued(TaaByteQueue& q)
{
    const std::uint8_t* p = q.HeadPtr(q.Count());
    return std::string(reinterpret_cast<const char*>(p), std::size_t(q.Count()));
}

// Runs f and returns the message of the EIpTerminalError it raises, or "no error" if it raises
// nothing. Any other exception type passes through to the test.
std::string UnderflowText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EIpTerminalError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ByteQueue, CapacityGrowsByDoubling)
{
    // Each case appends chunks in order and states the capacity expected afterwards. The queue
    // starts at 64 and doubles until the total fits: 60 + 5 = 65 gives 128, and 300 gives 512. A
    // negative append such as -5 adds nothing.
    struct Case {
        std::vector<int> appends;
        int capacity;
    } cases[] = {
        {{}, 64}, {{64}, 64}, {{65}, 128}, {{1000}, 1024}, {{60, 5}, 128}, {{100, 100, 100}, 512}, {{0, -5}, 64},
    };
    for (const Case& c : cases) {
        TaaByteQueue q;
        std::string want;
        for (int n : c.appends) {
            // The chunk length is clamped at zero so the expected string stays in step with a
            // negative count. The letter changes with the running length, so misplaced bytes show
            // up in the comparison.
            std::string chunk(std::size_t(std::max(n, 0)), char('a' + want.size() % 26));
            q.Append(chunk.data(), n);
            want += chunk;
        }
        EXPECT_EQ(q.Capacity(), c.capacity);
        EXPECT_EQ(q.Count(), int(want.size()));
        EXPECT_EQ(Queued(q), want);
    }
}

TEST(ByteQueue, SetCapacityKeepsQueuedBytes)
{
    TaaByteQueue q;
    std::vector<std::uint8_t> bytes(100);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(1));
    q.Append(bytes.data(), 100);
    // A request below the 100 queued bytes still leaves room for them. The expected values 128,
    // 192 and 128 are multiples of 64: 10 and INT_MIN both give 128, the smallest that holds 100,
    // and 129 gives 192.
    q.SetCapacity(10);
    EXPECT_EQ(q.Capacity(), 128);
    EXPECT_EQ(Queued(q), std::string(bytes.begin(), bytes.end()));
    q.SetCapacity(129);
    EXPECT_EQ(q.Capacity(), 192);
    q.SetCapacity(INT_MIN);
    EXPECT_EQ(q.Capacity(), 128);
    EXPECT_EQ(q.Count(), 100);
}

TEST(ByteQueue, DiscardAndUnderflow)
{
    TaaByteQueue q;
    q.Append("\x01\x02\x03\x04\x05", 5);
    // Discard takes bytes from the head, so the two newest bytes remain.
    q.Discard(3);
    EXPECT_EQ(Queued(q), "\x04\x05");
    // Asking HeadPtr or Discard for more than Count() raises an error naming both numbers. INT_MAX
    // is used to show the requested size is reported unclipped.
    EXPECT_EQ(UnderflowText([&] { q.HeadPtr(3); }),
              "Not enough data in queue (2 bytes) to satisfy read request (3 bytes)");
    EXPECT_EQ(UnderflowText([&] { q.Discard(INT_MAX); }),
              "Not enough data in queue (2 bytes) to satisfy read request (2147483647 bytes)");
    EXPECT_EQ(Queued(q), "\x04\x05") << "a failed request leaves the queue as it was";
    // A zero or negative discard is a no-op.
    q.Discard(0);
    q.Discard(-3);
    EXPECT_EQ(q.Count(), 2);
    q.Discard(2);
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(UnderflowText([&] { q.HeadPtr(1); }),
              "Not enough data in queue (0 bytes) to satisfy read request (1 bytes)");
}

TEST(ByteQueue, ReserveAndCommitTail)
{
    TaaByteQueue q;
    q.Append("ab", 2);
    // ReserveTail makes room for 100 bytes after the 2 already queued. Bytes written through the
    // returned pointer only count once CommitTail is called.
    std::uint8_t* tail = q.ReserveTail(100);
    EXPECT_GE(q.Capacity(), 102);
    std::memcpy(tail, "cdef", 4);
    q.CommitTail(4);
    EXPECT_EQ(Queued(q), "abcdef");
    q.CommitTail(-10); // nothing
    // The commit is clamped at the end of the block, so Count() becomes exactly Capacity().
    q.CommitTail(INT_MAX); // never past the block
    EXPECT_EQ(q.Count(), q.Capacity());
    q.MakeEmpty();
    EXPECT_EQ(q.Count(), 0);
}

TEST(ByteQueue, GivesMemoryBackWhenEmptiedAfterGrowing)
{
    struct Case {
        int size;
        bool byDiscard;
        int capacityAfter;
    } cases[] = {
        {64 * 1024, false, 64 * 1024}, // not beyond 64 KiB: kept
        {64 * 1024 + 1, false, 64},
        {300000, true, 64},
    };
    for (const Case& c : cases) {
        TaaByteQueue q;
        std::vector<std::uint8_t> data(std::size_t(c.size), 7);
        q.Append(data.data(), c.size);
        // Discarding one byte first leaves the head away from the block start. The later append of
        // "x" then checks that emptying also resets the read position.
        q.Discard(1);
        if (c.byDiscard)
            q.Discard(q.Count());
        else
            q.MakeEmpty();
        EXPECT_EQ(q.Capacity(), c.capacityAfter) << c.size;
        q.Append("x", 1);
        EXPECT_EQ(Queued(q), "x");
    }
}

TEST(LineAttrArray, RowsMapToTheBuffer)
{
    TIpTerminalBuffer b;
    TIpLineAttrArray a(&b);
    // A default buffer has 200 rows: screen rows 1..24 and scroll-back rows down to 24 - 200 + 1 =
    // -175.
    EXPECT_EQ(a.Count(), 200);
    a.SetLineAttr(1, ltDblWidth);
    a.SetLineAttr(-175, ltDblHeightTop);
    // Rows outside -175..24 are ignored by SetLineAttr and read back as ltNormal, including the
    // INT_MIN and INT_MAX extremes.
    a.SetLineAttr(25, ltDblWidth);      // outside: ignored
    a.SetLineAttr(INT_MIN, ltDblWidth);
    a.SetLineAttr(INT_MAX, ltDblWidth);
    EXPECT_EQ(a.GetLineAttr(1), ltDblWidth);
    EXPECT_EQ(a.GetLineAttr(-175), ltDblHeightTop);
    EXPECT_EQ(a.GetLineAttr(25), ltNormal);
    EXPECT_EQ(a.GetLineAttr(-176), ltNormal);
    EXPECT_EQ(a.GetLineAttr(INT_MIN), ltNormal);
    // The array follows the buffer's size lazily and keeps each row's value.
    b.tbSetSVRowCount(300);
    EXPECT_EQ(a.GetLineAttr(1), ltDblWidth);
    EXPECT_EQ(a.Count(), 300);
    EXPECT_EQ(a.GetLineAttr(-175), ltDblHeightTop);
    b.tbSetSVRowCount(24);
    EXPECT_EQ(a.GetLineAttr(1), ltDblWidth);
    // Shrinking the buffer to 24 rows keeps only the bottom rows, so the scroll-back value at -175
    // is lost. Row 1 survives both resizes.
    EXPECT_EQ(a.GetLineAttr(-175), ltNormal);
    // With no buffer the array has no rows: sets are dropped, gets return ltNormal, and scrolling
    // must simply not fail.
    TIpLineAttrArray none;
    none.SetLineAttr(1, ltDblWidth);
    EXPECT_EQ(none.GetLineAttr(1), ltNormal);
    none.ScrollRows(1, 1, 24);
}

TEST(LineAttrArray, ScrollRows)
{
    // Screen rows 1..24 hold: row 2 double width, row 3 top half, row 24 bottom half; the
    // newest scroll-back row 0 double width. Each case lists the rows that are not normal after.
    struct Case {
        int count, first, last;
        // A positive count moves rows up: the row at first + count lands on first, and vacated
        // rows become ltNormal. A negative count moves rows down. The band is clipped to -175..24,
        // and rows outside it stay put. For example, (1, 20, 30) clips to 20..24 and moves row 24
        // to 23. A count at least the band size, such as 5 over 1..3, clears the band.
        std::vector<std::pair<int, TIpVT100LineAttr>> want;
    } cases[] = {
        {1, 1, 24, {{0, ltDblWidth}, {1, ltDblWidth}, {2, ltDblHeightTop}, {23, ltDblHeightBottom}}},
        {24, -175, 24, {{-24, ltDblWidth}, {-22, ltDblWidth}, {-21, ltDblHeightTop}, {0, ltDblHeightBottom}}},
        {-1, 2, 3, {{0, ltDblWidth}, {3, ltDblWidth}, {24, ltDblHeightBottom}}},
        {-2, 2, 3, {{0, ltDblWidth}, {24, ltDblHeightBottom}}},
        {5, 1, 3, {{0, ltDblWidth}, {24, ltDblHeightBottom}}},
        {0, 1, 24, {{0, ltDblWidth}, {2, ltDblWidth}, {3, ltDblHeightTop}, {24, ltDblHeightBottom}}},
        {1, 24, 1, {{0, ltDblWidth}, {2, ltDblWidth}, {3, ltDblHeightTop}, {24, ltDblHeightBottom}}}, // not swapped
        {INT_MAX, 1, 24, {{0, ltDblWidth}}},
        {INT_MIN, 0, 24, {}},
        {1, INT_MIN, INT_MAX, {{-1, ltDblWidth}, {1, ltDblWidth}, {2, ltDblHeightTop}, {23, ltDblHeightBottom}}},
        {-1, INT_MIN, INT_MAX, {{1, ltDblWidth}, {3, ltDblWidth}, {4, ltDblHeightTop}}},
        {1, 20, 30, {{0, ltDblWidth}, {2, ltDblWidth}, {3, ltDblHeightTop}, {23, ltDblHeightBottom}}},
        {-1, -300, -170, {{0, ltDblWidth}, {2, ltDblWidth}, {3, ltDblHeightTop}, {24, ltDblHeightBottom}}},
    };
    for (const Case& c : cases) {
        TIpTerminalBuffer b;
        TIpLineAttrArray a(&b);
        a.SetLineAttr(0, ltDblWidth);
        a.SetLineAttr(2, ltDblWidth);
        a.SetLineAttr(3, ltDblHeightTop);
        a.SetLineAttr(24, ltDblHeightBottom);
        a.ScrollRows(c.count, c.first, c.last);
        std::vector<std::pair<int, TIpVT100LineAttr>> got;
        // Collects every non-normal row from the oldest scroll-back row to the last screen row, in
        // row order.
        for (int r = -175; r <= 24; ++r)
            if (a.GetLineAttr(r) != ltNormal)
                got.emplace_back(r, a.GetLineAttr(r));
        EXPECT_EQ(got, c.want) << "ScrollRows(" << c.count << ", " << c.first << ", " << c.last << ")";
    }
}

TEST(LineAttrArray, FollowsTheBufferThroughItsScrollEvent)
{
    TIpTerminalBuffer b;
    TIpLineAttrArray a(&b);
    // Routes the buffer's scroll event into the array, which is how the array follows scrolling,
    // inserts and erases.
    b.OnScrollRows = [&](TIpTerminalBuffer*, int n, int top, int bottom) { a.ScrollRows(n, top, bottom); };
    a.SetLineAttr(1, ltDblWidth);
    a.SetLineAttr(5, ltDblHeightTop);
    b.SetCursorPosition(24, 1);
    // With the cursor on the bottom row, a line feed scrolls the screen up by one, so rows 1 and 5
    // become 0 and 4.
    b.DoLineFeed(); // row 1 scrolls into the scroll-back
    EXPECT_EQ(a.GetLineAttr(0), ltDblWidth);
    EXPECT_EQ(a.GetLineAttr(4), ltDblHeightTop);
    b.SetCursorPosition(4, 1);
    // Inserting two lines at row 4 pushes row 4 down to 6 and leaves row 4 normal.
    b.InsertLines(2);
    EXPECT_EQ(a.GetLineAttr(6), ltDblHeightTop);
    EXPECT_EQ(a.GetLineAttr(4), ltNormal);
    // Erasing the screen moves it whole into the scroll-back, 24 rows up. Row 6 becomes -18 and
    // row 0 becomes -24.
    b.EraseScreen();
    EXPECT_EQ(a.GetLineAttr(-18), ltDblHeightTop);
    EXPECT_EQ(a.GetLineAttr(-24), ltDblWidth);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(a.GetLineAttr(r), ltNormal);
}

TEST(LineAttrArray, TheRingAgreesWithAPlainArrayWhateverItsTurn)
{
    // Whole-buffer scrolls turn the ring; band scrolls, writes and resizes must then still land
    // on the right rows. The reference is a plain array scrolled element by element.
    TIpTerminalBuffer b;
    // With 40 rows and a screen of 10, the array spans rows -29..10.
    b.tbSetSVRowCount(40);
    b.tbSetRowCount(10);
    TIpLineAttrArray a(&b);
    std::vector<std::uint8_t> ref(40, ltNormal);
    // Maps a row to its position in the plain array: row -29 maps to 0 and row 10 maps to 39.
    auto index = [&](std::int64_t row) { return row + std::int64_t(ref.size()) - b.RowCount() - 1; };
    // The reference scroll copies each row inside the clipped band from old[i + count]. It writes
    // ltNormal when that source lies outside the band or the array.
    auto refScroll = [&](std::int64_t count, std::int64_t first, std::int64_t last) {
        std::vector<std::uint8_t> old = ref;
        const std::int64_t t = index(first), bt = index(last), n = std::int64_t(ref.size());
        for (std::int64_t i = std::max<std::int64_t>(t, 0); i <= std::min(bt, n - 1); ++i) {
            const std::int64_t from = i + count;
            ref[std::size_t(i)] = from >= t && from <= bt && from >= 0 && from < n ? old[std::size_t(from)] : ltNormal;
        }
    };
    std::uint32_t seed = 12345;
    // A fixed linear congruential generator, so any failing step repeats exactly.
    auto pick = [&](std::uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
    for (int step = 0; step < 3000; ++step) {
        const std::int32_t rows = std::int32_t(ref.size());
        const std::int32_t top = b.RowCount() - rows + 1;
        switch (pick(6)) {
        case 0:
        case 1: { // the whole buffer, up or down
            const std::int32_t count = std::int32_t(pick(std::uint32_t(rows + 3))) - 1;
            const std::int32_t sign = pick(4) == 0 ? -1 : 1;
            // The band may start one row above the array or end one row below it. The reference
            // always uses the wider band because both are clipped to the same rows.
            a.ScrollRows(sign * count, top - std::int32_t(pick(2)), b.RowCount() + std::int32_t(pick(2)));
            refScroll(sign * count, top - 1, b.RowCount() + 1); // the band is clipped to the array either way
            break;
        }
        case 2: { // a band
            const std::int32_t r1 = top + std::int32_t(pick(std::uint32_t(rows)));
            const std::int32_t r2 = r1 + std::int32_t(pick(std::uint32_t(b.RowCount() - r1 + 1)));
            // Band scrolls use counts from -4 to 4, which includes zero and counts larger than
            // small bands.
            const std::int32_t count = std::int32_t(pick(9)) - 4;
            a.ScrollRows(count, r1, r2);
            refScroll(count, r1, r2);
            break;
        }
        case 3:
        case 4: {
            const std::int32_t row = top + std::int32_t(pick(std::uint32_t(rows)));
            // Any of the four line attribute values may be written, including ltNormal.
            const auto value = TIpVT100LineAttr(pick(4));
            a.SetLineAttr(row, value);
            ref[std::size_t(index(row))] = value;
            break;
        }
        // The reference keeps the bottom min(old, new) rows, aligned to the end, matching how the
        // array resizes.
        default: { // a new scroll-back size keeps the bottom rows
            const std::int32_t size = 10 + std::int32_t(pick(40));
            b.tbSetSVRowCount(size);
            std::vector<std::uint8_t> resized(std::size_t(size), ltNormal);
            const std::size_t kept = std::min(resized.size(), ref.size());
            std::copy(ref.end() - std::ptrdiff_t(kept), ref.end(), resized.end() - std::ptrdiff_t(kept));
            ref.swap(resized);
            break;
        }
        }
        const std::int32_t newTop = b.RowCount() - std::int32_t(ref.size()) + 1;
        for (std::int32_t row = newTop; row <= b.RowCount(); ++row)
            ASSERT_EQ(a.GetLineAttr(row), ref[std::size_t(index(row))]) << "step " << step << " row " << row;
    }
}

class RectPool : public ::testing::Test {
protected:
    // Each test checks the exact node counts, so it must start with every node back in the pool.
    void SetUp() override { ASSERT_EQ(RectNodesInUse(), 0) << "another test leaked nodes"; }
};

TEST_F(RectPool, BlocksOf200AndLastInFirstOut)
{
    std::vector<TIpRectNode*> nodes;
    const int blocksBefore = RectNodeBlockCount();
    for (int i = 0; i < RectNodesPerBlock; ++i)
        nodes.push_back(AllocRectNode());
    // Filling one block's worth of nodes needs at most one block, even if earlier tests left one
    // allocated.
    EXPECT_EQ(RectNodeBlockCount(), std::max(blocksBefore, 1));
    nodes.push_back(AllocRectNode()); // the 201st outstanding node needs a second block
    EXPECT_EQ(RectNodeBlockCount(), 2);
    TIpRectNode* n = nodes[57];
    FreeRectNode(n);
    EXPECT_EQ(AllocRectNode(), n) << "a freed node is the next one handed out";
    for (TIpRectNode* x : nodes)
        FreeRectNode(x);
    EXPECT_EQ(RectNodesInUse(), 0);
    // When every node is returned, the pool shrinks back to one block. A further full block of
    // allocations then fits without growing.
    EXPECT_EQ(RectNodeBlockCount(), 1) << "once everything is back, one block is kept";
    nodes.clear();
    for (int i = 0; i < RectNodesPerBlock; ++i)
        nodes.push_back(AllocRectNode());
    EXPECT_EQ(RectNodeBlockCount(), 1);
    for (TIpRectNode* x : nodes)
        FreeRectNode(x);
}

TEST_F(RectPool, ListRoutines)
{
    TIpRectNode* list = nullptr;
    TIpRect r{9, 9, 9, 9};
    EXPECT_FALSE(PeekInvalidRect(list, r));
    EXPECT_FALSE(PopInvalidRect(list, r));
    EXPECT_EQ(r, (TIpRect{9, 9, 9, 9})) << "nothing written";
    PushInvalidRect(list, {1, 3, 5, 3});
    MergeInvalidRects(list); // one node: unchanged
    ASSERT_TRUE(PeekInvalidRect(list, r));
    EXPECT_EQ(r, (TIpRect{1, 3, 5, 3}));
    PushInvalidRect(list, {70, 10, 70, 10});
    // Merging builds one rectangle from the minimum Left and Top and the maximum Right and Bottom
    // of all nodes. Here that is min(1,70,20)=1, min(3,10,12)=3, max(5,70,4)=70 and
    // max(3,10,2)=10, giving {1,3,70,10}.
    PushInvalidRect(list, {20, 12, 4, 2}); // Top > Bottom: the same min and max rule
    ASSERT_TRUE(PeekInvalidRect(list, r));
    EXPECT_EQ(r, (TIpRect{20, 12, 4, 2})) << "the newest is first";
    EXPECT_EQ(RectNodesInUse(), 3);
    MergeInvalidRects(list);
    EXPECT_EQ(RectNodesInUse(), 1);
    // Popping the last node returns its rectangle, frees the node to the pool and empties the
    // list.
    ASSERT_TRUE(PopInvalidRect(list, r));
    EXPECT_EQ(r, (TIpRect{1, 3, 70, 10}));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(RectNodesInUse(), 0);
}

TEST_F(RectPool, ABusyBufferHoldsOneNode)
{
    TIpTerminalBuffer a, b;
    for (int i = 0; i < 5000; ++i) {
        a.WriteChar('x');
        b.WriteChar('y');
    }
    // Each buffer keeps its pending repaint area in a single node however many writes it takes, so
    // two buffers hold two nodes.
    EXPECT_EQ(RectNodesInUse(), 2);
}

TEST(MedianOf3, Middle)
{
    struct Case {
        int a, b, c, want;
    } cases[] = {
        {0, -5, 79, 0}, {0, 100, 79, 79}, {0, 40, 79, 40}, {5, 1, 3, 3}, {3, 3, 1, 3},
        {INT_MIN, INT_MAX, 0, 0}, {7, 7, 7, 7}, {9, 2, 5, 5}, {2, 9, 5, 5},
    };
    // MedianOf3 returns the middle value of the three. INT_MIN, INT_MAX and 0 give 0, so the
    // arguments are compared without overflowing.
    for (const Case& c : cases)
        EXPECT_EQ(MedianOf3(c.a, c.b, c.c), c.want) << c.a << "," << c.b << "," << c.c;
}
