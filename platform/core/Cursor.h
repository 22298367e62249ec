// The screen cursor: one value for the whole application, not a stack. Setting the hourglass
// twice and the default once gives the default back.
#pragma once

namespace qorm {

enum class TCursor { crDefault, crHourGlass };

class Screen {
public:
    static void SetCursor(TCursor cursor);
    static TCursor Cursor();
};

} // namespace qorm
