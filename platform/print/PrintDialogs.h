// The print and printer-setup dialogs and a print's error message behind a seam: the program uses Qt's dialogs, tests answer
// them without a modal loop.
#pragma once

class QString;
class QWidget;

namespace qorm {

class TPrinter;

class IPrintDialogs {
public:
    virtual ~IPrintDialogs() = default;
    // True when the user confirmed; the printer then holds the choices made.
    virtual bool ExecPrint(QWidget* parent, TPrinter& printer) = 0;
    virtual bool ExecPrinterSetup(QWidget* parent, TPrinter& printer) = 0;
    // A print's failure, as the program's error message shows it.
    virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// The dialogs in use; Qt's own unless a replacement was set.
IPrintDialogs& PrintDialogs();
// nullptr returns to Qt's dialogs. The caller keeps ownership.
void SetPrintDialogs(IPrintDialogs* dialogs);

} // namespace qorm
