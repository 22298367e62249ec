#include "platform/print/PrintDialogs.h"

#include "platform/core/Dialogs.h"
#include "platform/print/Printer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace qorm {

namespace {

class TQtPrintDialogs final : public IPrintDialogs {
public:
    bool ExecPrint(QWidget* parent, TPrinter& printer) override
    {
        if (!printer.PdfFolder().isEmpty())
            return true; // printing to files: there is nothing to choose
        QPrintDialog dialog(&printer.Device(), parent);
        return ExecModal(dialog) == QDialog::Accepted;
    }
    bool ExecPrinterSetup(QWidget* parent, TPrinter& printer) override
    {
        if (!printer.PdfFolder().isEmpty())
            return true;
        // Without a printer (or while the device writes a file) page setup alone gives no way to
        // say where the print goes: the print dialog, which offers a file, does.
        if (printer.Device().outputFormat() != QPrinter::NativeFormat)
            return ExecPrint(parent, printer);
        QPageSetupDialog dialog(&printer.Device(), parent);
        return ExecModal(dialog) == QDialog::Accepted;
    }
    void ShowError(QWidget* parent, const QString& message) override
    {
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message, QMessageBox::Ok,
                        parent);
        box.setTextFormat(Qt::PlainText);
        FitTitle(box);
        ExecModal(box);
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
