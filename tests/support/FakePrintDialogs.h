// The print and printer-setup dialogs answered without showing them: `answer` for both, each
// call counted, `during` run inside the setup dialog (as if the user did something meanwhile),
// and `file`, when set, the file a confirmed dialog chooses to print to (as "Print to file").
#pragma once

#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"

#include <QPrinter>
#include <QString>

#include <functional>

namespace qorm::test {

class FakePrintDialogs final : public IPrintDialogs {
public:
    bool answer = true;
    int prints = 0;
    int setups = 0;
    std::function<void()> during;
    QString file;

    bool ExecPrint(QWidget*, TPrinter& printer) override
    {
        ++prints;
        Choose(printer);
        return answer;
    }
    bool ExecPrinterSetup(QWidget*, TPrinter& printer) override
    {
        ++setups;
        if (during)
            during();
        Choose(printer);
        return answer;
    }

private:
    void Choose(TPrinter& printer) const
    {
        if (answer && !file.isEmpty())
            printer.Device().setOutputFileName(file);
    }
};

} // namespace qorm::test
