// The print and printer-setup dialogs behind a seam: the program uses Qt's dialogs, tests answer
// them without a modal loop.
#pragma once

class QWidget;

namespace qorm {

class TPrinter;

class IPrintDialogs {
public:
    virtual ~IPrintDialogs() = default;
    // True when the user confirmed; the printer then holds the choices made.
    virtual bool ExecPrint(QWidget* parent, TPrinter& printer) = 0;
    virtual bool ExecPrinterSetup(QWidget* parent, TPrinter& printer) = 0;
};

// The dialogs in use; Qt's own unless a replacement was set.
IPrintDialogs& PrintDialogs();
// nullptr returns to Qt's dialogs. The caller keeps ownership.
void SetPrintDialogs(IPrintDialogs* dialogs);

} // namespace qorm
