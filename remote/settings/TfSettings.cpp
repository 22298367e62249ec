#include "remote/settings/TfSettings.h"

#include "core/Dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace qorm {

TfSettings* fSettings = nullptr;

TfSettings::TfSettings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Settings"));
    resize(504, 332);
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral(
        "The terminal list editor is not part of this build yet.\n"
        "Seed the configuration store with qormreg import."), this);
    note->setTextFormat(Qt::PlainText);
    layout->addWidget(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

int TfSettings::ShowModal()
{
    ++shown_;
    return ExecModal(*this);
}

} // namespace qorm
