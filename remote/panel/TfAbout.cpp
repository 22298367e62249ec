/*
 * Builds the about box at a fixed size. It holds a framed picture read from beside the executable,
 * four centred plain-text labels and a default OK button that accepts the dialog. ShowModal
 * centres the box over its parent and runs it through the shared modal helper.
 */
#include "remote/panel/TfAbout.h"

#include "platform/core/Dialogs.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>

namespace qorm {

// Starts null, and the main window's About command dereferences it, so it must be assigned before
// that command runs.
TfAbout* fAbout = nullptr;

TfAbout::TfAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Qormira Remote"));
    setFixedSize(364, 247);

    imgPicture = new QLabel(this);
    imgPicture->setGeometry(8, 8, 100, 220);
    imgPicture->setScaledContents(true);
    imgPicture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The format is given as JPEG, so the file is decoded as JPEG whatever its suffix.
    QImageReader reader(PicturePath(), "jpeg");
    const QImage picture = reader.read();
    // A missing or undecodable picture leaves the framed label empty, and no error is shown.
    if (!picture.isNull())
        imgPicture->setPixmap(QPixmap::fromImage(picture));

    auto text = [this](const QString& s, const QRect& r, int px, bool bold) {
        auto* l = new QLabel(s, this);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(r);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        l->setWordWrap(true);
        QFont f = l->font();
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
        return l;
    };
    lTitle = text(QStringLiteral("Qormira Remote"), QRect(116, 16, 240, 34), 24, true);
    lVersion = text(QStringLiteral("v0.9.9.68 beta"), QRect(116, 54, 240, 18), 12, false);
    lByLine = text(QStringLiteral("Remote front panel for Qormira weighing terminals"),
                   QRect(116, 88, 240, 36), 12, false);
    lNotice = text(QStringLiteral("Works the terminals of the list over the network: display, keypad, "
                                  "trend recording and print output. Use it only on networks you are "
                                  "allowed to reach."),
                   QRect(116, 128, 240, 64), 11, false);
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setGeometry(196, 206, 80, 28);
    // Enter in the box presses OK.
    bOK->setDefault(true);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfAbout::PicturePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/about.jpg");
}

int TfAbout::ShowModal()
{
    // Example: a parent at (100,100), 538 x 307, has its centre at (368,253). The box's rect
    // centre is (181,123), so the box moves to (187,130).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    return ExecModal(*this);
}

} // namespace qorm
