// The shared printer prints real PDF files; poppler's tools read them back.
#include "platform/print/Printer.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Files.h"
#include "platform/print/PrintDialogs.h"
#include "tests/support/DialogFrame.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/support/RealHost.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace qorm;

namespace {

QString PdfInfo(const QString& file)
{
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The permission bits of a file.
int FileMode(const QString& file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct stat Stat(const QString& file)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(file).constData(), &st) != 0)
        ADD_FAILURE() << "no file " << file.toStdString();
    return st;
}

QByteArray Contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString PdfText(const QString& file)
{
    QProcess text;
    text.start("pdftotext", {file, "-"});
    text.waitForFinished(20000);
    return QString::fromUtf8(text.readAllStandardOutput()).trimmed();
}

// Every name in a folder, hidden ones too.
std::string Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name).join(' ').toStdString();
}

// A print in a process of its own (print_child.cpp).
void StartChild(QProcess& child, const QStringList& args)
{
    child.start(QStringLiteral(QORM_BIN_DIR "/qorm_print_child"), args);
    ASSERT_TRUE(child.waitForStarted(10000));
}

// A whole print in a process of its own: what it said ("printed" when it printed), with its
// complaints when it did not print.
std::string PrintInChild(const QStringList& args)
{
    QProcess child;
    StartChild(child, args);
    child.closeWriteChannel();
    if (!child.waitForFinished(60000))
        return "did not end";
    const QByteArray said = child.readAllStandardOutput().trimmed();
    return said == "printed" ? said.toStdString() : (said + '\n' + child.readAllStandardError()).toStdString();
}

QString Field(const QString& info, const QString& name)
{
    for (const QString& line : info.split('\n'))
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        ASSERT_TRUE(dir.isValid());
        printer.SetPdfFolder(dir.path());
    }
    QTemporaryDir dir;
    TPrinter printer;
};

} // namespace

TEST_F(PrinterTest, DocumentsGoToNumberedPdfFilesWithTheKeptTitleAndFont)
{
    printer.SetTitle("Scale Chart");
    QFont courier("DejaVu Sans Mono");
    courier.setPointSize(8);
    printer.SetFont(courier);

    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    printer.Canvas().drawText(100, 100, "first page");
    printer.NewPage();
    printer.Canvas().drawText(100, 100, "second page");
    printer.EndDoc();
    const QString first = printer.LastOutputFile();

    // A second document keeps the title and font without setting them again.
    printer.BeginDoc();
    EXPECT_EQ(printer.Canvas().font().family(), courier.family());
    EXPECT_EQ(printer.Canvas().font().pointSize(), 8);
    printer.Canvas().drawText(100, 100, "again");
    printer.EndDoc();
    const QString second = printer.LastOutputFile();

    EXPECT_TRUE(first.endsWith("print-001.pdf")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("print-002.pdf")) << second.toStdString();
    const QString info1 = PdfInfo(first), info2 = PdfInfo(second);
    EXPECT_EQ(Field(info1, "Pages"), "2");
    EXPECT_EQ(Field(info2, "Pages"), "1");
    EXPECT_EQ(Field(info1, "Title"), "Scale Chart");
    EXPECT_EQ(Field(info2, "Title"), "Scale Chart");
}

TEST_F(PrinterTest, AnOpenDocumentRefusesEveryOtherStart)
{
    printer.BeginDoc();
    try {
        printer.BeginDoc();
        FAIL() << "a second document started";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(), "Printing in progress");
    }
    EXPECT_TRUE(printer.Printing()); // the first document goes on
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    EXPECT_THROW(printer.Canvas(), EPrinter);
    EXPECT_THROW(printer.NewPage(), EPrinter);
}

TEST_F(PrinterTest, DeviceCapsDescribeThePageInDeviceUnits)
{
    printer.Device().setPageSize(QPageSize(QPageSize::A4));
    const TDeviceCaps caps = printer.DeviceCaps();
    EXPECT_EQ(caps.LogPixelsX, 300);
    EXPECT_EQ(caps.LogPixelsY, 300);
    // A4 at 300 dpi is 2480 x 3508 dots; the printable area lies inside the paper.
    EXPECT_NEAR(caps.PhysicalWidth, 2480, 2);
    EXPECT_NEAR(caps.PhysicalHeight, 3508, 2);
    EXPECT_GE(caps.PhysicalOffsetY, 0);
    EXPECT_LE(caps.PhysicalOffsetY + caps.VertRes, caps.PhysicalHeight);
    EXPECT_LE(caps.PhysicalOffsetX + caps.HorzRes, caps.PhysicalWidth);
}

TEST_F(PrinterTest, FormPrintingPutsTheWidgetImageOnThePage)
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "pdftoppm missing";
    QWidget form;
    form.resize(200, 100);
    form.setAutoFillBackground(true);
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    form.setPalette(pal);
    PrintWidget(printer, form);
    EXPECT_FALSE(printer.Printing());
    const QString pdf = printer.LastOutputFile();
    QProcess p;
    p.start("pdftoppm", {"-r", "30", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(p.waitForFinished(20000));
    QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    // At 30 dpi the 200 x 100 screen pixels (96 dpi) cover about 62 x 31 pixels from the
    // printable area's corner: red inside, white well outside.
    const int ox = printer.DeviceCaps().PhysicalOffsetX * 30 / 300;
    const int oy = printer.DeviceCaps().PhysicalOffsetY * 30 / 300;
    const QColor inside = page.pixelColor(ox + 20, oy + 10);
    const QColor outside = page.pixelColor(ox + 150, oy + 150);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    EXPECT_GT(outside.green(), 200);
}

TEST(PrinterToFiles, ADocumentThatCannotStartLeavesThePrinterUsable)
{
    QTemporaryDir dir;
    TPrinter printer;
    printer.Device().setPageSize(QPageSize(QPageSize::A5));
    // Neither a printer nor a file: nowhere to print.
    printer.Device().setOutputFormat(QPrinter::PdfFormat);
    printer.Device().setOutputFileName({});
    try {
        printer.BeginDoc();
        FAIL() << "a document started";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(), "The printer could not start the document");
    }
    EXPECT_FALSE(printer.Printing());
    // The page setup is kept, and the next destination is taken and written.
    EXPECT_EQ(printer.Device().pageLayout().pageSize().id(), QPageSize::A5);
    const QString good = dir.filePath("x.pdf");
    printer.Device().setOutputFileName(good);
    printer.BeginDoc();
    printer.Canvas().drawText(100, 100, "after the failure");
    printer.EndDoc();
    QFile pdf(good);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

// Qt's PDF engine reports none of these: its end() succeeds, and the engine then writes nothing
// more, so every later document of the session would be an empty file.
TEST(PrinterToFiles, ADocumentThatCannotBeWrittenFailsWithItsFileAndLeavesThePrinterWhole)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    QTemporaryDir dir;
    struct Case {
        const char* name;
        int diskKib; // 0: print to /dev/full
        int pages;
        bool failsAtNewPage;
        const char* earlier; // the file's content before the print, if it exists
        int inodes = 0;      // a small file system that holds this many files
    };
    const Case cases[] = {
        {"/dev/full", 0, 1, false, nullptr},
        {"disk full mid-document", 8, 30, true, nullptr},
        {"disk full at the end", 4, 1, false, nullptr},
        // The earlier file takes the space the new document would need.
        {"over an earlier file, disk full mid-document", 8, 30, true, "%PDF-1.4 earlier ticket\n"},
        {"over an earlier file, disk full at the end", 4, 1, false, "%PDF-1.4 earlier ticket\n"},
        // No file can be added beside the earlier one, which is written in place.
        {"over an earlier file in a full folder, disk full", 8, 1, false, "%PDF-1.4 earlier ticket\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qorm::test::SmallDisk> disk;
        QString target = QStringLiteral("/dev/full");
        if (c.diskKib > 0) {
            if (!(disk = qorm::test::RequireSmallDisk(c.diskKib, c.inodes)))
                return;
            target = disk->FilePath("ticket.pdf");
        }
        if (c.earlier) {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            ASSERT_EQ(earlier.write(c.earlier), qint64(qstrlen(c.earlier)));
            earlier.close();
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        TPrinter printer;
        printer.Device().setOutputFormat(QPrinter::PdfFormat);
        printer.Device().setPageSize(QPageSize(QPageSize::A5));
        printer.Device().setOutputFileName(target);
        const std::string expected = "The printer could not write the document \"" + target.toStdString() + "\"";
        printer.BeginDoc();
        bool newPageFailed = false;
        try {
            for (int page = 0; page < c.pages; ++page) {
                if (page > 0) {
                    newPageFailed = true;
                    printer.NewPage();
                    newPageFailed = false;
                }
                for (int line = 0; line < 60; ++line)
                    printer.Canvas().drawText(100, 100 + line * 40, QStringLiteral("page %1 line %2 GROSS 1250 kg").arg(page).arg(line));
            }
            printer.EndDoc();
            ADD_FAILURE() << "the document was reported written";
        } catch (const EPrinter& e) {
            EXPECT_EQ(e.what(), expected);
            EXPECT_EQ(newPageFailed, c.failsAtNewPage);
        }
        EXPECT_FALSE(printer.Printing());
        // Nothing of the failed document is left: an earlier file is as it was, byte for byte and
        // with its permissions, a new one is not made, and a device stays.
        if (disk) {
            const QStringList left = QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            EXPECT_EQ(left.join(' ').toStdString(), c.earlier ? "ticket.pdf" : "");
            if (c.earlier) {
                QFile earlier(target);
                EXPECT_TRUE(earlier.open(QIODevice::ReadOnly));
                EXPECT_EQ(earlier.readAll().toStdString(), c.earlier);
                EXPECT_EQ(FileMode(target), 0640);
            }
        } else {
            EXPECT_TRUE(QFileInfo::exists(target));
        }
        // The next document is whole, and so is the next after it.
        EXPECT_EQ(printer.Device().pageLayout().pageSize().id(), QPageSize::A5);
        for (const char* name : {"next.pdf", "after.pdf"}) {
            const QString good = dir.filePath(QString::fromLatin1(c.name).remove('/') + name);
            printer.Device().setOutputFileName(good);
            printer.BeginDoc();
            printer.Canvas().drawText(100, 100, "NET 1000 kg");
            printer.EndDoc();
            QProcess text;
            text.start("pdftotext", {good, "-"});
            ASSERT_TRUE(text.waitForFinished(20000));
            EXPECT_EQ(text.exitCode(), 0);
            EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).trimmed(), "NET 1000 kg");
        }
    }
}

// A document takes its file's place once it is whole: until then an earlier file is as it was, a
// new file's name is free, and nothing of the print has a name beside it. An earlier file keeps
// its permissions, a new one is made as any new file there, a link stays a link.
TEST(PrinterToFiles, AWholeDocumentTakesItsFilesPlace)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    struct Case {
        const char* name;
        const char* earlier; // the file's content before the print, if it exists
        int mode;            // the earlier file's permissions, and the file's after the print
        bool link;           // printed through a link beside the file
        int inodes;          // a small file system that holds this many files
    };
    const Case cases[] = {
        {"new file", nullptr, 0640, false, 0},
        {"earlier file", "earlier ticket", 0604, false, 0},
        {"through a link to an earlier file", "earlier ticket", 0600, true, 0},
        {"through a link to no file yet", nullptr, 0640, true, 0},
        // The file may be written, but no file can be added beside it.
        {"in a folder that takes no new file", "earlier ticket", 0620, false, 2},
    };
    struct Umask {
        const mode_t kept = ::umask(027);
        ~Umask() { ::umask(kept); }
    } umask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::unique_ptr<qorm::test::SmallDisk> disk;
        QString target = dir.filePath("ticket.pdf");
        if (c.inodes > 0) {
            if (!(disk = qorm::test::RequireSmallDisk(64, c.inodes)))
                break;
            target = disk->FilePath("ticket.pdf");
        }
        const QString folder = QFileInfo(target).path();
        if (c.earlier) {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write(c.earlier);
            earlier.close();
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.mode)), 0);
        }
        const QString link = QDir(folder).filePath("link.pdf");
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, link));
        }
        const std::string before = Listing(folder);
        TPrinter printer;
        printer.Device().setOutputFormat(QPrinter::PdfFormat);
        printer.Device().setOutputFileName(c.link ? link : target);
        printer.BeginDoc();
        printer.Canvas().drawText(100, 100, "NET 1000 kg");
        // Meanwhile an earlier file is as it was, a new file's name stays free, and the document
        // has no name in the folder.
        QFile during(target);
        if (c.earlier) {
            EXPECT_TRUE(during.open(QIODevice::ReadOnly));
            EXPECT_EQ(during.readAll().toStdString(), c.earlier);
        }
        EXPECT_EQ(Listing(folder), before);
        printer.EndDoc();

        QProcess text;
        text.start("pdftotext", {target, "-"});
        ASSERT_TRUE(text.waitForFinished(20000));
        EXPECT_EQ(QString::fromUtf8(text.readAllStandardOutput()).trimmed(), "NET 1000 kg");
        EXPECT_EQ(FileMode(target), c.mode);
        if (c.link) {
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        }
        EXPECT_EQ(Listing(folder), c.link ? "link.pdf ticket.pdf" : "ticket.pdf");
        EXPECT_EQ(printer.OutputFile(), c.link ? link : target);
    }
}

// Where a rename would not keep what the file was, or the folder refuses it, the document is
// written into the file itself, once its space is taken.
TEST(PrinterToFiles, APrintOverAFileKeepsItsOwnerGroupModeLinksAndAttributes)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    constexpr uid_t kNobody = 65534, kOther = 65533;
    constexpr gid_t kStaff = 50;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        uid_t uid; // the file's
        gid_t gid;
        int mode;
        uid_t folderUid; // the folder's
        int folderMode;
        const char* as;  // the user who prints: empty for this process's
        bool secondName; // the file has another name beside
        bool attribute;  // the file has an extended attribute
    };
    const Case cases[] = {
        {"root over root:staff 0640", 0, kStaff, 0640, 0, 0755, "", false, false},
        {"root over nobody's 0600", kNobody, kNobody, 0600, 0, 0755, "", false, false},
        {"a file with a second name", ::geteuid(), ::getegid(), 0644, ::geteuid(), 0755, "", true, false},
        {"a file with an extended attribute", ::geteuid(), ::getegid(), 0644, ::geteuid(), 0755, "", false, true},
        // nobody may write the file, not rename over it.
        {"nobody over another's shared file in a sticky folder", kOther, kOther, 0666, 0, 01777, "65534:65534", false, false},
        // nobody cannot give a file of its own a group it is not in.
        {"nobody over its file of a group it is not in", kNobody, kStaff, 0664, kNobody, 0755, "65534:65534", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool needsRoot = *c.as || c.uid != ::geteuid() || c.gid != ::getegid();
        if (needsRoot && !root) {
            if (qorm::test::UnderCi())
                ADD_FAILURE() << "not root under CI";
            std::printf("row skipped, it needs root to make files of other users: %s\n", c.name);
            continue;
        }
        QTemporaryDir dir;
        // Open to the other users: the folder is theirs or shared.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString folder = dir.filePath("shared"), target = folder + "/ticket.pdf", second = folder + "/copy.pdf";
        ASSERT_TRUE(QDir().mkdir(folder));
        const QByteArray folderName = QFile::encodeName(folder), name = QFile::encodeName(target);
        ASSERT_EQ(::chown(folderName.constData(), c.folderUid, 0), 0);
        ASSERT_EQ(::chmod(folderName.constData(), mode_t(c.folderMode)), 0);
        {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier ticket");
        }
        ASSERT_EQ(::chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(name.constData(), mode_t(c.mode)), 0);
        if (c.secondName) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(second).constData()), 0);
        }
        if (c.attribute && ::setxattr(name.constData(), "user.qorm.ticket", "7", 1, 0) != 0) {
            std::printf("row skipped, the file system takes no extended attribute: %s\n", c.name);
            continue;
        }
        const struct stat before = Stat(target);

        QStringList args{target, "1"};
        if (*c.as)
            args << "--as" << c.as;
        EXPECT_EQ(PrintInChild(args), "printed");

        EXPECT_EQ(PdfText(target), "page 1 NET 1000 kg");
        const struct stat after = Stat(target);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        if (c.secondName) {
            EXPECT_EQ(Stat(second).st_ino, after.st_ino) << "the file lost its other name";
        }
        if (c.attribute) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(name.constData(), "user.qorm.ticket", value, sizeof value), 1);
            EXPECT_STREQ(value, "7");
        }
        EXPECT_EQ(Listing(folder), c.secondName ? "copy.pdf ticket.pdf" : "ticket.pdf");
    }
}

// A print killed in the middle of its document leaves no file at its name and no part beside it.
// A file system that makes no unnamed files leaves the part with a name; the next print into the
// folder removes it.
TEST(PrinterToFiles, AKilledPrintLeavesNothingThatPassesForAPrint)
{
    const char* earlier = "%PDF-1.4 earlier ticket\n";
    struct Case {
        const char* name;
        bool earlier; // a file of an earlier day at the name
        bool unnamedFiles;
    };
    const Case cases[] = {
        {"a new file", false, true},
        {"over an earlier file", true, true},
        {"a new file, no unnamed files", false, false},
        {"over an earlier file, no unnamed files", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath("ticket.pdf");
        if (c.earlier) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        const std::string before = Listing(dir.path());
        QProcess child;
        QStringList args{target, "20", "--pause-after", "3"};
        if (!c.unnamedFiles)
            args << "--no-unnamed-files";
        StartChild(child, args);
        while (!child.canReadLine() && child.waitForReadyRead(60000)) {
        }
        ASSERT_EQ(child.readLine().trimmed().toStdString(), "printed 3") << child.readAllStandardError().toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        if (c.earlier)
            EXPECT_EQ(Contents(target).toStdString(), earlier);
        else
            EXPECT_FALSE(QFileInfo::exists(target)) << "a file was left at the print's name";
        if (c.unnamedFiles)
            EXPECT_EQ(Listing(dir.path()), before);
        else
            EXPECT_NE(Listing(dir.path()), before) << "the part had no name: unnamed files were not refused";

        EXPECT_EQ(PrintInChild({dir.filePath("later.pdf"), "1"}), "printed");
        EXPECT_EQ(Listing(dir.path()), c.earlier ? "later.pdf ticket.pdf" : "later.pdf");
    }
}

// A print removes only parts of prints that died: its own (by name and owner), never one that a
// print still writes (it holds a lock on it), another user's, a link or what it points to, a file
// with other names, or a file that only looks like a part.
TEST(PrinterToFiles, ALaterPrintRemovesOnlyPartsOfPrintsThatDied)
{
    QTemporaryDir dir;
    const auto plant = [&](const QString& name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 part");
        return QFile::encodeName(file.fileName());
    };
    plant(".ticket.pdf.qorm-part-1a2b");
    const TFd writing(::open(plant(".ticket.pdf.qorm-part-3c4d").constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writing.Get(), LOCK_EX), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(plant(".ticket.pdf.qorm-part-5e6f").constData(), 65534, 65534), 0);
    }
    const QByteArray kept = plant("kept.pdf");
    ASSERT_TRUE(QFile::link(dir.filePath("kept.pdf"), dir.filePath(".ticket.pdf.qorm-part-7g8h")));
    ASSERT_EQ(::link(kept.constData(), QFile::encodeName(dir.filePath(".ticket.pdf.qorm-part-9i0j")).constData()), 0);
    plant(".ticket.pdf.part");
    plant(".ticket.pdf.qorm-part-");
    plant(".ticket.pdf.qorm-part-x.pdf");
    const std::string before = Listing(dir.path());

    TPrinter printer;
    printer.Device().setOutputFormat(QPrinter::PdfFormat);
    printer.Device().setOutputFileName(dir.filePath("later.pdf"));
    printer.BeginDoc();
    printer.EndDoc();

    EXPECT_EQ(Listing(dir.path()), QString::fromStdString(before).remove(".ticket.pdf.qorm-part-1a2b ").toStdString() + " later.pdf");
    EXPECT_EQ(Contents(dir.filePath("kept.pdf")), "%PDF-1.4 part");
}

TEST(PrinterToFiles, AJobEndsItsDocumentHoweverItEndsAndWritesOnlyWhereItsDialogChose)
{
    QTemporaryDir dir;
    TPrinter printer;
    qorm::test::FakePrintDialogs dialogs;
    SetPrintDialogs(&dialogs);
    const QString chosen = dir.filePath("chosen.pdf");
    dialogs.file = chosen;
    // An exception in the middle of a document: the job aborts it.
    try {
        TPrintJob job(printer, "Tickets");
        ASSERT_TRUE(job.ExecPrint(nullptr));
        job.BeginDoc();
        throw std::runtime_error("painting failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(printer.Printing());
    // The file chosen for that job is not the next job's.
    EXPECT_EQ(printer.OutputFile(), QString());
    // A job of several documents: each after the first goes beside the chosen file.
    {
        TPrintJob job(printer, "Tickets");
        ASSERT_TRUE(job.ExecPrint(nullptr));
        for (int i = 0; i < 3; ++i) {
            job.BeginDoc();
            printer.Canvas().drawText(100, 100, QString::number(i));
            job.EndDoc();
        }
        // While one job holds a document, no other starts.
        job.BeginDoc();
        EXPECT_THROW(TPrintJob(printer, "Tickets"), EPrinter);
        EXPECT_TRUE(job.DocOpen());
        job.EndDoc();
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf"}, QDir::Files, QDir::Name),
              (QStringList{"chosen-2.pdf", "chosen-3.pdf", "chosen-4.pdf", "chosen.pdf"}));
    SetPrintDialogs(nullptr);
}

TEST(QtPrintDialogs, WithoutAPrinterThePrinterSetupOffersWhereToPrint)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "a printer is installed";
    TPrinter printer;
    std::vector<bool> printDialogs;
    SetModalRunner([&](QDialog& dialog) {
        printDialogs.push_back(qobject_cast<QPrintDialog*>(&dialog) != nullptr);
        return int(QDialog::Rejected);
    });
    // The print dialog, whose destinations include a file, not the page setup alone.
    EXPECT_FALSE(PrintDialogs().ExecPrinterSetup(nullptr, printer));
    EXPECT_FALSE(PrintDialogs().ExecPrint(nullptr, printer));
    SetModalRunner({});
    EXPECT_EQ(printDialogs, (std::vector<bool>{true, true}));
}

TEST(QtPrintDialogs, APrintErrorComesUpInABoxWideEnoughForItsTitle)
{
    QTemporaryDir dir;
    TPrinter printer;
    printer.SetPdfFolder(dir.path());
    const QString name = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Qormira Remote");
    std::vector<std::string> shown;
    SetModalRunner([&](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (!box)
            return int(QDialog::Rejected);
        shown.push_back(box->text().toStdString());
        EXPECT_EQ(box->windowTitle(), "Qormira Remote");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        qorm::test::ExpectDialogFrame(*box);
        // The box sizes itself as it comes up.
        box->show();
        QFont title = QApplication::font();
        title.setBold(true);
        EXPECT_GE(box->width(), QFontMetrics(title).horizontalAdvance(box->windowTitle()) + qorm::test::kFrameButtonsRoom);
        box->hide();
        return int(QMessageBox::Ok);
    });
    printer.BeginDoc();
    try {
        TPrintJob job(printer, "Tickets");
        ADD_FAILURE() << "a print started while another was printing";
    } catch (const EPrinter& e) {
        ShowPrintError(nullptr, e);
    }
    printer.EndDoc();
    SetModalRunner({});
    QGuiApplication::setApplicationDisplayName(name);
    EXPECT_EQ(shown, std::vector<std::string>{"Printing in progress"});
}
