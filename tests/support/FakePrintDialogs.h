// The print and printer-setup dialogs answered without showing them: `answer` for both, each
// call counted, `during` run inside the setup dialog (as if the user did something meanwhile),
// and `file`, when set, the file a confirmed dialog chooses to print to (as "Print to file").
// `names` holds the document name each dialog found (Qt's dialog proposes "<name>.pdf" from it),
// `messages` the print errors shown; `whileShown`, when set, runs once while the next one is up.
#pragma once

#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"

#include <QPrinter>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qorm::test {

class FakePrintDialogs final : public IPrintDialogs {
public:
    bool answer = true;
    int prints = 0;
    int setups = 0;
    std::function<void()> during;
    QString file;
    std::vector<std::string> names;
    std::vector<std::string> messages;

    bool ExecPrint(QWidget*, TPrinter& printer) override
    {
        ++prints;
        names.push_back(printer.Device().docName().toStdString());
        Choose(printer);
        return answer;
    }
    bool ExecPrinterSetup(QWidget*, TPrinter& printer) override
    {
        ++setups;
        names.push_back(printer.Device().docName().toStdString());
        if (during)
            during();
        Choose(printer);
        return answer;
    }

    std::function<void()> whileShown;

    void ShowError(QWidget*, const QString& message) override
    {
        messages.push_back(message.toStdString());
        if (const std::function<void()> now = std::exchange(whileShown, nullptr))
            now();
    }

private:
    void Choose(TPrinter& printer) const
    {
        if (answer && !file.isEmpty())
            printer.Device().setOutputFileName(file);
    }
};

} // namespace qorm::test
