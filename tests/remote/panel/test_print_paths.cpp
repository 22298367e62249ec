// The four prints of the program on the one shared printer: the chart print, the main window's
// Print..., the printer window's memo print and its AutoPrint. A print that fails, is cancelled or
// throws leaves every other print working, and a print writes only where its own dialog chose.
// The dialogs choose files, as "Print to file" does on a machine without a printer; a failed
// print says so once, through the print dialogs' message.
#include "tests/remote/panel/PanelFixture.h"

#include "platform/net/AsyncSocket.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/support/PrintPort.h"
#include "tests/support/RealHost.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WaitFor.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorm;
using namespace qorm::test;

namespace {

QByteArray Contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text lines of a PDF file, blank lines left out.
QStringList TextLines(const QString& file)
{
    QProcess p;
    p.start("pdftotext", {"-layout", file, "-"});
    p.waitForFinished(20000);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QRegularExpression("[\\n\\f]")))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// A whole PDF: poppler reads it without a complaint (a file cut short draws "Syntax Error"s while
// poppler rebuilds what it can) and finds its pages.
bool WholePdf(const QString& file)
{
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(20000);
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode() == 0 && p.readAllStandardError().isEmpty() && info.contains(QRegularExpression("^Pages: +[1-9]", QRegularExpression::MultilineOption));
}

std::string WriteFailed(const QString& file)
{
    return "The printer could not write the document \"" + file.toStdString() + "\"";
}

struct PrintPath {
    const char* name;
    std::function<void()> print;
};

class PrintPaths : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        ASSERT_GT(port.Port(), 0);
        TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
        Seed("Alpha", "127.000.000.002");
        access.fields["/j1/wt103"] = {0, "kg"};
        CreateForms();
        fMain->LoadSettings();
        SetPrintDialogs(&dialogs);
        // Where the prints go is what the dialogs choose, as on a desk.
        Printer().SetPdfFolder({});
        fVPrint->ResetTerminal(1, "127.0.0.1", port.Port(), "");
        fMain->bShowPrint->SetDown(true);
        fMain->bShowPrintClick();
        ASSERT_TRUE(port.Accept());
        ASSERT_TRUE(WaitFor([] { return fVPrint->Sock->State() == wsConnected; }));
        fMain->bTrend->SetDown(true);
        fMain->bTrendClick();
        ASSERT_TRUE(fTrend->isVisible());
        ASSERT_TRUE(errors.empty()) << errors.front();
    }
    void TearDown() override
    {
        if (Printer().Printing())
            Printer().Abort();
        SetPrintDialogs(nullptr);
        PanelFixture::TearDown();
    }

    // Sends lines to the printer window and waits until its memo holds them.
    void Deliver(const std::string& lines)
    {
        const int before = fVPrint->MemoLineCount();
        const int count = int(std::count(lines.begin(), lines.end(), '\n'));
        port.Send(lines);
        ASSERT_TRUE(WaitFor([&] { return fVPrint->MemoLineCount() >= before + count; }));
    }

    // The prints as the user starts them (each through its control, so errors reach the
    // program's messages and not the test).
    std::vector<PrintPath> Paths()
    {
        return {
            {"chart print", [] { fTrend->findChild<TSkinButton*>("bPrint")->click(); }},
            {"main window print", [] { fMain->miPrint->trigger(); }},
            {"memo print", [] { fVPrint->miMemoPrint->trigger(); }},
            {"AutoPrint",
             [this] {
                 fVPrint->miAutoPrint->trigger();
                 if (!dialogs.messages.empty()) {
                     EXPECT_FALSE(fVPrint->AutoPrintOn()) << "refused, yet marked on";
                     return;
                 }
                 Deliver("AUTO\r\n");
                 if (fVPrint->AutoPrintOn())
                     fVPrint->miAutoPrint->trigger();
             }},
        };
    }

    FakePrintDialogs dialogs;
    PrintPort port;
};

} // namespace

TEST_F(PrintPaths, AFailedCancelledOrRefusedPrintLeavesEveryPrintWorking)
{
    if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
        GTEST_SKIP() << "poppler-utils missing";
    const std::string base = "TICKET 1\r\nGROSS 1250 kg\r\n";
    Deliver(base);
    std::unique_ptr<SmallDisk> disk;
    QByteArray earlier; // what the chosen file held before the spoilt print, if it existed
    // A small file system for the spoilt print; the memo then holds `lines` lines. An earlier file
    // there takes up space the print would need.
    auto fillingDisk = [&](int kib, int lines, const QByteArray& before = {}) {
        if (!(disk = RequireSmallDisk(kib)))
            return std::string();
        fVPrint->miMemoClear->trigger();
        std::string memo;
        for (int i = 1; i <= lines; ++i)
            memo += "LINE " + std::to_string(i) + " GROSS 1250 kg NET 1000 kg\r\n";
        Deliver(memo);
        dialogs.file = disk->FilePath("x.pdf");
        earlier = before;
        if (!earlier.isEmpty()) {
            QFile file(dialogs.file);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
        }
        return WriteFailed(dialogs.file);
    };
    auto freeDisk = [&] {
        disk.reset();
        fVPrint->miMemoClear->trigger();
        Deliver(base);
    };
    struct Spoiler {
        const char* name;
        std::function<std::string()> before; // the message the spoilt print shows, if any
        std::function<void()> after;
    };
    const QString other = dir.filePath("other.pdf");
    std::vector<Spoiler> spoilers = {
        {"file cannot be written",
         [&] {
             dialogs.file = dir.filePath("no-such-folder/x.pdf");
             return "The printer could not start the document \"" + dialogs.file.toStdString() + "\"";
         },
         [] {}},
        {"cancelled", [&] { dialogs.answer = false; return std::string(); }, [] {}},
        {"printing in progress",
         [&] {
             Printer().Device().setOutputFileName(other);
             Printer().BeginDoc();
             return std::string("Printing in progress");
         },
         [] { Printer().EndDoc(); }},
        {"/dev/full",
         [&] {
             dialogs.file = "/dev/full";
             return WriteFailed(dialogs.file);
         },
         [] {}},
        // Pages that fill the disk: the memo print fails between pages, AutoPrint at a page's end.
        {"disk full mid-document", [&] { return fillingDisk(4, 300); }, freeDisk},
        // Every print is one page here, and the disk is full before its end.
        {"disk full at the end", [&] { return fillingDisk(4, 2); }, freeDisk},
        // A print over a file of an earlier day leaves that file as it was.
        {"earlier file, disk full mid-document", [&] { return fillingDisk(8, 300, "%PDF-1.4 earlier ticket\n"); }, freeDisk},
        {"earlier file, disk full at the end", [&] { return fillingDisk(8, 2, "%PDF-1.4 earlier ticket\n"); }, freeDisk},
    };
    // First, before any dialog chose a file: confirmed on a machine without a printer, where
    // there is nowhere to print.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        spoilers.insert(spoilers.begin(), {"nowhere to print", [] { return std::string("The printer could not start the document"); }, [] {}});
    int n = 0;
    for (const Spoiler& spoiler : spoilers) {
        for (const PrintPath& spoilt : Paths()) {
            SCOPED_TRACE(std::string(spoilt.name) + ", " + spoiler.name);
            errors.clear();
            dialogs.messages.clear();
            dialogs.answer = true;
            dialogs.file.clear();
            const std::string error = spoiler.before();
            if (HasFatalFailure() || IsSkipped())
                return;
            spoilt.print();
            if (!error.empty())
                EXPECT_EQ(dialogs.messages, std::vector<std::string>{error});
            else
                EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
            if (disk && earlier.isEmpty()) {
                EXPECT_FALSE(QFileInfo::exists(dialogs.file)) << "a partial file was left";
            } else if (disk) {
                EXPECT_EQ(Contents(dialogs.file).toStdString(), earlier.toStdString()) << "the earlier file changed";
            }
            if (disk) {
                EXPECT_EQ(QDir(QFileInfo(dialogs.file).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), earlier.isEmpty() ? 0 : 1)
                    << "a part of the print was left";
            }
            spoiler.after();
            EXPECT_FALSE(Printer().Printing());
            EXPECT_FALSE(fVPrint->AutoPrintOn());
            // Every print works afterwards, each to the file its dialog chose, and writes it whole.
            for (const PrintPath& next : Paths()) {
                SCOPED_TRACE(next.name);
                errors.clear();
                dialogs.messages.clear();
                dialogs.answer = true;
                dialogs.file = dir.filePath(QStringLiteral("print-%1.pdf").arg(++n));
                next.print();
                EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages.front());
                EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
                EXPECT_TRUE(WholePdf(dialogs.file));
                EXPECT_FALSE(Printer().Printing());
            }
        }
    }
}

// Every print over a file keeps what the file was: here another user's, of a group of its own,
// with a second name.
TEST_F(PrintPaths, EveryPrintOverAFileKeepsWhatTheFileWas)
{
    if (::geteuid() != 0) {
        if (UnderCi())
            FAIL() << "not root under CI";
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kStaff = 50;
    Deliver("TICKET 1\r\n");
    int n = 0;
    for (const PrintPath& path : Paths()) {
        SCOPED_TRACE(path.name);
        dialogs.messages.clear();
        dialogs.file = dir.filePath(QStringLiteral("kept-%1.pdf").arg(++n));
        const QByteArray file = QFile::encodeName(dialogs.file), second = file + ".copy";
        {
            QFile earlier(dialogs.file);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier ticket");
        }
        ASSERT_EQ(::chown(file.constData(), kNobody, kStaff), 0);
        ASSERT_EQ(::chmod(file.constData(), 0640), 0);
        ASSERT_EQ(::link(file.constData(), second.constData()), 0);
        path.print();
        EXPECT_TRUE(dialogs.messages.empty()) << (dialogs.messages.empty() ? "" : dialogs.messages.front());
        EXPECT_TRUE(WholePdf(dialogs.file));
        struct stat st {};
        struct stat other {};
        ASSERT_EQ(::stat(file.constData(), &st), 0);
        ASSERT_EQ(::stat(second.constData(), &other), 0);
        EXPECT_EQ(st.st_uid, kNobody);
        EXPECT_EQ(st.st_gid, kStaff);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_EQ(other.st_ino, st.st_ino) << "the file lost its other name";
    }
}

TEST_F(PrintPaths, AFileThatAutoPrintWroteIsNeverWrittenByALaterPrint)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "a printer is installed: prints without a file would reach it";
    const QString tickets = dir.filePath("tickets.pdf");
    dialogs.file = tickets;
    fVPrint->miAutoPrint->trigger();
    Deliver("TICKET 7\r\nGROSS 1250 kg\r\nNET 1000 kg\r\n");
    fVPrint->miAutoPrint->trigger();
    ASSERT_FALSE(fVPrint->AutoPrintOn());
    const QByteArray written = Contents(tickets);
    ASSERT_TRUE(written.startsWith("%PDF-"));
    ASSERT_EQ(TextLines(tickets), (QStringList{"TICKET 7", "GROSS 1250 kg", "NET 1000 kg"}));

    // Later prints whose dialogs choose no file (the chart print's page setup never does): on
    // this machine they have nowhere to go, and the tickets stay as they are.
    dialogs.file.clear();
    for (const PrintPath& path : Paths()) {
        SCOPED_TRACE(path.name);
        dialogs.messages.clear();
        path.print();
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{"The printer could not start the document"});
        EXPECT_EQ(Contents(tickets), written);
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf"}), QStringList{"tickets.pdf"});
}

TEST_F(PrintPaths, EachAutoPrintPageToAFileGoesToAFileOfItsOwn)
{
    // A file of an earlier day beside the chosen one stays too.
    const QString earlier = dir.filePath("tickets-2.pdf");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    dialogs.file = dir.filePath("tickets.pdf");
    fVPrint->miAutoPrint->trigger();
    QStringList sent;
    std::string chunk;
    for (int i = 1; i <= 200; ++i) {
        sent << QStringLiteral("LINE %1").arg(i);
        chunk += "LINE " + std::to_string(i) + "\r\n";
    }
    Deliver(chunk);
    fVPrint->miAutoPrint->trigger();
    ASSERT_TRUE(errors.empty()) << errors.front();

    EXPECT_EQ(Contents(earlier), "earlier");
    // The pages in order: the chosen file, then the free names beside it.
    QStringList printed;
    int files = 0;
    for (const QString& name : {QStringLiteral("tickets.pdf"), QStringLiteral("tickets-3.pdf"),
                                QStringLiteral("tickets-4.pdf"), QStringLiteral("tickets-5.pdf")}) {
        if (!QFileInfo::exists(dir.filePath(name)))
            break;
        ++files;
        printed << TextLines(dir.filePath(name));
    }
    EXPECT_GE(files, 2);
    EXPECT_EQ(printed.join(" | ").toStdString(), sent.join(" | ").toStdString());
}

TEST_F(PrintPaths, EachPrintsDialogFindsTheNameOfItsOwnKindOfPrint)
{
    // Qt's print dialog proposes "<document name>.pdf" as the file to print to: the name each
    // dialog finds is the name of its own kind of print, whichever print came before.
    const std::map<std::string, std::string> kinds = {{"chart print", "QormRemote Chart"},
                                                      {"main window print", "Qormira Remote"},
                                                      {"memo print", "Virtual Printer"},
                                                      {"AutoPrint", "Virtual Printer"}};
    Deliver("TICKET 1\r\n");
    std::vector<PrintPath> paths = Paths();
    const std::vector<PrintPath> forward = paths;
    paths.insert(paths.end(), forward.rbegin(), forward.rend());
    int n = 0;
    for (const PrintPath& path : paths) {
        SCOPED_TRACE(path.name);
        dialogs.names.clear();
        dialogs.file = dir.filePath(QStringLiteral("named-%1.pdf").arg(++n));
        path.print();
        EXPECT_EQ(dialogs.names, std::vector<std::string>{kinds.at(path.name)});
        EXPECT_TRUE(dialogs.messages.empty());
    }
    // The job title stays what the last print gave the printer.
    EXPECT_EQ(Printer().Title(), "QormRemote Chart");
}
