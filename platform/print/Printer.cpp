#include "platform/print/Printer.h"

#include "platform/print/DocumentFile.h"
#include "platform/print/PrintDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QWidget>

namespace qorm {

namespace {

constexpr const char* kStartFailed = "The printer could not start the document";
constexpr const char* kWriteFailed = "The printer could not write the document";

QString Failure(const char* what, const QString& file)
{
    QString message = QString::fromLatin1(what);
    if (!file.isEmpty())
        message += QStringLiteral(" \"%1\"").arg(file);
    return message;
}

// Qt's PDF engine says nothing when a write fails (a full disk): its end() succeeds and the file
// is cut short. A whole file ends with the offset of its cross-reference table and "%%EOF", and
// that offset holds the table.
bool WholePdf(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kTail = 64;
    const qint64 size = pdf.size();
    if (size <= kTail || !pdf.seek(size - kTail))
        return false;
    const QByteArray tail = pdf.read(kTail);
    const QByteArray startXref = "startxref", eof = "%%EOF\n";
    const qsizetype at = tail.lastIndexOf(startXref);
    if (at < 0 || !tail.endsWith(eof))
        return false;
    const qsizetype from = at + startXref.size();
    bool ok = false;
    const qint64 xref = tail.mid(from, tail.size() - eof.size() - from).trimmed().toLongLong(&ok);
    return ok && xref > 0 && xref < size && pdf.seek(xref) && pdf.read(4) == "xref";
}

} // namespace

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
    docFile_ = device_->outputFileName();
    if (!docFile_.isEmpty()) {
        // The engine writes into a part of ours: a document cut short (a full disk) must not cost
        // the file it was to replace, and a device or a pipe cannot be read back to check it.
        file_ = std::make_unique<TDocumentFile>(QFile::encodeName(docFile_).toStdString());
        if (!file_->Start())
            Fail(kStartFailed);
        device_->setOutputFileName(QFile::decodeName(QByteArray::fromStdString(file_->PartPath())));
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device_.get()))
        Fail(kStartFailed);
    painter->setFont(font_);
    painter->setPen(Qt::black);
    painter_ = std::move(painter);
}

void TPrinter::RenewDevice()
{
    // Qt's device stays "active" after a document that could not start and refuses every later
    // setting, and its PDF engine writes nothing more after a write failed; a fresh one takes
    // over the page setup and the printer (not the file that failed).
    auto fresh = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (device_->outputFormat() == QPrinter::NativeFormat && !device_->printerName().isEmpty())
        fresh->setPrinterName(device_->printerName());
    if (!pdfFolder_.isEmpty())
        fresh->setOutputFormat(QPrinter::PdfFormat);
    if (fresh->outputFormat() == device_->outputFormat())
        fresh->setResolution(device_->resolution());
    fresh->setFullPage(device_->fullPage());
    fresh->setPageLayout(device_->pageLayout());
    fresh->setCopyCount(device_->copyCount());
    fresh->setColorMode(device_->colorMode());
    fresh->setDuplex(device_->duplex());
    device_ = std::move(fresh);
}

QString TPrinter::OutputFile() const
{
    return pdfFolder_.isEmpty() ? device_->outputFileName() : QString();
}

void TPrinter::SetOutputFile(const QString& file)
{
    if (Printing())
        throw EPrinter("Printing in progress");
    if (pdfFolder_.isEmpty() && device_->outputFileName() != file)
        device_->setOutputFileName(file);
}

void TPrinter::NewPage()
{
    if (!Printing())
        throw EPrinter("Printer is not currently printing");
    // The one step at which the engine tells of a write that failed.
    if (!device_->newPage()) {
        const QString file = docFile_;
        Abort();
        throw EPrinter(Failure(kWriteFailed, file));
    }
}

void TPrinter::EndDoc()
{
    if (!Printing())
        throw EPrinter("Printer is not currently printing");
    const bool ended = painter_->end();
    painter_.reset();
    if (!ended || !Written())
        Fail(kWriteFailed);
    if (!file_)
        return;
    file_.reset();
    device_->setOutputFileName(docFile_);
}

bool TPrinter::Written()
{
    if (device_->printerState() == QPrinter::Error)
        return false;
    if (docFile_.isEmpty())
        return true; // a printer's spooler reports its own failures
    return WholePdf(QFile::decodeName(QByteArray::fromStdString(file_->PartPath()))) && file_->Land();
}

void TPrinter::Fail(const char* what)
{
    const QString file = docFile_;
    DropDocument();
    throw EPrinter(Failure(what, file));
}

void TPrinter::DropDocument()
{
    // What a document wrote before it failed or was abandoned is not a print.
    file_.reset();
    docFile_.clear();
    // The engine writes nothing more after a failed write, nor does a device that could not
    // start take new settings: the next document gets a fresh one.
    RenewDevice();
}

void TPrinter::Abort()
{
    if (!painter_)
        return;
    device_->abort();
    painter_->end();
    painter_.reset();
    DropDocument();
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

TPrintJob::TPrintJob(TPrinter& printer, const QString& name) : printer_(printer)
{
    if (printer_.Printing())
        throw EPrinter("Printing in progress");
    printer_.SetOutputFile({});
    // In the dialogs the name stands for this kind of print; BeginDoc names the document itself
    // with the printer's kept title.
    printer_.Device().setDocName(name);
}

TPrintJob::~TPrintJob()
{
    if (docOpen_)
        printer_.Abort();
    if (!printer_.Printing())
        printer_.SetOutputFile({});
}

bool TPrintJob::ExecPrint(QWidget* parent)
{
    if (!PrintDialogs().ExecPrint(parent, printer_))
        return false;
    file_ = printer_.OutputFile();
    return true;
}

bool TPrintJob::ExecPrinterSetup(QWidget* parent)
{
    // Without a printer the setup offers the destinations, a file among them.
    if (!PrintDialogs().ExecPrinterSetup(parent, printer_))
        return false;
    file_ = printer_.OutputFile();
    return true;
}

void TPrintJob::BeginDoc()
{
    QString file = file_;
    if (!file.isEmpty() && docs_ > 0) {
        // "tickets.pdf", then "tickets-2.pdf", ...: never over a document already written.
        const QFileInfo chosen(file_);
        const QString suffix = chosen.suffix().isEmpty() ? QString() : QLatin1Char('.') + chosen.suffix();
        for (int n = docs_ + 1; QFileInfo::exists(file); ++n)
            file = chosen.dir().filePath(chosen.completeBaseName() + QLatin1Char('-') + QString::number(n) + suffix);
    }
    printer_.SetOutputFile(file);
    printer_.BeginDoc();
    docOpen_ = true;
    ++docs_;
}

void TPrintJob::EndDoc()
{
    docOpen_ = false;
    printer_.EndDoc();
}

void ShowPrintError(QWidget* parent, const EPrinter& error)
{
    PrintDialogs().ShowError(parent, error.Message());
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
