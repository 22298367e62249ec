#include "platform/core/Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>

namespace qorm {

namespace {

// Room for a frame's icon and three buttons, as window managers that ignore the hints draw them.
constexpr int kFrameButtonsRoom = 4 * 24;
ModalRunner& modalRunner()
{
    static ModalRunner runner;
    return runner;
}
FileDialogRunner& fileRunner()
{
    static FileDialogRunner runner;
    return runner;
}

// Qt's own save dialog puts the chosen filter's extension in place of the name's
// ("big.bin" turned into "big.*", "PROGRAM.BAS" into "PROGRAM.bas"), and the file was then
// written under that name. Here a filter only filters the list: the name stays as it stands.
// A platform's native dialog has none of these widgets and is left as it is.
void SelectFilterKeepingName(QFileDialog& dialog, const QString& filter)
{
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    const QString kept = name ? name->text() : QString();
    dialog.selectNameFilter(filter);
    if (name)
        name->setText(kept);
}

void KeepNameAcrossFilters(QFileDialog& dialog)
{
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    if (!types)
        return;
    QObject::disconnect(types, &QComboBox::activated, &dialog, nullptr);
    QObject::connect(types, &QComboBox::activated, &dialog, [&dialog](int index) {
        SelectFilterKeepingName(dialog, dialog.nameFilters().value(index));
    });
}

} // namespace

int ExecModal(QDialog& dialog)
{
    if (modalRunner())
        return modalRunner()(dialog);
    return dialog.exec();
}

QStringList ExecFileDialog(const TFileDialogRequest& request)
{
    if (fileRunner())
        return fileRunner()(request);
    QFileDialog dialog(request.parent, request.caption, request.directory, request.filter);
    switch (request.kind) {
    case TFileDialogRequest::Open:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case TFileDialogRequest::OpenMany:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case TFileDialogRequest::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        break;
    }
    KeepNameAcrossFilters(dialog);
    if (!request.selectedFilter.isEmpty())
        SelectFilterKeepingName(dialog, request.selectedFilter);
    // Through the modal seam, so that a test can work the very dialog a user sees.
    if (ExecModal(dialog) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void SetModalRunner(ModalRunner runner) { modalRunner() = std::move(runner); }
void SetFileDialogRunner(FileDialogRunner runner) { fileRunner() = std::move(runner); }

void FitTitle(QMessageBox& box)
{
    QFont title = QApplication::font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kFrameButtonsRoom;
    // The box fixes its own size as it comes up, over a minimum width: its layout holds the room.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.setMinimumWidth(width);
}

} // namespace qorm
