// The screen model of a terminal: the cells of the visible screen and of the scroll-back above
// it, the cursor, the scroll region, tab stops, the current and default rendition, the mode
// flags an emulator switches, the area changed since the last paint, and two notifications.
//
// Coordinates. Public operations take and give 1-based rows and columns:
// - absolute (UseAbsAddress set, the default): row 1 is the top screen row, rows 0, -1, ...
//   the scroll-back from its newest row upward; column 1 the first column;
// - relative (origin mode, UseAbsAddress clear): row 1 is the top row of the active region.
// The active region is the scroll region while UseScrollRegion is set, else the screen; it
// always spans all columns. The screen is always the last RowCount of the SVRowCount rows.
//
// Every position and count is made safe here: positions are clamped to the buffer, counts to
// the region, and nothing outside the buffer is ever touched. Only the size setters raise
// (EIpTerminalError "%s: new count too small" below 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "term/emulator/IpInvalidRects.h"
#include "term/emulator/IpTerminalArray.h"
#include "term/emulator/IpTerminalTypes.h"

namespace qorm {

class TIpTerminalBuffer;

// The cursor moved; Row and Col are the new external position (as tbGetRow and tbGetCol).
using TIpOnCursorMovedEvent = std::function<void(TIpTerminalBuffer* ASender, std::int32_t Row, std::int32_t Col)>;
// Rows were scrolled: aCount > 0 up, < 0 down, 0 nothing moved; aTop..aBottom are absolute
// external rows (0 or below for scroll-back rows).
using TIpScrollRowsNotifyEvent =
    std::function<void(TIpTerminalBuffer* aSender, std::int32_t aCount, std::int32_t aTop, std::int32_t aBottom)>;

class TIpTerminalBuffer {
public:
    // 80 columns, 24 screen rows, 200 rows in all; cursor at row 1, column 1; tab stops every
    // 8 columns from column 1; silver on black; the screen is marked changed.
    explicit TIpTerminalBuffer(bool UseWideChars = false);
    ~TIpTerminalBuffer();
    TIpTerminalBuffer(const TIpTerminalBuffer&) = delete;
    TIpTerminalBuffer& operator=(const TIpTerminalBuffer&) = delete;

    // --- Sizes (each setter: nothing when unchanged; below 2 raises before changing anything)
    std::int32_t ColCount() const { return ColCount_; }
    // Keeps the left columns of every row and the tab stops of the remaining columns; homes the
    // cursor to the top-left of the screen and switches the scroll region off.
    void tbSetColCount(std::int32_t Value);
    std::int32_t RowCount() const { return RowCount_; }
    // A value above SVRowCount is ignored. The cells stay: the screen grows upward into the
    // scroll-back or gives its top rows to it. Switches the scroll region off.
    void tbSetRowCount(std::int32_t Value);
    std::int32_t SVRowCount() const { return SVRowCount_; }
    // Keeps the bottom rows (screen and newest scroll-back); RowCount follows when larger.
    void tbSetSVRowCount(std::int32_t Value);
    bool UseWideChars() const { return UseWideChars_; }

    // --- Cursor (external coordinates, see above)
    std::int32_t tbGetCol() const { return CursorCol + 1 - (UseAbsAddress ? 0 : RegionLeft); }
    std::int32_t tbGetRow() const { return CursorRow + 1 - (UseAbsAddress ? SVRowCount_ - RowCount_ : RegionTop); }
    // Clamped to the buffer: a column of 0 or less is column 1, beyond ColCount the last; an
    // absolute row of 0 or less reaches into the scroll-back.
    void tbSetCol(std::int32_t Value);
    void tbSetRow(std::int32_t Value);
    // Sets Row, then Col.
    void SetCursorPosition(std::int32_t Row, std::int32_t Col);
    // Absolute position of the active region's top-left cell.
    std::int32_t tbGetOriginCol() const { return 1; }
    std::int32_t tbGetOriginRow() const;
    // One row up or down inside the region; at its edge the region scrolls when Scroll is set.
    void MoveCursorUp(bool Scroll);
    void MoveCursorDown(bool Scroll);
    // One column; at the region's edge wrap to the previous / next line when Wrap is set
    // (scrolling at the region's edge when Scroll is set).
    void MoveCursorLeft(bool Wrap, bool Scroll);
    void MoveCursorRight(bool Wrap, bool Scroll);
    void DoBackspace();
    void DoCarriageReturn();
    // Carriage return first in new-line mode, then MoveCursorDown(true).
    void DoLineFeed();
    void DoHorzTab();
    void DoBackHorzTab();
    void DoVertTab();
    void DoBackVertTab();
    // Reads and clears the cursor-moved flag.
    bool HasCursorMoved();
    // Between BeginUpdate and the matching EndUpdate (they nest) OnCursorMoved is held back:
    // EndUpdate fires it once, at the final position, when the cursor moved meanwhile. A whole
    // received block then costs one notification instead of one per character.
    void BeginUpdate() { ++UpdateDepth; }
    // May notify, so it may raise what the handler raises.
    void EndUpdate();
    // Ends one level without notifying: a held notification stays held for the next end.
    void CancelUpdate();
    // Holds the notification for a scope: Done ends the hold (and may notify); a scope left by
    // an exception cancels it instead, so that no handler runs while the stack unwinds.
    class TUpdateGuard {
    public:
        explicit TUpdateGuard(TIpTerminalBuffer& B) : Buf(B) { Buf.BeginUpdate(); }
        ~TUpdateGuard()
        {
            if (!Ended)
                Buf.CancelUpdate();
        }
        void Done()
        {
            Ended = true;
            Buf.EndUpdate();
        }
        TUpdateGuard(const TUpdateGuard&) = delete;
        TUpdateGuard& operator=(const TUpdateGuard&) = delete;

    private:
        TIpTerminalBuffer& Buf;
        bool Ended = false;
    };

    // --- Writing and editing (blank = DefAnsiChar with the current rendition)
    // Writes one character with the current rendition at the cursor and advances, wrapping
    // (after the last column, or at once without UseAutoWrapDelay) as UseAutoWrap allows.
    void WriteChar(std::uint8_t Ch);
    // WriteChar for each byte, in order, with the same cells, cursor and changed area; the
    // cursor notification comes once, at the end (as inside BeginUpdate / EndUpdate).
    void WriteString(std::string_view S);
    // In the cursor's row, from the cursor; counts limited to the room up to the last column.
    void InsertChars(std::int32_t Count);
    void DeleteChars(std::int32_t Count);
    // Rows from the cursor's row to the region's last row move down (up) by Count; blank rows
    // enter. Nothing when the cursor is outside the region; the cursor does not move.
    void InsertLines(std::int32_t Count);
    void DeleteLines(std::int32_t Count);
    // Blanks Count cells from the cursor on, continuing on the following rows of the region.
    void EraseChars(std::int32_t Count);
    void EraseToEOL();
    void EraseFromBOL();
    void EraseLine();
    // From the cursor to the end of the buffer / from the top of the screen to the cursor.
    void EraseToEOW();
    void EraseFromBOW();
    // The screen moves into the scroll-back and is blank; the cursor stays.
    void EraseScreen();
    // Every row blank, scroll-back included; cursor to row 1, column 1.
    void EraseAll();
    // Rendition, tab stops and modes back to their defaults, every cell blank, cursor home.
    // Records no change (the caller repaints).
    void Reset();

    // --- Tab stops and scroll region
    void SetHorzTabStop();
    void ClearHorzTabStop();
    void ClearAllHorzTabStops();
    // Vertical stops belong to screen rows; a cursor in the scroll-back has none.
    void SetVertTabStop();
    void ClearVertTabStop();
    void ClearAllVertTabStops();
    // Absolute rows, swapped when reversed and limited to the screen; a region covering the
    // whole screen leaves UseScrollRegion off. The cursor goes to the active region's top-left.
    void SetScrollRegion(std::int32_t Top, std::int32_t Bottom);
    bool UseScrollRegion() const { return UseScrollRegion_; }
    // Switching homes the cursor to the top-left of the new active region.
    void tbSetUseScrollRegion(bool Value);
    // The stored scroll region as absolute rows (meaningful once SetScrollRegion ran).
    void GetScrollRegion(std::int32_t& Top, std::int32_t& Bottom) const;

    // --- Rendition (each setter also makes the value what erased cells take)
    std::uint8_t CharSet() const { return CharSet_; }
    void tbSetCharSet(std::uint8_t Value);
    TColor ForeColor() const { return ForeColor_; }
    void tbSetForeColor(TColor Value);
    TColor BackColor() const { return BackColor_; }
    void tbSetBackColor(TColor Value);
    TIpTerminalCharAttrs GetCharAttrs() const { return CharAttrs_; }
    void SetCharAttrs(TIpTerminalCharAttrs Value);
    TIpTerminalCharAttrs GetDefCharAttrs() const { return DefCharAttrs_; }
    void SetDefCharAttrs(TIpTerminalCharAttrs Value) { DefCharAttrs_ = Value; }
    std::uint8_t DefCharSet() const { return DefCharSet_; }
    std::uint8_t DefAnsiChar() const { return DefAnsiChar_; }
    // The blank of erased cells (zero-extended in a wide buffer).
    void tbSetDefAnsiChar(std::uint8_t Value);
    char16_t DefWideChar() const { return DefWideChar_; }
    TColor DefForeColor() const { return DefForeColor_; }
    TColor DefBackColor() const { return DefBackColor_; }
    // Every cell holding the old default colour takes the new one.
    void tbSetDefForeColor(TColor Value);
    void tbSetDefBackColor(TColor Value);

    // --- Modes, read and written directly by the emulators
    bool UseAbsAddress = true;
    bool UseAutoWrap = true;
    bool UseAutoWrapDelay = true;
    bool UseInsertMode = false;
    bool UseNewLineMode = false;

    TIpOnCursorMovedEvent OnCursorMoved;
    TIpScrollRowsNotifyEvent OnScrollRows;

    // --- Reading for painting. Row is absolute (1..RowCount on screen, down to
    // RowCount - SVRowCount + 1 in the scroll-back); the result points at column 1 and the
    // row's ColCount cells follow. nullptr for a row outside the buffer.
    const std::uint8_t* GetLineCharPtr(std::int32_t Row) const; // nullptr in a wide buffer
    const char16_t* GetLineWideCharPtr(std::int32_t Row) const; // nullptr in a narrow buffer
    const std::uint8_t* GetLineCharSetPtr(std::int32_t Row) const;
    const std::uint8_t* GetLineAttrPtr(std::int32_t Row) const; // TIpTerminalCharAttrs bytes
    const TColor* GetLineForeColorPtr(std::int32_t Row) const;
    const TColor* GetLineBackColorPtr(std::int32_t Row) const;
    // The same rows for changing cells in place (the window's cell setters and selection
    // marks); recording the change is the caller's.
    std::uint8_t* GetLineCharPtr(std::int32_t Row);
    std::uint8_t* GetLineCharSetPtr(std::int32_t Row);
    std::uint8_t* GetLineAttrPtr(std::int32_t Row);
    TColor* GetLineForeColorPtr(std::int32_t Row);
    TColor* GetLineBackColorPtr(std::int32_t Row);
    // The bounding rectangle of every change since the last call (limited to the buffer), and
    // forgets it; false when nothing changed.
    bool GetInvalidRect(TIpRect& Rect);
    bool HasDisplayChanged() const { return InvalidRects != nullptr; }
    // Records a change of every screen cell: the whole screen is drawn at the next lazy paint.
    void tbInvalidateScreen();

    // --- Internal coordinates (0-based rows over all SVRowCount rows), for the emulators
    // Records a change of the cells FirstRow..LastRow x FirstCol..LastCol; empty ranges are ignored.
    void tbInvalidateRect(std::int32_t FirstRow, std::int32_t FirstCol, std::int32_t LastRow, std::int32_t LastCol);
    // Conversions between external and internal positions (saturated, never overflowing).
    std::int32_t tbCvtToInternalCol(std::int32_t Value, bool Absolute) const;
    std::int32_t tbCvtToInternalRow(std::int32_t Value, bool Absolute) const;
    std::int32_t tbCvtToExternalCol(std::int32_t Value, bool Absolute) const;
    std::int32_t tbCvtToExternalRow(std::int32_t Value, bool Absolute) const;

private:
    enum class TStep { None, Moved, Scrolled };

    std::int32_t FirstVisibleRow() const;
    std::int32_t RegionBottom() const { return RegionTop + RegionHeight - 1; }
    std::int32_t RegionRight() const { return RegionLeft + RegionWidth - 1; }
    void tbFireOnCursorMovedEvent();
    // Puts the cursor at an internal position (set the moved flag when it changed) and fires.
    void tbMoveTo(std::int32_t Row, std::int32_t Col);
    TStep tbStepRow(int Direction, bool Scroll);
    void tbMoveCursorUpDown(int Direction, bool Scroll);
    void tbMoveCursorLeftRight(int Direction, bool Wrap, bool Scroll);
    void tbScrollRows(std::int32_t Count, std::int32_t FirstRow, std::int32_t LastRow);
    // Changes the five arrays in one dimension: the columns when Rows equals SVRowCount, else
    // the rows; all or none of them change.
    void tbReallocBuffers(std::int32_t Rows, std::int32_t Cols);
    // Blanks cells of one row and records the change.
    void tbClearCells(std::int32_t Row, std::int32_t FirstCol, std::int32_t LastCol);
    // InsertChars / DeleteChars and InsertLines / DeleteLines.
    void tbShiftChars(std::int32_t Count, bool Insert);
    void tbShiftLines(std::int32_t Count, bool Insert);
    template <class F>
    void ForEachArray(F&& f)
    {
        f(Chars);
        f(CharSets);
        f(Attrs);
        f(ForeColors);
        f(BackColors);
    }
    void tbSetDefaultTabStops();
    // The current rendition and what blank cells take become the defaults.
    void tbDefaultRendition();
    // Writes Count (>= 1) characters into the cursor's row from the cursor on, with the
    // current rendition; the caller keeps the run inside the row.
    void tbPutChars(const std::uint8_t* Chars, std::int32_t Count);
    // The row's first item in Array (const or not) as Item; nullptr for a row outside the buffer.
    template <class Item, class Array>
    Item* LinePtr(Array& A, std::int32_t Row) const;
    // tbInvalidateRect for cells of one row, trusted internal coordinates (the write path).
    void tbInvalidateCells(std::int32_t Row, std::int32_t FirstCol, std::int32_t LastCol)
    {
        if (!InvalidRects)
            return tbInvalidateRect(Row, FirstCol, Row, LastCol);
        const std::int32_t r = Row + RowCount_ - SVRowCount_ + 1;
        TIpRect& b = InvalidRects->Rect;
        b.Left = FirstCol + 1 < b.Left ? FirstCol + 1 : b.Left;
        b.Right = LastCol + 1 > b.Right ? LastCol + 1 : b.Right;
        b.Top = r < b.Top ? r : b.Top;
        b.Bottom = r > b.Bottom ? r : b.Bottom;
    }

    TIpTerminalCharAttrs CharAttrs_;
    TColor BackColor_ = clBlack;
    bool PendingWrap = false;
    std::uint8_t CharSet_ = 0;
    std::int32_t ColCount_ = 0;
    std::int32_t CursorCol = 0;
    bool CursorMoved = true;
    bool CursorEventHeld = false;
    std::int32_t UpdateDepth = 0;
    std::int32_t CursorRow = 0;
    std::uint8_t DefAnsiChar_ = ' ';
    TIpTerminalCharAttrs DefCharAttrs_;
    std::uint8_t DefCharSet_ = 0;
    TColor DefBackColor_ = clBlack;
    TColor DefForeColor_ = clSilver;
    char16_t DefWideChar_ = u' ';
    std::int32_t RegionLeft = 0;
    std::int32_t RegionTop = 0;
    std::int32_t RegionWidth = 0;
    std::int32_t RegionHeight = 0;
    TColor ForeColor_ = clSilver;
    std::vector<std::uint8_t> HorzTabStops;
    TIpRectNode* InvalidRects = nullptr;
    std::int32_t RowCount_ = 0;
    std::int32_t ScrollRegionFirst = 0;
    std::int32_t ScrollRegionLast = 0;
    std::int32_t SVRowCount_ = 0;
    bool UseScrollRegion_ = false;
    bool UseWideChars_ = false;
    std::vector<std::uint8_t> VertTabStops;
    TIpTerminalArray Chars;
    TIpTerminalArray CharSets;
    TIpTerminalArray Attrs;
    TIpTerminalArray ForeColors;
    TIpTerminalArray BackColors;
};

} // namespace qorm
