// The trend recorder's pictures for QormRemote's screenshot mode.
#pragma once

#include <QString>

#include <functional>

namespace qorm {

// With the trend window shown, records a few minutes by running `tick` (one poll of the main
// window) back to back, then writes trend-2d.png, trend-3d.png and chart-settings.png to `dir`
// and calls `done`.
void ScheduleTrendScreenshots(const QString& dir, std::function<void()> tick, std::function<void()> done);

} // namespace qorm
