// The print and printer-setup dialogs answered without showing them: `answer` for both, each
// call counted, `during` run inside the setup dialog (as if the user did something meanwhile).
#pragma once

#include "platform/print/PrintDialogs.h"

#include <functional>

namespace qorm::test {

class FakePrintDialogs final : public IPrintDialogs {
public:
    bool answer = true;
    int prints = 0;
    int setups = 0;
    std::function<void()> during;

    bool ExecPrint(QWidget*, TPrinter&) override
    {
        ++prints;
        return answer;
    }
    bool ExecPrinterSetup(QWidget*, TPrinter&) override
    {
        ++setups;
        if (during)
            during();
        return answer;
    }
};

} // namespace qorm::test
