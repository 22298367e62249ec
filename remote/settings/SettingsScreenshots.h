// QormRemote's screenshot mode for the settings: the dialog with the stored list, and a net
// scan of 127.0.0.x in progress. Writes settings.png, netscan-subnet.png and netscan.png into
// `dir`, then calls `done`.
#pragma once

#include <QString>

#include <functional>

namespace qorm {

void ScheduleSettingsScreenshots(const QString& dir, std::function<void()> done);

} // namespace qorm
