#include "platform/core/Dialogs.h"

#include <QDialog>
#include <QFileDialog>

namespace qorm {

namespace {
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
    QString selected = request.selectedFilter;
    switch (request.kind) {
    case TFileDialogRequest::Open: {
        QString name = QFileDialog::getOpenFileName(request.parent, request.caption,
                                                    request.directory, request.filter, &selected);
        return name.isEmpty() ? QStringList{} : QStringList{name};
    }
    case TFileDialogRequest::OpenMany:
        return QFileDialog::getOpenFileNames(request.parent, request.caption, request.directory,
                                             request.filter, &selected);
    case TFileDialogRequest::Save: {
        QString name = QFileDialog::getSaveFileName(request.parent, request.caption,
                                                    request.directory, request.filter, &selected);
        return name.isEmpty() ? QStringList{} : QStringList{name};
    }
    }
    return {};
}

void SetModalRunner(ModalRunner runner) { modalRunner() = std::move(runner); }
void SetFileDialogRunner(FileDialogRunner runner) { fileRunner() = std::move(runner); }

} // namespace qorm
