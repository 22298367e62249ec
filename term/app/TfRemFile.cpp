/*
 * A modal name dialog with one edit, an error label and an OK button that calls accept. accept
 * converts the text to UTF-8 and asks RemoteNameRefusal for a reason to refuse it. Any reason is
 * shown in lError and the dialog stays open. Editing hides the reason, and each show hides it,
 * focuses the edit and selects its text.
 */
#include "term/app/TfRemFile.h"

#include "term/app/AppText.h"
#include "platform/core/QtText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qorm::app {

TfRemFile::TfRemFile(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("fRemFile");
    setWindowTitle("Qorm File Name");
    eFileName = new QLineEdit(this);
    eFileName->setObjectName("eFileName");
    bOK = new QPushButton("OK", this);
    bOK->setObjectName("bOK");
    bOK->setDefault(true);
    lError = new QLabel(this);
    lError->setObjectName("lError");
    lError->setTextFormat(Qt::PlainText);
    lError->setWordWrap(true);
    // Dark red, so a refusal stands out.
    lError->setStyleSheet("color: #a00000");
    lError->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(eFileName);
    layout->addWidget(lError);
    layout->addWidget(bOK, 0, Qt::AlignHCenter);
    // Wide enough for the title beside a frame's icon and buttons.
    setMinimumSize(230, 74);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited fires only for the user's edits, not for setText, so a refusal stays visible
    // until the user types.
    connect(eFileName, &QLineEdit::textEdited, lError, &QLabel::hide);
}

void TfRemFile::accept()
{
    const std::optional<std::string> name = FromQStringUtf8(eFileName->text());
    // A name that is not valid UTF-8 is refused with its own text; an empty reason means the name
    // is accepted.
    const std::string why = name ? RemoteNameRefusal(*name) : std::string(NotUtf8NameText);
    if (!why.empty()) {
        lError->setText(ToQString(why));
        lError->show();
        return;
    }
    QDialog::accept();
}

void TfRemFile::showEvent(QShowEvent* event)
{
    lError->hide();
    eFileName->setFocus();
    // Selecting the whole name lets typing replace the previous name at once.
    eFileName->selectAll();
    QDialog::showEvent(event);
}

} // namespace qorm::app
