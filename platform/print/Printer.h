// The program's one shared printer object. Its job title and font are kept from one use to the
// next; while a document is open every other start fails with "Printing in progress".
#pragma once

#include <QFont>
#include <QPainter>
#include <QString>

#include <memory>
#include <stdexcept>

class QPrinter;
class QWidget;

namespace qorm {

class TDocumentFile;

class EPrinter : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit EPrinter(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    // The message as the user reads it (a file's name may hold any character).
    QString Message() const { return message_.isEmpty() ? QString::fromStdString(what()) : message_; }

private:
    QString message_;
};

// The printer's device capabilities in device units (dots), as the page layout code needs them.
// Offsets are those of the printable area from the paper's top-left corner; the canvas origin
// is the printable area's top-left corner.
struct TDeviceCaps {
    int LogPixelsX = 0, LogPixelsY = 0;
    int PhysicalOffsetX = 0, PhysicalOffsetY = 0;
    int PhysicalWidth = 0, PhysicalHeight = 0;
    int HorzRes = 0, VertRes = 0;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The shared object. When QORM_PRINT_PDF_DIR is set, it prints to numbered PDF files there.
    static TPrinter& Instance();

    void SetTitle(const QString& title) { title_ = title; }
    const QString& Title() const { return title_; }
    // The canvas font of every document until it is changed.
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }

    bool Printing() const { return painter_ != nullptr; }
    // Each step checks that the document is being written. A document for a file is written into a
    // part of its own and reaches the file only once it is whole (TDocumentFile), so an earlier
    // file stays as it was until then, and keeps its owner, group, permissions and links after. On
    // a failure the document ends there, what it wrote is removed, the device is renewed for the
    // next document, and an EPrinter naming the file is thrown.
    void BeginDoc();
    void NewPage();
    void EndDoc();
    // Ends an open document without finishing it; what it wrote is removed.
    void Abort();

    // The document's canvas, between BeginDoc and EndDoc.
    QPainter& Canvas();
    QPrinter& Device() { return *device_; }
    TDeviceCaps DeviceCaps() const;

    // Every following document goes to the next free file "print-NNN.pdf" in folder
    // (an empty folder returns to the printer chosen in the print dialog).
    void SetPdfFolder(const QString& folder);
    const QString& PdfFolder() const { return pdfFolder_; }
    // The file the last document went to (empty when it went to a printer).
    const QString& LastOutputFile() const { return lastOutput_; }

    // The file a print dialog chose ("Print to file"); empty when documents go to the printer
    // or to the PDF folder, which names its files itself.
    QString OutputFile() const;
    // An empty name returns to the printer. Ignored while printing to the PDF folder.
    void SetOutputFile(const QString& file);

private:
    void RenewDevice();
    bool Written();
    [[noreturn]] void Fail(const char* what);
    void DropDocument();

    std::unique_ptr<QPrinter> device_;
    std::unique_ptr<QPainter> painter_;
    QString docFile_;                     // the open document's file as chosen; empty when it goes to a printer
    std::unique_ptr<TDocumentFile> file_; // while a document for docFile_ is open
    QString title_;
    QFont font_;
    QString pdfFolder_;
    QString lastOutput_;
};

// The shared printer ("Printer()" of the windows).
inline TPrinter& Printer() { return TPrinter::Instance(); }

// One print of a window, from its dialog to its last document. It starts only while no document
// is open ("Printing in progress"); a document it began and did not end is aborted when it goes,
// however the print ends. Where it writes is what its own dialog chose: a file chosen for an
// earlier print is forgotten when the job starts and when it ends, and each further document of
// the job goes to a new file beside the chosen one instead of over it. Its dialogs find the
// document named `name`, the kind of print (a dialog proposes "<name>.pdf" as the file to print
// to), whatever an earlier print was called.
class TPrintJob {
public:
    TPrintJob(TPrinter& printer, const QString& name);
    ~TPrintJob();
    TPrintJob(const TPrintJob&) = delete;
    TPrintJob& operator=(const TPrintJob&) = delete;

    // The dialogs of the seam; true when confirmed.
    bool ExecPrint(QWidget* parent);
    bool ExecPrinterSetup(QWidget* parent);
    void BeginDoc();
    void EndDoc();
    bool DocOpen() const { return docOpen_; }

private:
    TPrinter& printer_;
    QString file_; // chosen in this job's dialog
    int docs_ = 0;
    bool docOpen_ = false;
};

// Shows a failure of the printer ("Printing in progress", a document that could not be written)
// through the print dialogs' message; the windows' prints end with it.
void ShowPrintError(QWidget* parent, const EPrinter& error);

// Form printing: the widget's image at the top-left of the printable area, scaled from the
// screen's resolution to the printer's, as one document.
void PrintWidget(TPrinter& printer, QWidget& widget);

} // namespace qorm
