#include "platform/print/Printer.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QWidget>

namespace qorm {

TPrinter::TPrinter() : device_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    font_ = QFont(QStringLiteral("DejaVu Sans"));
    font_.setPointSize(10);
}

TPrinter::~TPrinter()
{
    Abort();
}

TPrinter& TPrinter::Instance()
{
    static TPrinter printer;
    static const bool configured = [] {
        const QString dir = qEnvironmentVariable("QORM_PRINT_PDF_DIR");
        if (!dir.isEmpty())
            printer.SetPdfFolder(dir);
        return true;
    }();
    (void)configured;
    return printer;
}

void TPrinter::SetFont(const QFont& font)
{
    font_ = font;
    if (painter_)
        painter_->setFont(font_);
}

void TPrinter::SetPdfFolder(const QString& folder)
{
    if (Printing())
        throw EPrinter("Printing in progress");
    pdfFolder_ = folder;
    if (folder.isEmpty()) {
        device_->setOutputFormat(QPrinter::NativeFormat);
        device_->setOutputFileName({});
        return;
    }
    QDir().mkpath(folder);
    device_->setOutputFormat(QPrinter::PdfFormat);
    // A fixed resolution keeps the page metrics the same on every machine.
    device_->setResolution(300);
}

void TPrinter::BeginDoc()
{
    if (Printing())
        throw EPrinter("Printing in progress");
    lastOutput_.clear();
    if (!pdfFolder_.isEmpty()) {
        for (int n = 1; n < 100000; ++n) {
            const QString name = QDir(pdfFolder_).filePath(QStringLiteral("print-%1.pdf").arg(n, 3, 10, QLatin1Char('0')));
            if (!QFileInfo::exists(name)) {
                lastOutput_ = name;
                break;
            }
        }
        device_->setOutputFileName(lastOutput_);
    }
    device_->setDocName(title_);
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device_.get()))
        throw EPrinter("The printer could not start the document");
    painter->setFont(font_);
    painter->setPen(Qt::black);
    painter_ = std::move(painter);
}

void TPrinter::NewPage()
{
    if (!Printing())
        throw EPrinter("Printer is not currently printing");
    device_->newPage();
}

void TPrinter::EndDoc()
{
    if (!Printing())
        throw EPrinter("Printer is not currently printing");
    painter_->end();
    painter_.reset();
}

void TPrinter::Abort()
{
    if (!painter_)
        return;
    device_->abort();
    painter_->end();
    painter_.reset();
}

QPainter& TPrinter::Canvas()
{
    if (!painter_)
        throw EPrinter("Printer is not currently printing");
    return *painter_;
}

TDeviceCaps TPrinter::DeviceCaps() const
{
    TDeviceCaps caps;
    caps.LogPixelsX = device_->logicalDpiX();
    caps.LogPixelsY = device_->logicalDpiY();
    const QRect paper = device_->paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = device_->pageRect(QPrinter::DevicePixel).toRect();
    caps.PhysicalWidth = paper.width();
    caps.PhysicalHeight = paper.height();
    caps.PhysicalOffsetX = page.left() - paper.left();
    caps.PhysicalOffsetY = page.top() - paper.top();
    caps.HorzRes = page.width();
    caps.VertRes = page.height();
    return caps;
}

void PrintWidget(TPrinter& printer, QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    printer.BeginDoc();
    try {
        QPainter& canvas = printer.Canvas();
        const qreal scaleX = qreal(printer.Device().logicalDpiX()) / widget.logicalDpiX();
        const qreal scaleY = qreal(printer.Device().logicalDpiY()) / widget.logicalDpiY();
        const QSizeF size(image.width() / image.devicePixelRatio() * scaleX,
                          image.height() / image.devicePixelRatio() * scaleY);
        canvas.drawImage(QRectF(QPointF(0, 0), size), image);
    } catch (...) {
        printer.Abort();
        throw;
    }
    printer.EndDoc();
}

} // namespace qorm
