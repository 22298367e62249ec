// The 13 recorded items: 0 the weight, 1-4 scales A-D, 5-8 inputs 1-4, 9-12 outputs 1-4. Item i
// is the chart's series i, entry i of the trigger list and of the pen list, and pen key i + 1.
#pragma once

namespace qorm {

inline constexpr int TrendItemCount = 13;
// Their titles until the terminal load renames the I/O items.
inline constexpr const char* TrendItemTitles[TrendItemCount] = {
    "Weight", "Scale A", "Scale B", "Scale C", "Scale D", "Input 1", "Input 2",
    "Input 3", "Input 4", "Output 1", "Output 2", "Output 3", "Output 4"};

} // namespace qorm
