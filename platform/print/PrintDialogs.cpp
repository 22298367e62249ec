#include "platform/print/PrintDialogs.h"

#include "platform/core/Dialogs.h"
#include "platform/print/Printer.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpacerItem>

namespace qorm {

namespace {

// Room for a frame's icon and three buttons, as window managers that ignore the hints draw them.
constexpr int kFrameButtonsRoom = 4 * 24;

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
        // The box sizes itself to its text when shown, and a short text ("Printing in progress")
        // leaves its title cut off beside a frame's icon and buttons: the layout is given the
        // title's width.
        QFont title = QApplication::font();
        title.setBold(true);
        const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kFrameButtonsRoom;
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                          grid->columnCount());
        box.setMinimumWidth(width);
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
