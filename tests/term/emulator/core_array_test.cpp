// The cell array: sizes and strides, resizing, row edits, scrolling, and positions from outside.
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/emulator/IpTerminalArray.h"

using namespace qorm;

namespace {

// Cell value that names its row and column, so moved cells show where they came from.
std::uint32_t Tag(int row, int col)
{
    return std::uint32_t(row * 1000 + col + 1);
}

std::uint32_t Get(const TIpTerminalArray& a, int row, int col)
{
    const void* p = a.GetItemPtr(row, col);
    EXPECT_NE(p, nullptr) << "row " << row << " col " << col;
    if (!p)
        return 0;
    switch (a.ItemSize()) {
    case 1: return *static_cast<const std::uint8_t*>(p);
    case 2: return *static_cast<const std::uint16_t*>(p);
    default: return *static_cast<const std::uint32_t*>(p);
    }
}

void Put(TIpTerminalArray& a, int row, int col, std::uint32_t v)
{
    switch (a.ItemSize()) {
    case 1: { std::uint8_t b = std::uint8_t(v); a.WriteItems(&b, 1, row, col); break; }
    case 2: { std::uint16_t w = std::uint16_t(v); a.WriteItems(&w, 1, row, col); break; }
    default: a.WriteItems(&v, 1, row, col); break;
    }
}

std::uint32_t Trunc(const TIpTerminalArray& a, std::uint32_t v)
{
    return a.ItemSize() == 1 ? (v & 0xFF) : a.ItemSize() == 2 ? (v & 0xFFFF) : v;
}

// An array of the given size whose every in-use cell holds Tag(row, col), default item 0.
void Fill(TIpTerminalArray& a, int rows, int cols)
{
    a.taSetColCount(cols);
    a.taSetRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            Put(a, r, c, Tag(r, c));
}

void SetDefault(TIpTerminalArray& a, std::uint32_t v)
{
    a.SetDefaultItem(&v); // little-endian: the low bytes come first
}

} // namespace

TEST(TerminalArray, ItemSizeAndStride)
{
    struct Case {
        int itemSize, cols, wantSize, wantStride;
    } cases[] = {
        {1, 80, 1, 80}, {1, 77, 1, 80}, {1, 81, 1, 84}, {3, 81, 1, 84}, {0, 5, 1, 8},
        {2, 81, 2, 82}, {2, 80, 2, 80}, {4, 81, 4, 81}, {4, 2, 4, 2},
    };
    for (const Case& c : cases) {
        TIpTerminalArray a(c.itemSize);
        EXPECT_EQ(a.Stride(), -1);
        a.taSetColCount(c.cols);
        a.taSetRowCount(3);
        EXPECT_EQ(a.ItemSize(), c.wantSize) << c.itemSize;
        EXPECT_EQ(a.Stride(), c.wantStride) << c.itemSize << "/" << c.cols;
    }
}

TEST(TerminalArray, RowCountWithoutColumnsKeepsNoStorage)
{
    TIpTerminalArray a(1);
    a.taSetRowCount(200);
    EXPECT_FALSE(a.HasStorage());
    EXPECT_EQ(a.RowCount(), 200);
    EXPECT_EQ(a.GetItemPtr(0, 0), nullptr);
    // Operations on an array without storage are harmless no-ops.
    std::uint8_t v = 'x';
    a.Clear();
    a.ScrollRows(1, 0, 199);
    a.WriteItems(&v, 1, 0, 0);
    a.WriteDupItems(&v, 5, 0, 0);
    a.ClearItems(0, 0, 5);
    a.InsertItems(1, 0, 0);
    a.DeleteItems(1, 0, 0);
    a.ReplaceItems(&v, &v);
    a.taSetColCount(80);
    ASSERT_TRUE(a.HasStorage());
    EXPECT_EQ(a.Stride(), 80);
    EXPECT_EQ(Get(a, 199, 79), 0u);
}

TEST(TerminalArray, ColumnChangeWithinStrideKeepsHiddenColumns)
{
    TIpTerminalArray a(1);
    Fill(a, 4, 80);
    const void* block = a.GetItemPtr(0, 0);
    a.taSetColCount(77);
    EXPECT_EQ(a.GetItemPtr(0, 0), block) << "same stride, same storage";
    a.taSetColCount(80);
    for (int c = 77; c < 80; ++c)
        EXPECT_EQ(Get(a, 3, c), Trunc(a, Tag(3, c)));
    a.taSetColCount(81); // stride 84: a new block, contents kept, new column default
    EXPECT_EQ(a.Stride(), 84);
    for (int c = 0; c < 80; ++c)
        EXPECT_EQ(Get(a, 2, c), Trunc(a, Tag(2, c)));
    EXPECT_EQ(Get(a, 2, 80), 0u);
}

TEST(TerminalArray, ResizeKeepsBottomRowsAndLeftColumns)
{
    struct Case {
        int rows, cols, newRows, newCols;
    } cases[] = {
        {200, 80, 300, 80}, // grow: old rows 0..199 become 100..299, rows 0..99 default
        {300, 80, 200, 80}, // shrink: old rows 100..299 kept
        {24, 132, 24, 80},  // fewer columns: the first 80 of every row
        {24, 80, 30, 132},
        {5, 3, 2, 2},
    };
    for (int itemSize : {1, 2, 4}) {
        for (const Case& c : cases) {
            TIpTerminalArray a(itemSize);
            SetDefault(a, 0xABCD1234u);
            Fill(a, c.rows, c.cols);
            a.taSetRowCount(c.newRows);
            a.taSetColCount(c.newCols);
            const int shift = c.rows - c.newRows; // old row = new row + shift
            for (int r = 0; r < c.newRows; ++r) {
                for (int col = 0; col < c.newCols; ++col) {
                    const int old = r + shift;
                    const bool kept = old >= 0 && col < c.cols;
                    const std::uint32_t want = kept ? Trunc(a, Tag(old, col)) : Trunc(a, 0xABCD1234u);
                    ASSERT_EQ(Get(a, r, col), want) << itemSize << ": " << c.rows << "x" << c.cols << " -> "
                                                    << c.newRows << "x" << c.newCols << " at " << r << "," << col;
                }
            }
        }
    }
}

TEST(TerminalArray, ScrollRows)
{
    // Rows 0..7 tagged; each case names the expected source row of rows 0..7 (-1 = cleared).
    struct Case {
        int count, first, last;
        std::vector<int> want;
    } cases[] = {
        {1, 5, 2, {0, 1, 3, 4, 5, -1, 6, 7}},        // limits swapped, up by one
        {10, 2, 5, {0, 1, -1, -1, -1, -1, 6, 7}},     // count beyond the band clears it
        {3, 2, 5, {0, 1, 5, -1, -1, -1, 6, 7}},
        {4, 2, 5, {0, 1, -1, -1, -1, -1, 6, 7}},      // exactly the band's height
        {-1, 2, 5, {0, 1, -1, 2, 3, 4, 6, 7}},
        {-3, 5, 2, {0, 1, -1, -1, -1, 2, 6, 7}},
        {INT_MIN, 2, 5, {0, 1, -1, -1, -1, -1, 6, 7}}, // no overflow negating the count
        {INT_MAX, 0, 7, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {1, 0, 7, {1, 2, 3, 4, 5, 6, 7, -1}},
        {0, 0, 7, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1, -5, 2, {1, 2, -1, 3, 4, 5, 6, 7}},        // a band reaching outside is limited
        {1, 6, 100, {0, 1, 2, 3, 4, 5, 7, -1}},
        {1, 8, 100, {0, 1, 2, 3, 4, 5, 6, 7}},        // wholly outside: nothing
        {1, INT_MIN, INT_MAX, {1, 2, 3, 4, 5, 6, 7, -1}},
    };
    for (int itemSize : {1, 4}) {
        for (const Case& c : cases) {
            TIpTerminalArray a(itemSize);
            SetDefault(a, 0xEE);
            Fill(a, 8, 6);
            a.ScrollRows(c.count, c.first, c.last);
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 6; ++col) {
                    const std::uint32_t want = c.want[r] < 0 ? 0xEE : Trunc(a, Tag(c.want[r], col));
                    ASSERT_EQ(Get(a, r, col), want) << "ScrollRows(" << c.count << ", " << c.first << ", " << c.last
                                                    << ") size " << itemSize << " row " << r << " col " << col;
                }
        }
    }
}

TEST(TerminalArray, RepeatedScrollsMatchAModel)
{
    // Whole-array scrolls (a line feed on the last row) take a fast path that only moves the
    // row table's window; mixed with band scrolls and resizes, the rows must stay in order.
    std::mt19937 gen(11);
    TIpTerminalArray a(4);
    int rows = 7;
    Fill(a, rows, 3);
    std::vector<std::uint32_t> model; // column 0 of every row
    for (int r = 0; r < rows; ++r)
        model.push_back(Tag(r, 0));
    std::uint32_t next = 1u << 20;
    for (int step = 0; step < 3000; ++step) {
        const int kind = int(gen() % 10);
        if (kind == 9) {
            const int newRows = 2 + int(gen() % 12);
            a.taSetRowCount(newRows);
            std::vector<std::uint32_t> m(std::size_t(newRows), 0);
            for (int i = 1; i <= std::min(rows, newRows); ++i)
                m[std::size_t(newRows - i)] = model[std::size_t(rows - i)];
            model.swap(m);
            rows = newRows;
            continue;
        }
        const bool whole = kind < 6;
        const int top = whole ? 0 : int(gen() % rows);
        const int bottom = whole ? rows - 1 : top + int(gen() % (rows - top));
        const int count = whole ? 1 + int(gen() % rows) : int(gen() % 7) - 3;
        a.ScrollRows(count, top, bottom);
        std::vector<std::uint32_t> m = model;
        for (int r = top; r <= bottom; ++r) {
            const int from = r + count;
            m[std::size_t(r)] = from >= top && from <= bottom ? model[std::size_t(from)] : 0;
        }
        model.swap(m);
        // Give the vacated rows fresh tags, so every row is told apart.
        for (int r = 0; r < rows; ++r)
            if (model[std::size_t(r)] == 0) {
                model[std::size_t(r)] = next;
                Put(a, r, 0, next++);
            }
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(Get(a, r, 0), model[std::size_t(r)]) << "step " << step << " row " << r;
    }
}

TEST(TerminalArray, ScrollThenResizeKeepsRowOrder)
{
    // Scrolling rotates the row table; a resize afterwards must still copy rows in order.
    TIpTerminalArray a(4);
    Fill(a, 6, 4);
    a.ScrollRows(2, 0, 5);
    a.ScrollRows(-1, 1, 4);
    a.taSetColCount(9);
    // After the two scrolls rows hold sources 2, -, 3, 4, 5, - (- = cleared, 0).
    const int want[] = {2, -1, 3, 4, 5, -1};
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(Get(a, r, 3), want[r] < 0 ? 0u : Tag(want[r], 3)) << r;
}

TEST(TerminalArray, InsertAndDeleteItems)
{
    // Row 0 of a 6-column array holds 1..6 (as Tag(0, c)); default item 0.
    struct Case {
        bool insert;
        int count, col;
        std::vector<int> want; // source column per column, -1 = default
    } cases[] = {
        {true, 1, 2, {0, 1, -1, 2, 3, 4}},
        {true, 3, 4, {0, 1, 2, 3, -1, -1}}, // count beyond the room: the last two default
        {true, 0, 2, {0, 1, 2, 3, 4, 5}},
        {true, -4, 2, {0, 1, 2, 3, 4, 5}},
        {true, INT_MAX, 0, {-1, -1, -1, -1, -1, -1}},
        {true, 1, 6, {0, 1, 2, 3, 4, 5}},   // column outside: nothing
        {true, 1, -1, {0, 1, 2, 3, 4, 5}},
        {false, 1, 2, {0, 1, 3, 4, 5, -1}},
        {false, 2, 0, {2, 3, 4, 5, -1, -1}},
        {false, INT_MAX, 3, {0, 1, 2, -1, -1, -1}},
        {false, 0, 0, {0, 1, 2, 3, 4, 5}},
        {false, 1, INT_MIN, {0, 1, 2, 3, 4, 5}},
    };
    for (int itemSize : {1, 2, 4}) {
        for (const Case& c : cases) {
            TIpTerminalArray a(itemSize);
            Fill(a, 2, 6);
            if (c.insert)
                a.InsertItems(c.count, 0, c.col);
            else
                a.DeleteItems(c.count, 0, c.col);
            for (int col = 0; col < 6; ++col)
                ASSERT_EQ(Get(a, 0, col), c.want[col] < 0 ? 0u : Trunc(a, Tag(0, c.want[col])))
                    << (c.insert ? "Insert" : "Delete") << "(" << c.count << ", 0, " << c.col << ") size " << itemSize
                    << " col " << col;
            for (int col = 0; col < 6; ++col)
                ASSERT_EQ(Get(a, 1, col), Trunc(a, Tag(1, col))) << "the next row is untouched";
        }
    }
}

TEST(TerminalArray, SpareSlotsAreLeftAlone)
{
    // 77 columns of 1-byte items leave spare slots 77..79 in every row.
    TIpTerminalArray a(1);
    std::uint8_t x = 'x', y = 'y';
    a.SetDefaultItem(&x);
    a.taSetColCount(77);
    a.taSetRowCount(2); // new storage: everything, spare slots included, is 'x'
    std::uint8_t def = '.';
    a.SetDefaultItem(&def);
    a.DeleteItems(1, 0, 0);
    a.InsertItems(1, 0, 10);
    a.ClearItems(0, 70, 100);
    a.WriteDupItems(&y, 100, 1, 0);
    a.ReplaceItems(&x, &y);
    for (int r = 0; r < 2; ++r)
        for (int c = 77; c < 80; ++c)
            EXPECT_EQ(Get(a, r, c), std::uint32_t('x')) << r << "," << c;
    EXPECT_EQ(Get(a, 0, 76), std::uint32_t('.'));
    EXPECT_EQ(Get(a, 0, 5), std::uint32_t('y')) << "in-use items are replaced";
    a.Clear(); // a whole-array clear fills the spare slots too
    EXPECT_EQ(Get(a, 1, 79), std::uint32_t('.'));
}

TEST(TerminalArray, WriteItemsClipsAtRowEnd)
{
    TIpTerminalArray a(4);
    Fill(a, 2, 5);
    const std::uint32_t src[] = {91, 92, 93, 94, 95, 96, 97};
    a.WriteItems(src, 7, 0, 3);
    EXPECT_EQ(Get(a, 0, 2), Tag(0, 2));
    EXPECT_EQ(Get(a, 0, 3), 91u);
    EXPECT_EQ(Get(a, 0, 4), 92u);
    EXPECT_EQ(Get(a, 1, 0), Tag(1, 0)) << "nothing runs into the next row";
    const std::uint32_t v = 7;
    a.WriteDupItems(&v, INT_MAX, 1, 1);
    EXPECT_EQ(Get(a, 1, 0), Tag(1, 0));
    EXPECT_EQ(Get(a, 1, 4), 7u);
    a.WriteItems(src, 3, 2, 0);      // row outside: nothing
    a.WriteItems(src, 3, -1, 0);
    a.WriteDupItems(&v, 3, 0, 5);    // column outside: nothing
    EXPECT_EQ(Get(a, 0, 0), Tag(0, 0));
    EXPECT_EQ(a.GetItemPtr(2, 0), nullptr);
    EXPECT_EQ(a.GetItemPtr(0, -1), nullptr);
}

TEST(TerminalArray, ClearItemsAndDefaultItemByteWidth)
{
    TIpTerminalArray a(2);
    SetDefault(a, 0x12345678u); // a 2-byte array keeps the low two bytes
    EXPECT_EQ(a.DefaultItem(), 0x5678u);
    Fill(a, 1, 6);
    a.ClearItems(0, 4, 1); // last < first: nothing
    a.ClearItems(0, -10, 1);
    a.ClearItems(0, 4, INT_MAX);
    const std::vector<std::uint32_t> want = {0x5678, 0x5678, Tag(0, 2), Tag(0, 3), 0x5678, 0x5678};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Get(a, 0, c), want[c]) << c;
}

// Clearing fills runs by block copies: every run of every item size takes exactly its cells,
// whatever its length and start, and the neighbours keep theirs.
TEST(TerminalArray, ClearItemsOfEveryRunLeaveTheirNeighbours)
{
    constexpr int cols = 37;
    for (int size : {1, 2, 4}) {
        for (int first = 0; first < cols; ++first) {
            for (int last = first; last < cols; ++last) {
                TIpTerminalArray a(size);
                SetDefault(a, 0xA1B2C3D4u);
                Fill(a, 2, cols);
                a.ClearItems(1, first, last);
                for (int r = 0; r < 2; ++r)
                    for (int c = 0; c < cols; ++c) {
                        const bool cleared = r == 1 && c >= first && c <= last;
                        ASSERT_EQ(Get(a, r, c), cleared ? Trunc(a, 0xA1B2C3D4u) : Trunc(a, Tag(r, c)))
                            << "size " << size << " run " << first << ".." << last << " cell " << r << "," << c;
                    }
            }
        }
    }
}

// A new array and every row a resize adds hold the default item in every slot, spare ones too.
TEST(TerminalArray, GrownStorageHoldsTheDefaultItemEverywhere)
{
    for (int size : {1, 2, 4}) {
        TIpTerminalArray a(size);
        SetDefault(a, 0x01020304u);
        a.taSetColCount(13);
        a.taSetRowCount(5);
        Put(a, 4, 0, 7);
        a.taSetRowCount(9);
        a.taSetColCount(30);
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < a.Stride(); ++c)
                ASSERT_EQ(Get(a, r, c), r == 8 && c == 0 ? 7u : Trunc(a, 0x01020304u))
                    << "size " << size << " cell " << r << "," << c;
    }
}
