#include "platform/print/PrintDialogs.h"

#include "platform/print/Printer.h"

#include <QPageSetupDialog>
#include <QPrintDialog>

namespace qorm {

namespace {

class TQtPrintDialogs final : public IPrintDialogs {
public:
    bool ExecPrint(QWidget* parent, TPrinter& printer) override
    {
        if (!printer.PdfFolder().isEmpty())
            return true; // printing to files: there is nothing to choose
        QPrintDialog dialog(&printer.Device(), parent);
        return dialog.exec() == QDialog::Accepted;
    }
    bool ExecPrinterSetup(QWidget* parent, TPrinter& printer) override
    {
        if (!printer.PdfFolder().isEmpty())
            return true;
        QPageSetupDialog dialog(&printer.Device(), parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

TQtPrintDialogs qtDialogs;
IPrintDialogs* current = &qtDialogs;

} // namespace

IPrintDialogs& PrintDialogs()
{
    return *current;
}

void SetPrintDialogs(IPrintDialogs* dialogs)
{
    current = dialogs ? dialogs : &qtDialogs;
}

} // namespace qorm
