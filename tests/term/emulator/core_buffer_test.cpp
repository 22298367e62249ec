// The terminal buffer: writing and wrapping, scrolling with and without a region, erasing,
// editing, sizes, changes recorded for painting, and positions from outside.
#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "term/emulator/IpTerminalBuffer.h"

using namespace qorm;

namespace {

// Reads a row's character cells as a string exactly ColCount bytes long. Rows run from the oldest
// scroll-back row up to the last screen row, and row 0 is the newest scroll-back row. A row
// outside that range, or any row of a wide-character buffer, has a null pointer; the null records
// a test failure and yields an empty string.
std::string RowText(const TIpTerminalBuffer& b, int row)
{
    const std::uint8_t* p = b.GetLineCharPtr(row);
    EXPECT_NE(p, nullptr) << row;
    return p ? std::string(reinterpret_cast<const char*>(p), std::size_t(b.ColCount())) : std::string();
}

// The row's text without trailing blanks.
std::string Trimmed(const TIpTerminalBuffer& b, int row)
{
    std::string s = RowText(b, row);
    // On an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
    // string is erased and the result is "".
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Rows can be 0 or negative when the cursor is in the scroll-back; columns start at 1.
std::pair<int, int> Cursor(const TIpTerminalBuffer& b)
{
    return {b.tbGetRow(), b.tbGetCol()};
}

// Rows 1..24 of the screen read "row N" (and the cursor returns home, changes forgotten).
void LabelScreen(TIpTerminalBuffer& b)
{
    // Each label starts in column 1 and is far shorter than a row, so no write reaches column 80
    // and nothing scrolls.
    for (int r = 1; r <= b.RowCount(); ++r) {
        b.SetCursorPosition(r, 1);
        b.WriteString("row " + std::to_string(r));
    }
    b.SetCursorPosition(1, 1);
    TIpRect dummy;
    // Each successful GetInvalidRect hands out the pending change and clears it, so this loop
    // drains every change left by the labelling.
    while (b.GetInvalidRect(dummy)) {
    }
    // Reading the flag resets it, so later checks of HasCursorMoved see only what the test itself
    // does.
    b.HasCursorMoved();
}

// Records the arguments of one OnScrollRows call: a positive count for scrolling up or deleting
// lines, a negative one for inserting lines, plus the top and bottom rows of the band that moved.
struct ScrollEvent {
    int count, top, bottom;
    // The defaulted comparison (C++20) lets whole vectors of events be compared with EXPECT_EQ.
    friend bool operator==(const ScrollEvent&, const ScrollEvent&) = default;
};

class BufferTest : public ::testing::Test {
protected:
    // The handler is installed only after labelling, so scrolls lists only what the test body
    // causes.
    void SetUp() override
    {
        LabelScreen(b);
        b.OnScrollRows = [this](TIpTerminalBuffer*, int c, int t, int bo) { scrolls.push_back({c, t, bo}); };
    }

    // Fails the test if nothing is pending, and consumes the change it returns.
    TIpRect Invalid()
    {
        TIpRect r;
        EXPECT_TRUE(b.GetInvalidRect(r));
        return r;
    }

    TIpTerminalBuffer b;
    std::vector<ScrollEvent> scrolls;
};

} // namespace

// By default the buffer holds 200 rows: 24 on screen plus 176 of scroll-back, numbered 0 down to
// 24 - 200 + 1 = -175.
TEST(TerminalBuffer, Defaults)
{
    TIpTerminalBuffer b;
    EXPECT_EQ(b.ColCount(), 80);
    EXPECT_EQ(b.RowCount(), 24);
    EXPECT_EQ(b.SVRowCount(), 200);
    EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
    EXPECT_EQ(b.ForeColor(), 0xC0C0C0u);
    EXPECT_EQ(b.BackColor(), 0x000000u);
    EXPECT_EQ(b.tbGetOriginRow(), 1);
    EXPECT_FALSE(b.UseScrollRegion());
    // The moved flag is true once after construction and false after it has been read.
    EXPECT_TRUE(b.HasCursorMoved());
    EXPECT_FALSE(b.HasCursorMoved());
    TIpRect r;
    ASSERT_TRUE(b.GetInvalidRect(r));
    // A rectangle is left column, top row, right column, bottom row, so a fresh buffer reports the
    // whole screen once.
    EXPECT_EQ(r, (TIpRect{1, 1, 80, 24}));
    EXPECT_FALSE(b.GetInvalidRect(r));
    EXPECT_EQ(RowText(b, -175), std::string(80, ' ')) << "oldest scroll-back row";
    EXPECT_EQ(b.GetLineCharPtr(-176), nullptr);
    EXPECT_EQ(b.GetLineCharPtr(25), nullptr);
    EXPECT_EQ(b.GetLineForeColorPtr(24)[79], 0xC0C0C0u);
    // Tab stops at 1, 9, ..., 73: from column 1 the tabs visit 9, 17, ..., 73, then 80.
    std::vector<int> stops;
    // Eleven tabs go past the last stop at 73: the tenth lands in the last column, 80, and the
    // eleventh stays there.
    for (int i = 0; i < 11; ++i) {
        b.DoHorzTab();
        stops.push_back(b.tbGetCol());
    }
    EXPECT_EQ(stops, (std::vector<int>{9, 17, 25, 33, 41, 49, 57, 65, 73, 80, 80}));
    // From column 80 a back tab returns to the stop at 73.
    b.DoBackHorzTab();
    EXPECT_EQ(b.tbGetCol(), 73);
}

TEST_F(BufferTest, WrapAtColumn80)
{
    struct Case {
        // Each case sets both wrap modes, writes a number of characters from row 24, column 1, and
        // states where the cursor and the last rows end up.
        bool autoWrap, delay;
        int chars;
        std::pair<int, int> cursor;
        std::string row23, row24;
        std::string row0; // newest scroll-back row
    } cases[] = {
        // 80 characters: cursor stays in column 80 with the wrap pending, nothing scrolled.
        {true, true, 80, {24, 80}, "row 23", std::string(80, 'a'), ""},
        // The 81st scrolls the screen up; the old row 1 becomes the newest scroll-back row.
        {true, true, 81, {24, 2}, std::string(80, 'a'), "b", "row 1"},
        // Without auto-wrap every character after the 80th overwrites column 80.
        {false, true, 83, {24, 80}, "row 23", std::string(79, 'a') + "d", ""},
        // Without the delay the cursor wraps as soon as column 80 is written.
        {true, false, 80, {24, 1}, std::string(80, 'a'), "", "row 1"},
    };
    for (const Case& c : cases) {
        // A fresh, labelled buffer for each case keeps one case's scrolling out of the next.
        TIpTerminalBuffer t;
        LabelScreen(t);
        t.UseAutoWrap = c.autoWrap;
        t.UseAutoWrapDelay = c.delay;
        t.SetCursorPosition(24, 1);
        for (int i = 0; i < c.chars; ++i)
            t.WriteChar(std::uint8_t(i < 80 ? 'a' : 'b' + (i - 80)));
        EXPECT_EQ(Cursor(t), c.cursor) << c.autoWrap << c.delay << c.chars;
        EXPECT_EQ(Trimmed(t, 23), c.row23) << c.autoWrap << c.delay << c.chars;
        EXPECT_EQ(Trimmed(t, 24), c.row24) << c.autoWrap << c.delay << c.chars;
        EXPECT_EQ(Trimmed(t, 0), c.row0) << c.autoWrap << c.delay << c.chars;
    }
}

TEST_F(BufferTest, CarriageReturnClearsPendingWrap)
{
    // 80 characters from column 1 fill the row and leave the wrap pending in column 80.
    b.SetCursorPosition(5, 1);
    b.WriteString(std::string(80, 'x'));
    EXPECT_EQ(Cursor(b), std::make_pair(5, 80));
    // A carriage return moves to column 1 and cancels the pending wrap. Without that, 'y' would
    // wrap to row 6 instead of overwriting column 1 of row 5.
    b.DoCarriageReturn();
    b.WriteChar('y');
    EXPECT_EQ(Cursor(b), std::make_pair(5, 2));
    EXPECT_EQ(RowText(b, 5), "y" + std::string(79, 'x'));
    EXPECT_EQ(Trimmed(b, 6), "row 6");
}

TEST_F(BufferTest, WriteStringMatchesWriteChar)
{
    // The run writer must leave exactly what byte-by-byte writing leaves; its cursor
    // notification comes once, at the end, where the last character's would.
    const std::string text = "The quick brown fox\tjumps" + std::string(150, '#') + "over";
    TIpTerminalBuffer one;
    std::vector<std::pair<int, int>> eventsA, eventsB;
    b.OnCursorMoved = [&](TIpTerminalBuffer*, int r, int c) { eventsA.emplace_back(r, c); };
    one.OnCursorMoved = [&](TIpTerminalBuffer*, int r, int c) { eventsB.emplace_back(r, c); };
    LabelScreen(one);
    for (TIpTerminalBuffer* t : {&b, &one}) {
        t->SetCursorPosition(23, 70);
        // A non-default rendition on both buffers makes the per-cell attribute, character set and
        // colour arrays worth comparing.
        t->SetCharAttrs({tcaBold, tcaUnderline});
        t->tbSetForeColor(0x123456);
        t->tbSetCharSet(2);
    }
    // Drop the notifications from the setup calls, so only the write itself is counted.
    eventsA.clear();
    eventsB.clear();
    b.WriteString(text);
    for (char ch : text)
        one.WriteChar(std::uint8_t(ch));
    EXPECT_EQ(Cursor(b), Cursor(one));
    // WriteString reports the cursor once, while WriteChar reports it at least once, and the final
    // positions must agree.
    ASSERT_EQ(eventsA.size(), 1u);
    ASSERT_FALSE(eventsB.empty());
    EXPECT_EQ(eventsA.back(), eventsB.back());
    EXPECT_EQ(eventsA.back(), Cursor(b));
    // Every cell's character, attributes, character set and both colours must match, in the screen
    // and in the scroll-back rows the text pushed out.
    for (int r = -3; r <= 24; ++r) {
        ASSERT_EQ(RowText(b, r), RowText(one, r)) << r;
        for (int c = 0; c < 80; ++c) {
            ASSERT_EQ(b.GetLineAttrPtr(r)[c], one.GetLineAttrPtr(r)[c]);
            ASSERT_EQ(b.GetLineCharSetPtr(r)[c], one.GetLineCharSetPtr(r)[c]);
            ASSERT_EQ(b.GetLineForeColorPtr(r)[c], one.GetLineForeColorPtr(r)[c]);
            ASSERT_EQ(b.GetLineBackColorPtr(r)[c], one.GetLineBackColorPtr(r)[c]);
        }
    }
    TIpRect ra, rb;
    ASSERT_TRUE(b.GetInvalidRect(ra));
    ASSERT_TRUE(one.GetInvalidRect(rb));
    // The two buffers must also have recorded the same area of change.
    EXPECT_EQ(ra, rb);
}

TEST_F(BufferTest, SetScrollRegion)
{
    // Each case names the requested top and bottom rows, whether the region counts as in use
    // afterwards, the rows stored, and the absolute row the cursor is sent to.
    struct Case {
        int top, bottom;
        bool on;
        int first, last;    // the stored region, absolute rows
        int cursorRow;      // absolute
    } cases[] = {
        {1, 24, false, 1, 24, 1},
        {10, 5, true, 5, 10, 5},       // swapped
        {5, 5, true, 5, 5, 5},
        {-2, 5, true, 1, 5, 1},        // the "?" marker and rows off the screen are limited
        {0, 999, false, 1, 24, 1},
        {30, 40, true, 24, 24, 24},
        {INT_MIN, INT_MAX, false, 1, 24, 1},
        {3, INT_MAX, true, 3, 24, 3},
    };
    for (const Case& c : cases) {
        TIpTerminalBuffer t;
        // The cursor starts away from home, so each case shows where SetScrollRegion puts it:
        // column 1 of the region's first row, or row 1 when no region is in use.
        t.SetCursorPosition(12, 40);
        t.SetScrollRegion(c.top, c.bottom);
        int first, last;
        t.GetScrollRegion(first, last);
        EXPECT_EQ(t.UseScrollRegion(), c.on) << c.top << "," << c.bottom;
        EXPECT_EQ(std::make_pair(first, last), std::make_pair(c.first, c.last)) << c.top << "," << c.bottom;
        EXPECT_EQ(Cursor(t), std::make_pair(c.cursorRow, 1)) << c.top << "," << c.bottom;
        // The origin row follows the region only while the region is in use.
        EXPECT_EQ(t.tbGetOriginRow(), c.on ? c.first : 1);
    }
    // In origin mode the region's top row is row 1.
    b.UseAbsAddress = false;
    b.SetScrollRegion(10, 5);
    EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
    // Row 3 is relative to the region's top, so it lands on absolute row 5 + 3 - 1 = 7.
    b.SetCursorPosition(3, 7);
    b.UseAbsAddress = true;
    // With absolute addressing back on, tbGetRow reports absolute rows again.
    EXPECT_EQ(Cursor(b), std::make_pair(7, 7));
}

TEST_F(BufferTest, LineFeedScrollsOnlyTheRegion)
{
    // Rows 5 to 10: a line feed on row 10 moves only those rows up by one.
    b.SetScrollRegion(5, 10);
    b.SetCursorPosition(10, 1);
    b.DoLineFeed();
    EXPECT_EQ(Cursor(b), std::make_pair(10, 1));
    EXPECT_EQ(Trimmed(b, 4), "row 4");
    EXPECT_EQ(Trimmed(b, 5), "row 6");
    EXPECT_EQ(Trimmed(b, 9), "row 10");
    EXPECT_EQ(Trimmed(b, 10), "");
    EXPECT_EQ(Trimmed(b, 11), "row 11");
    EXPECT_EQ(Trimmed(b, 0), "") << "the scroll-back does not change";
    EXPECT_EQ(scrolls, (std::vector<ScrollEvent>{{1, 5, 10}}));
    // Only the region's rows are marked for repainting, across the full width.
    EXPECT_EQ(Invalid(), (TIpRect{1, 5, 80, 10}));
    // A reverse index at the region's top scrolls it down.
    b.SetCursorPosition(5, 3);
    // Passing true scrolls at the region's top. Row 5 held "row 6" after the scroll above; it
    // moves to row 6 and row 5 becomes blank.
    b.MoveCursorUp(true);
    EXPECT_EQ(Trimmed(b, 5), "");
    EXPECT_EQ(Trimmed(b, 6), "row 6");
    EXPECT_EQ(Cursor(b), std::make_pair(5, 3));
}

TEST_F(BufferTest, LineFeedOnLastRowFeedsTheScrollBack)
{
    // There is no region here, so the last screen row is the bottom of the scrolling band.
    b.SetCursorPosition(24, 5);
    b.DoLineFeed();
    EXPECT_EQ(Cursor(b), std::make_pair(24, 5));
    EXPECT_EQ(Trimmed(b, 0), "row 1");
    EXPECT_EQ(Trimmed(b, 1), "row 2");
    EXPECT_EQ(Trimmed(b, 24), "");
    EXPECT_EQ(scrolls, (std::vector<ScrollEvent>{{1, -175, 24}})) << "the whole buffer scrolls";
    // In new-line mode a line feed also returns to column 1. The second scroll pushes "row 1" from
    // row 0 down to row -1.
    b.UseNewLineMode = true;
    b.DoLineFeed();
    EXPECT_EQ(Cursor(b), std::make_pair(24, 1));
    EXPECT_EQ(Trimmed(b, -1), "row 1");
}

TEST_F(BufferTest, CursorOutsideTheRegionMovesWithoutScrollingIt)
{
    // As on a VT100: line feeds below the region move the cursor down to the last screen row,
    // and the region stays put.
    b.SetScrollRegion(5, 10);
    b.SetCursorPosition(20, 1);
    // Six line feeds from row 20: four reach row 24, and the last two leave the cursor there with
    // nothing scrolled.
    for (int i = 0; i < 6; ++i)
        b.DoLineFeed();
    EXPECT_EQ(Cursor(b), std::make_pair(24, 1));
    EXPECT_EQ(Trimmed(b, 5), "row 5");
    EXPECT_TRUE(scrolls.empty());
    b.SetCursorPosition(3, 1);
    // Four reverse line feeds from row 3, which is above the region: the cursor stops at row 1
    // after two, and nothing scrolls.
    for (int i = 0; i < 4; ++i)
        b.MoveCursorUp(true);
    EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
    EXPECT_TRUE(scrolls.empty());
    // Line inserts and deletes outside the region change nothing.
    b.SetCursorPosition(2, 1);
    // Rows 2 and 11 lie outside the region 5 to 10, so these calls leave every row and the
    // scroll-back as they were.
    b.InsertLines(3);
    b.DeleteLines(3);
    b.SetCursorPosition(11, 1);
    b.InsertLines(1);
    EXPECT_TRUE(scrolls.empty());
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(Trimmed(b, r), "row " + std::to_string(r));
}

TEST_F(BufferTest, Erase)
{
    // Each case: cursor, operation, expected rows 1..4 afterwards (the rest untouched).
    struct Case {
        const char* name;
        int row, col;
        // A function pointer per case. Capture-less lambdas convert to it, so every case goes
        // through the same loop.
        void (*op)(TIpTerminalBuffer&);
        std::vector<std::string> rows;
        // A default rectangle means no change may be recorded at all.
        TIpRect invalid;
    } cases[] = {
        {"EraseToEOL", 2, 3, [](TIpTerminalBuffer& t) { t.EraseToEOL(); }, {"row 1", "ro", "row 3", "row 4"}, {3, 2, 80, 2}},
        {"EraseFromBOL", 2, 3, [](TIpTerminalBuffer& t) { t.EraseFromBOL(); }, {"row 1", "    2", "row 3", "row 4"}, {1, 2, 3, 2}},
        {"EraseLine", 2, 3, [](TIpTerminalBuffer& t) { t.EraseLine(); }, {"row 1", "", "row 3", "row 4"}, {1, 2, 80, 2}},
        {"EraseChars(2)", 2, 2, [](TIpTerminalBuffer& t) { t.EraseChars(2); }, {"row 1", "r   2", "row 3", "row 4"}, {2, 2, 3, 2}},
        {"EraseChars(0)", 2, 2, [](TIpTerminalBuffer& t) { t.EraseChars(0); }, {"row 1", "row 2", "row 3", "row 4"}, {}},
        {"EraseChars(-5)", 2, 2, [](TIpTerminalBuffer& t) { t.EraseChars(-5); }, {"row 1", "row 2", "row 3", "row 4"}, {}},
        {"EraseFromBOW", 3, 2, [](TIpTerminalBuffer& t) { t.EraseFromBOW(); }, {"", "", "  w 3", "row 4"}, {1, 1, 80, 3}},
        {"EraseToEOW", 3, 2, [](TIpTerminalBuffer& t) { t.EraseToEOW(); }, {"row 1", "row 2", "r", ""}, {1, 3, 80, 24}},
    };
    for (const auto& c : cases) {
        TIpTerminalBuffer t;
        LabelScreen(t);
        t.SetCursorPosition(c.row, c.col);
        // Clearing the flag first lets the check below prove that erasing never moves the cursor.
        t.HasCursorMoved();
        c.op(t);
        for (int r = 1; r <= 4; ++r)
            EXPECT_EQ(Trimmed(t, r), c.rows[r - 1]) << c.name << " row " << r;
        EXPECT_EQ(Cursor(t), std::make_pair(c.row, c.col)) << c.name;
        EXPECT_FALSE(t.HasCursorMoved()) << c.name;
        TIpRect r;
        const bool changed = t.GetInvalidRect(r);
        // A case expects a change exactly when its rectangle is not the default one.
        EXPECT_EQ(changed, !(c.invalid == TIpRect{})) << c.name;
        if (changed) {
            EXPECT_EQ(r, c.invalid) << c.name;
        }
    }
}

TEST_F(BufferTest, EraseCharsContinuesOnFollowingRows)
{
    b.SetCursorPosition(3, 1);
    b.WriteString(std::string(80, 'x'));
    b.SetCursorPosition(1, 75);
    // 100 cells from row 1, column 75: 6 cells on row 1, all 80 of row 2, and 14 on row 3 (6 + 80
    // + 14 = 100).
    b.EraseChars(100);
    EXPECT_EQ(RowText(b, 1), "row 1" + std::string(75, ' '));
    EXPECT_EQ(Trimmed(b, 2), "");
    EXPECT_EQ(RowText(b, 3), std::string(14, ' ') + std::string(66, 'x')) << "columns 1-14 of row 3";
    EXPECT_EQ(Cursor(b), std::make_pair(1, 75));
    // The change is recorded as full-width rows 1 to 3, even though the erased cells start at
    // column 75.
    EXPECT_EQ(Invalid(), (TIpRect{1, 1, 80, 3}));
    EXPECT_EQ(Trimmed(b, 4), "row 4");
    // A huge count stops at the region's last row.
    b.SetScrollRegion(20, 22);
    b.SetCursorPosition(21, 1);
    // The count runs only to the end of row 22, the region's last row. The 'row 23' check shows
    // nothing beyond it is touched, and INT_MAX does not overflow the count of cells.
    b.EraseChars(INT_MAX);
    EXPECT_EQ(Trimmed(b, 21), "");
    EXPECT_EQ(Trimmed(b, 22), "");
    EXPECT_EQ(Trimmed(b, 23), "row 23");
}

TEST_F(BufferTest, EraseScreenPushesIntoTheScrollBack)
{
    b.SetCursorPosition(7, 9);
    // The 24 screen rows move into the scroll-back as a block: screen row r ends up at row r - 24.
    b.EraseScreen();
    for (int r = 1; r <= 24; ++r) {
        EXPECT_EQ(Trimmed(b, r), "") << r;
        EXPECT_EQ(Trimmed(b, r - 24), "row " + std::to_string(r)) << r;
    }
    EXPECT_EQ(Cursor(b), std::make_pair(7, 9));
    // One scroll of 24 rows over the whole buffer, from -175 to 24.
    EXPECT_EQ(scrolls, (std::vector<ScrollEvent>{{24, -175, 24}}));
    EXPECT_EQ(Invalid(), (TIpRect{1, 1, 80, 24}));
}

TEST_F(BufferTest, EraseAllHomesAndBlanksTheScrollBack)
{
    // Erasing the screen first fills the scroll-back with labelled rows, so the blank scroll-back
    // afterwards shows that EraseAll clears it too.
    b.EraseScreen();
    LabelScreen(b);
    b.UseAbsAddress = false;
    b.SetScrollRegion(4, 8);
    b.SetCursorPosition(3, 3);
    b.EraseAll();
    b.UseAbsAddress = true;
    // Home in origin mode is the region's first row, absolute row 4.
    EXPECT_EQ(Cursor(b), std::make_pair(4, 1)) << "row 1 of the region in origin mode";
    for (int r = -175; r <= 24; ++r)
        ASSERT_EQ(Trimmed(b, r), "") << r;
}

TEST_F(BufferTest, ErasedCellsTakeTheCurrentRendition)
{
    b.tbSetForeColor(0x0000FF);
    b.tbSetBackColor(0x00FF00);
    b.SetCharAttrs({tcaReverse});
    b.tbSetCharSet(2);
    b.SetCursorPosition(2, 1);
    b.EraseLine();
    b.SetCursorPosition(24, 1);
    // This scroll moves the erased row 2 up to row 1, so rows 1 and 24 are the two rows filled
    // with the current rendition.
    b.DoLineFeed(); // the row entering at the bottom is blank in the current colours too
    for (int row : {1, 24}) {
        EXPECT_EQ(b.GetLineForeColorPtr(row)[5], 0x0000FFu) << row;
        EXPECT_EQ(b.GetLineBackColorPtr(row)[79], 0x00FF00u) << row;
        // Attributes are stored per cell as the Bits of the attribute set.
        EXPECT_EQ(b.GetLineAttrPtr(row)[0], TIpTerminalCharAttrs{tcaReverse}.Bits) << row;
        EXPECT_EQ(b.GetLineCharSetPtr(row)[0], 2) << row;
        EXPECT_EQ(Trimmed(b, row), "") << row;
    }
    // Row 2 now holds what was row 3, which was never erased.
    EXPECT_EQ(b.GetLineForeColorPtr(2)[0], 0xC0C0C0u) << "untouched rows keep theirs";
}

TEST_F(BufferTest, InsertAndDeleteChars)
{
    struct Case {
        bool insert;
        int col, count;
        std::string row1;
        bool changed;
    } cases[] = {
        {true, 75, 100, "row 1", true},                      // columns 75-80 blank, nothing moves
        {true, 2, 2, "r  ow 1", true},
        {false, 1, 1, "ow 1", true},                         // the row shifts left
        {false, 2, INT_MAX, "r", true},
        {true, 3, 0, "row 1", false},
        {false, 3, 0, "row 1", false},
        {false, 3, -7, "row 1", false},
    };
    for (const Case& c : cases) {
        TIpTerminalBuffer t;
        LabelScreen(t);
        t.SetCursorPosition(1, 80);
        t.WriteChar('Z');
        t.SetCursorPosition(1, c.col);
        TIpRect r;
        // Drain the changes from labelling and from writing the marker, so only the insert or
        // delete is measured.
        while (t.GetInvalidRect(r)) {
        }
        if (c.insert)
            t.InsertChars(c.count);
        else
            t.DeleteChars(c.count);
        const bool zKept = !c.changed;
        // Compares the first 10 columns, with the expected text padded with blanks to that width.
        EXPECT_EQ(RowText(t, 1).substr(0, 10), c.row1 + std::string(10 - c.row1.size(), ' ')) << c.insert << c.col << "," << c.count;
        EXPECT_EQ(RowText(t, 1)[79] == 'Z', zKept) << c.insert << c.col << "," << c.count;
        EXPECT_EQ(Cursor(t), std::make_pair(1, c.col));
        if (c.changed) {
            ASSERT_TRUE(t.GetInvalidRect(r));
            // A real change is marked from the cursor column to the end of row 1.
            EXPECT_EQ(r, (TIpRect{c.col, 1, 80, 1}));
        } else {
            EXPECT_FALSE(t.GetInvalidRect(r));
        }
    }
}

TEST_F(BufferTest, InsertModeWriteShiftsTheRow)
{
    b.UseInsertMode = true;
    b.SetCursorPosition(3, 1);
    // In insert mode each written character pushes the rest of the row right, so "row 3" follows
    // "ab". The whole row is marked.
    b.WriteString("ab");
    EXPECT_EQ(Trimmed(b, 3), "abrow 3");
    EXPECT_EQ(Invalid(), (TIpRect{1, 3, 80, 3}));
}

TEST_F(BufferTest, InsertAndDeleteLines)
{
    struct Case {
        bool insert;
        int row, count;
        // Without a region the band affected runs from the cursor row to row 24.
        std::vector<std::string> rows; // rows 20..24
        ScrollEvent event;
    } cases[] = {
        {true, 21, 2, {"row 20", "", "", "row 21", "row 22"}, {-2, 21, 24}},
        {false, 21, 2, {"row 20", "row 23", "row 24", "", ""}, {2, 21, 24}},
        {false, 24, 1, {"row 20", "row 21", "row 22", "row 23", ""}, {1, 24, 24}},
        {true, 21, INT_MAX, {"row 20", "", "", "", ""}, {-4, 21, 24}},  // limited to the band
        {false, 21, INT_MAX, {"row 20", "", "", "", ""}, {4, 21, 24}},
        {true, 21, 0, {"row 20", "row 21", "row 22", "row 23", "row 24"}, {0, 21, 24}},
        {false, 21, 0, {"row 20", "row 21", "row 22", "row 23", "row 24"}, {0, 21, 24}},
        {true, 21, INT_MIN, {"row 20", "row 21", "row 22", "row 23", "row 24"}, {0, 21, 24}},
    };
    for (const Case& c : cases) {
        TIpTerminalBuffer t;
        LabelScreen(t);
        std::vector<ScrollEvent> events;
        t.OnScrollRows = [&](TIpTerminalBuffer*, int n, int top, int bottom) { events.push_back({n, top, bottom}); };
        t.SetCursorPosition(c.row, 4);
        if (c.insert)
            t.InsertLines(c.count);
        else
            t.DeleteLines(c.count);
        for (int r = 20; r <= 24; ++r)
            EXPECT_EQ(Trimmed(t, r), c.rows[r - 20]) << c.insert << " " << c.row << "," << c.count << " row " << r;
        EXPECT_EQ(Cursor(t), std::make_pair(c.row, 4));
        EXPECT_EQ(events, (std::vector<ScrollEvent>{c.event}));
        TIpRect r;
        ASSERT_TRUE(t.GetInvalidRect(r));
        EXPECT_EQ(r, (TIpRect{1, c.row, 80, 24})) << "invalidated even for a count of 0";
    }
}

TEST_F(BufferTest, CursorPositionsAreClamped)
{
    struct Case {
        int row, col;
        std::pair<int, int> want;
    } cases[] = {
        {0, 0, {0, 1}},            // the newest scroll-back row, column 1
        {5, -3, {5, 1}},
        {5, 81, {5, 80}},
        {30, INT_MAX, {24, 80}},
        {INT_MAX, INT_MIN, {24, 1}},
        {INT_MIN, 40, {-175, 40}}, // the oldest scroll-back row
        {-2, -2, {-2, 1}},
    };
    for (const Case& c : cases) {
        b.SetCursorPosition(c.row, c.col);
        EXPECT_EQ(Cursor(b), c.want) << c.row << "," << c.col;
    }
    // Relative coordinates never overflow either.
    b.SetScrollRegion(10, 12);
    b.UseAbsAddress = false;
    for (auto [row, col] : {std::pair{INT_MAX, INT_MAX}, std::pair{INT_MIN, INT_MIN}}) {
        b.SetCursorPosition(row, col);
        // Absolute addressing is switched on only to read absolute coordinates, then switched off
        // again before the next case.
        b.UseAbsAddress = true;
        const auto at = Cursor(b);
        b.UseAbsAddress = false;
        EXPECT_EQ(at, row > 0 ? std::make_pair(24, 80) : std::make_pair(-175, 1));
    }
}

TEST_F(BufferTest, CursorEvents)
{
    std::vector<std::pair<int, int>> events;
    b.OnCursorMoved = [&](TIpTerminalBuffer* s, int r, int c) {
        EXPECT_EQ(s, &b);
        events.emplace_back(r, c);
    };
    b.SetCursorPosition(3, 4);
    // A move from (1, 1) to (3, 4) is reported twice: first with the new row, then with the new
    // column.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{3, 1}, {3, 4}}));
    EXPECT_TRUE(b.HasCursorMoved());
    events.clear();
    b.SetCursorPosition(3, 4); // unchanged: nothing
    b.DoCarriageReturn();
    b.DoCarriageReturn();      // no move, but the unread flag makes it fire again
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{3, 1}, {3, 1}}));
    EXPECT_TRUE(b.HasCursorMoved());
    events.clear();
    // In column 1 neither a carriage return nor a move left changes the position, and with the
    // flag already read nothing is reported.
    b.DoCarriageReturn(); // flag read: a carriage return in column 1 stays quiet
    b.MoveCursorLeft(false, false);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(b.HasCursorMoved());
}

TEST_F(BufferTest, HeldCursorNotificationComesOnceAtTheOutermostEnd)
{
    std::vector<std::pair<int, int>> events;
    // Clear the moved flag before installing the handler, so only moves inside the update count.
    b.HasCursorMoved();
    b.OnCursorMoved = [&](TIpTerminalBuffer*, int r, int c) { events.emplace_back(r, c); };
    // Updates nest. Cursor notifications are held until the outermost EndUpdate and then come as
    // one event with the final position. Here (3, 4), then "abc" to column 7, then a line feed to
    // row 4, gives (4, 7).
    b.BeginUpdate();
    b.SetCursorPosition(3, 4);
    b.BeginUpdate();
    b.WriteString("abc");
    b.DoLineFeed();
    b.EndUpdate();
    EXPECT_TRUE(events.empty());
    b.EndUpdate();
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{4, 7}}));
    events.clear();
    // Nothing moved inside: nothing is told; an unmatched end changes nothing.
    b.HasCursorMoved();
    b.BeginUpdate();
    b.SetCharAttrs({tcaBold});
    b.EndUpdate();
    b.EndUpdate();
    EXPECT_TRUE(events.empty());
    // A carriage return after the unmatched end is reported straight away, so notifications are
    // not left held.
    b.DoCarriageReturn();
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{4, 1}}));
}

TEST_F(BufferTest, InvalidRectanglesMerge)
{
    b.SetCursorPosition(3, 5);
    b.WriteChar('x');
    b.SetCursorPosition(10, 70);
    b.WriteChar('y');
    EXPECT_TRUE(b.HasDisplayChanged());
    // Changes at (row 3, column 5) and (row 10, column 70) merge into one bounding rectangle, from
    // columns 5 to 70 and rows 3 to 10.
    EXPECT_EQ(Invalid(), (TIpRect{5, 3, 70, 10}));
    TIpRect r;
    EXPECT_FALSE(b.GetInvalidRect(r));
    EXPECT_FALSE(b.HasDisplayChanged());
    // Changes recorded before the buffer shrank are limited to what remains of it.
    b.SetCursorPosition(1, 1);
    // At 132 columns, column 130 exists for the write below.
    b.tbSetColCount(132);
    b.SetCursorPosition(-100, 130);
    b.WriteChar('z');
    b.tbSetColCount(40);
    b.tbSetSVRowCount(50);
    ASSERT_TRUE(b.GetInvalidRect(r));
    // The pending change is cut down to the new size: 40 columns, and 50 rows numbered 24 - 50 + 1
    // = -25 to 24.
    EXPECT_EQ(r, (TIpRect{1, -25, 40, 24}));
}

TEST_F(BufferTest, DefaultColourChangeRecolours)
{
    b.SetCursorPosition(2, 1);
    b.tbSetForeColor(0x0000FF);
    b.WriteString("red");
    b.tbSetForeColor(0xC0C0C0);
    // Cells that still hold the old default colour take the new one, while the cell written in
    // 0x0000FF keeps its colour. The 'red' text covers cells 0 to 2, and cell 3 still holds the
    // old default.
    b.tbSetDefForeColor(0xFFFFFF);
    EXPECT_EQ(b.GetLineForeColorPtr(2)[0], 0x0000FFu);
    EXPECT_EQ(b.GetLineForeColorPtr(2)[3], 0xFFFFFFu);
    EXPECT_EQ(b.GetLineForeColorPtr(-100)[0], 0xFFFFFFu) << "the scroll-back too";
    EXPECT_EQ(b.DefForeColor(), 0xFFFFFFu);
    EXPECT_EQ(b.ForeColor(), 0xC0C0C0u) << "the current colour is the caller's business";
    b.tbSetDefBackColor(0x333333);
    EXPECT_EQ(b.GetLineBackColorPtr(24)[79], 0x333333u);
}

TEST_F(BufferTest, SizeSetters)
{
    struct Case {
        // A pointer to a setter member, so each case can call a different size setter.
        void (TIpTerminalBuffer::*set)(std::int32_t);
        int value;
        const char* error; // nullptr: no error
        // The column, row and scroll-back row counts expected after the call, whether or not it
        // threw.
        int cols, rows, svRows;
    } cases[] = {
        {&TIpTerminalBuffer::tbSetColCount, 1, "TIpTerminalBuffer.tbSetColCount: new count too small", 80, 24, 200},
        {&TIpTerminalBuffer::tbSetColCount, INT_MIN, "TIpTerminalBuffer.tbSetColCount: new count too small", 80, 24, 200},
        {&TIpTerminalBuffer::tbSetRowCount, 0, "TIpTerminalBuffer.tbSetRowCount: new count too small", 80, 24, 200},
        {&TIpTerminalBuffer::tbSetSVRowCount, -1, "TIpTerminalBuffer.tbSetSVRowCount: new count too small", 80, 24, 200},
        {&TIpTerminalBuffer::tbSetRowCount, 300, nullptr, 80, 24, 200},   // above SVRowCount: ignored
        {&TIpTerminalBuffer::tbSetRowCount, INT_MAX, nullptr, 80, 24, 200},
        {&TIpTerminalBuffer::tbSetSVRowCount, 10, nullptr, 80, 10, 10},   // the screen follows
        {&TIpTerminalBuffer::tbSetColCount, 2, nullptr, 2, 24, 200},
        {&TIpTerminalBuffer::tbSetRowCount, 2, nullptr, 80, 2, 200},
    };
    for (const Case& c : cases) {
        TIpTerminalBuffer t;
        if (c.error) {
            try {
                (t.*c.set)(c.value);
                // Reached only if the setter did not throw when it should have.
                ADD_FAILURE() << "no error for " << c.value;
            } catch (const EIpTerminalError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            (t.*c.set)(c.value);
        }
        EXPECT_EQ(t.ColCount(), c.cols) << c.value;
        EXPECT_EQ(t.RowCount(), c.rows) << c.value;
        EXPECT_EQ(t.SVRowCount(), c.svRows) << c.value;
    }
}

TEST_F(BufferTest, ColumnChangeHomesAndKeepsTabStops)
{
    // Custom stops at columns 5 and 78, added to the defaults at 9, 17 and so on.
    b.SetCursorPosition(1, 5);
    b.SetHorzTabStop();
    b.SetCursorPosition(1, 78);
    b.SetHorzTabStop();
    b.SetCursorPosition(12, 30);
    // Changing the column count homes the cursor and keeps the cells. The stop at 78 is beyond the
    // new last column, 77.
    b.tbSetColCount(77);
    EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
    EXPECT_EQ(Trimmed(b, 12), "row 12") << "cells kept";
    std::vector<int> stops;
    for (int i = 0; i < 12; ++i) {
        b.DoHorzTab();
        stops.push_back(b.tbGetCol());
    }
    EXPECT_EQ(stops, (std::vector<int>{5, 9, 17, 25, 33, 41, 49, 57, 65, 73, 77, 77}));
    // Widening adds no stops, so from column 74 a tab goes straight to column 132. This shows the
    // stop at 78 was dropped.
    b.tbSetColCount(132); // no default stops for the new columns, and column 78's is gone
    b.SetCursorPosition(1, 74);
    b.DoHorzTab();
    EXPECT_EQ(b.tbGetCol(), 132);
    // A pending wrap does not survive the resize.
    b.SetCursorPosition(3, 132);
    // Writing in column 132 leaves a wrap pending.
    b.WriteChar('q');
    b.tbSetColCount(80);
    b.WriteChar('r');
    // The resize homed the cursor and dropped the pending wrap, so 'r' lands at (1, 1) and the
    // cursor ends at (1, 2).
    EXPECT_EQ(Cursor(b), std::make_pair(1, 2));
}

TEST_F(BufferTest, RowChangesKeepTheBottomRows)
{
    b.SetCursorPosition(24, 3);
    // The 24 bottom rows keep their content: row 24 becomes row 30, row 1 becomes row 7, and the
    // cursor moves with its row.
    b.tbSetRowCount(30); // the screen grows upward into the scroll-back
    EXPECT_EQ(Trimmed(b, 30), "row 24");
    EXPECT_EQ(Trimmed(b, 7), "row 1");
    EXPECT_EQ(Cursor(b), std::make_pair(30, 3));
    b.tbSetRowCount(24);
    EXPECT_EQ(Trimmed(b, 24), "row 24");
    b.tbSetSVRowCount(300);
    EXPECT_EQ(Trimmed(b, 1), "row 1");
    // With 300 rows in all, the oldest row is 24 - 300 + 1 = -275, and it is blank.
    EXPECT_EQ(Trimmed(b, -275), "");
    EXPECT_EQ(Cursor(b), std::make_pair(24, 3));
    b.tbSetSVRowCount(24); // only the screen is left
    EXPECT_EQ(Trimmed(b, 1), "row 1");
    // At 24 rows in all, no scroll-back row exists, so row 0 has no pointer.
    EXPECT_EQ(b.GetLineCharPtr(0), nullptr);
    b.tbSetSVRowCount(5); // the screen shrinks with it and keeps its bottom rows
    EXPECT_EQ(b.RowCount(), 5);
    // Screen rows 20 to 24 become rows 1 to 5, and the cursor moves from row 24 to row 5.
    EXPECT_EQ(Trimmed(b, 1), "row 20");
    EXPECT_EQ(Cursor(b), std::make_pair(5, 3));
}

TEST_F(BufferTest, VerticalTabs)
{
    b.SetCursorPosition(6, 1);
    b.SetVertTabStop();
    b.SetCursorPosition(15, 1);
    b.SetVertTabStop();
    b.SetCursorPosition(0, 1);
    b.SetVertTabStop(); // a scroll-back row has none
    b.SetCursorPosition(1, 1);
    std::vector<int> rows;
    for (int i = 0; i < 4; ++i) {
        b.DoVertTab();
        rows.push_back(b.tbGetRow());
    }
    // From row 1 the tabs visit the stops at 6 and 15, then the last row, 24, where they stay.
    EXPECT_EQ(rows, (std::vector<int>{6, 15, 24, 24}));
    b.DoBackVertTab();
    EXPECT_EQ(b.tbGetRow(), 15);
    // Removes the stop on the cursor's row, 15, so the next back tab goes to 6.
    b.ClearVertTabStop();
    b.DoBackVertTab();
    EXPECT_EQ(b.tbGetRow(), 6);
    b.ClearAllVertTabStops();
    b.DoBackVertTab();
    // With no stops left, a back tab from row 6 goes to row 1.
    EXPECT_EQ(b.tbGetRow(), 1);
}

TEST_F(BufferTest, ResetRestoresDefaults)
{
    b.SetCharAttrs({tcaBold});
    b.tbSetForeColor(0x00FF00);
    b.tbSetCharSet(2);
    b.UseInsertMode = true;
    b.UseAutoWrap = false;
    b.UseAbsAddress = false;
    b.SetScrollRegion(3, 9);
    b.ClearAllHorzTabStops();
    // Reset restores the rendition, the modes, the region, the cursor and the default tab stops,
    // and blanks the screen.
    b.Reset();
    EXPECT_TRUE(b.GetCharAttrs().Empty());
    EXPECT_EQ(b.ForeColor(), 0xC0C0C0u);
    EXPECT_EQ(b.CharSet(), 0);
    EXPECT_FALSE(b.UseInsertMode);
    EXPECT_TRUE(b.UseAutoWrap);
    EXPECT_TRUE(b.UseAbsAddress);
    EXPECT_FALSE(b.UseScrollRegion());
    EXPECT_EQ(Cursor(b), std::make_pair(1, 1));
    EXPECT_EQ(Trimmed(b, 5), "");
    EXPECT_EQ(b.GetLineForeColorPtr(5)[0], 0xC0C0C0u);
    // No change is recorded, and the first default tab stop, 9, is back.
    EXPECT_FALSE(b.HasDisplayChanged()) << "the caller repaints";
    b.DoHorzTab();
    EXPECT_EQ(b.tbGetCol(), 9);
}

TEST_F(BufferTest, DefAnsiCharFillsErasedCells)
{
    // The fill character is applied when cells are erased, so resetting it afterwards leaves the
    // 'E's in place, and the next erase fills with blanks.
    b.tbSetDefAnsiChar('E');
    b.EraseScreen();
    b.tbSetDefAnsiChar(' ');
    EXPECT_EQ(RowText(b, 12), std::string(80, 'E'));
    b.SetCursorPosition(12, 1);
    b.EraseToEOL();
    EXPECT_EQ(Trimmed(b, 12), "");
}

TEST(TerminalBuffer, WideCharacters)
{
    // With true, the buffer stores 16-bit characters: the byte pointer is null and the wide
    // pointer is not.
    TIpTerminalBuffer w(true);
    EXPECT_EQ(w.GetLineCharPtr(1), nullptr);
    ASSERT_NE(w.GetLineWideCharPtr(1), nullptr);
    // Each byte becomes one 16-bit cell, so 0xE9 becomes 0x00E9.
    w.WriteString("h\xE9");
    EXPECT_EQ(w.GetLineWideCharPtr(1)[0], u'h');
    EXPECT_EQ(w.GetLineWideCharPtr(1)[1], char16_t(0xE9)) << "zero-extended";
    EXPECT_EQ(w.GetLineWideCharPtr(1)[2], u' ');
    w.tbSetDefAnsiChar('E');
    w.EraseLine();
    // The fill character applies to wide cells as well.
    EXPECT_EQ(w.GetLineWideCharPtr(1)[79], u'E');
}
