// What the trend window and the chart settings dialog need of the main window, behind a small
// interface so that the trend folder does not depend on the panel (tests give their own).
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qorm {

class ITrendHost {
public:
    virtual ~ITrendHost() = default;
    // The main window's selected terminal number (its selector's position).
    virtual int SelectedTerminal() const = 0;
    // The display names of the terminal list, in list order.
    virtual QStringList TerminalNames() const = 0;
    // Reads a terminal data field through the terminal-access library; 0 on success, the
    // buffer then holding at most maxLength characters and a terminating zero.
    virtual int16_t ReadField(const char* path, int maxLength, char* buffer) = 0;
    // The current value of trigger source item 0..4 (the weight, scales A-D).
    virtual int TriggerSource(int item) const = 0;
    // The value the weight trigger compares with.
    virtual void SetTriggerReference(int value) = 0;
    // The trend window closed itself: its switch button comes up.
    virtual void TrendClosed() = 0;
};

// The host in use (nullptr: none, the windows then work on their own: no terminal, no values).
ITrendHost* TrendHost();
void SetTrendHost(ITrendHost* host);

} // namespace qorm
