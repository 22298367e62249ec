#include "remote/vprint/TfVPrint.h"

#include "platform/skin/SkinFace.h"

#include <QPlainTextEdit>

namespace qorm {

TfVPrint* fVPrint = nullptr;

TfVPrint::TfVPrint(const TSkinStore* skins, QWidget* parent) : QWidget(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Virtual Printer"));
    resize(352, 280);
    sknPrinter = new TSkinFace(this);
    sknPrinter->SetStore(skins);
    sknPrinter->SetBitmapName(QStringLiteral("VPrinterGray.bmp"));
    mPrint = new QPlainTextEdit(sknPrinter);
    mPrint->setGeometry(24, 2, 302, 214);
    mPrint->setReadOnly(true);
    mPrint->setFrameStyle(QFrame::NoFrame);
    mPrint->setLineWrapMode(QPlainTextEdit::NoWrap);
    mPrint->setPlaceholderText(QStringLiteral("The print stream is not part of this build yet."));
    mPrint->setStyleSheet(QStringLiteral("background: transparent; color: black"));
}

void TfVPrint::showEvent(QShowEvent* event)
{
    if (PinnedPlace)
        move(PinnedPlace());
    sknPrinter->ApplyShape();
    QWidget::showEvent(event);
}

} // namespace qorm
