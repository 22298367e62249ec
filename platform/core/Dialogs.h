// Modal dialogs and file dialogs behind one seam: the programs run Qt's, tests answer them.
//
// A test installs a runner; every modal show and file dialog of the program then calls it in
// place of the modal loop, with the dialog object (already built, so the test can read and set
// its controls) or with the file dialog's request. Uninstalling returns to Qt's own.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace qorm {

// Shows the dialog modally and returns its result (QDialog::Accepted, Rejected or a done() code).
int ExecModal(QDialog& dialog);

// A message box sizes itself to its text when shown, and a short text ("Printing in progress")
// would leave its title cut off beside a frame's icon and buttons: the box is given room for the
// title as well.
void FitTitle(QMessageBox& box);

// What a file dialog is asked for.
struct TFileDialogRequest {
    enum Kind { Open, OpenMany, Save } kind = Open;
    QWidget* parent = nullptr;
    QString caption;
    QString directory;  // the initial folder or file name
    QString filter;     // Qt filter text, ";;" between entries
    QString selectedFilter;
    bool confirmOverwrite = true; // Save: the dialog asks before an existing file is chosen
};
// The chosen names; empty when cancelled.
QStringList ExecFileDialog(const TFileDialogRequest& request);

// Test seam: runners replacing the modal loop and the file dialogs (empty = Qt's own).
using ModalRunner = std::function<int(QDialog& dialog)>;
using FileDialogRunner = std::function<QStringList(const TFileDialogRequest& request)>;
void SetModalRunner(ModalRunner runner);
void SetFileDialogRunner(FileDialogRunner runner);

} // namespace qorm
