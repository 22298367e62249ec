// The printer window against a print port of the test's own on loopback: what the memo shows
// of the received chunks, the errors, AutoPrint and the memo print on PDF files read back with
// poppler's tools.
#include "remote/vprint/TfVPrint.h"

#include "platform/core/Application.h"
#include "platform/core/CompanionFocus.h"
#include "platform/core/Hints.h"
#include "platform/net/AsyncSocket.h"
#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinStore.h"
#include "platform/sound/Sound.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/support/PrintPort.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/WaitFor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace qorm;

namespace {

class QuietSound final : public ISound {
public:
    std::vector<std::string> played;
    void PlayAsync(const QString& f) override { played.push_back(f.toStdString()); }
    void PlaySync(const QString& f) override { played.push_back("sync " + f.toStdString()); }
};

using qorm::test::PrintPort;
using qorm::test::WaitFor;

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text lines of each page of a PDF file, blank lines left out.
std::vector<std::vector<std::string>> Pages(const QString& file)
{
    std::vector<std::vector<std::string>> pages;
    const QString text = Run("pdftotext", {"-layout", file, "-"});
    for (const QString& page : text.split('\f')) {
        std::vector<std::string> lines;
        for (const QString& line : page.split('\n'))
            if (!line.trimmed().isEmpty())
                lines.push_back(line.trimmed().toStdString());
        pages.push_back(lines);
    }
    // pdftotext ends the last page with a form feed too.
    if (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

std::vector<std::string> Numbered(const char* prefix, int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

class VPrintWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        ASSERT_TRUE(pdf.isValid());
        ASSERT_GT(port.Port(), 0);
        skins.LoadFolder(QStringLiteral(QORM_BIN_DIR "/skin"));
        previousSink = SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
        previousSound = SetSound(&sound);
        SetPrintDialogs(&dialogs);
        // A small page of known size: 4 x 3 inches, no unprintable border.
        Printer().SetPdfFolder(pdf.path());
        Printer().Device().setPageSize(QPageSize(QSizeF(4, 3), QPageSize::Inch, "test", QPageSize::ExactMatch));
        Printer().Device().setPageMargins(QMarginsF(0, 0, 0, 0));
        Printer().Device().setFullPage(true);
        w = std::make_unique<TfVPrint>(&skins);
        w->PinnedPlace = [] { return QPoint(600, 40); };
        w->ResetTerminal(1, "127.0.0.1", port.Port(), "HB");
    }
    void TearDown() override
    {
        w.reset();
        Printer().Abort();
        Printer().SetPdfFolder({});
        SetPrintDialogs(nullptr);
        SetSound(previousSound);
        SetErrorSink(previousSink);
    }
    // Shows the window and takes its connection.
    void Open()
    {
        w->show();
        ASSERT_TRUE(port.Accept());
        ASSERT_TRUE(WaitFor([&] { return w->Sock->State() == wsConnected; }));
    }
    // Sends one chunk and waits until the window has read it, so that every chunk is a
    // receipt of its own.
    void Deliver(const std::string& chunk)
    {
        port.Send(chunk);
        QElapsedTimer t;
        t.start();
        // Not pumping here: the window must not read before the whole chunk is there.
        while (w->Sock->RcvdCount() < int(std::min(chunk.size(), size_t(1) << 16)) && t.elapsed() < 3000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(WaitFor([&] { return w->Sock->RcvdCount() == 0; }));
    }
    std::vector<std::string> Memo() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < w->MemoLineCount(); ++i)
            lines.push_back(w->MemoLine(i).toStdString());
        return lines;
    }
    QStringList PdfFiles() const { return QDir(pdf.path()).entryList({"*.pdf"}, QDir::Files, QDir::Name); }
    QString PdfFile(int n) const { return QDir(pdf.path()).filePath(PdfFiles().value(n)); }
    // The pages of the one document printed so far.
    std::vector<std::vector<std::string>> OnlyDocument() const
    {
        EXPECT_EQ(PdfFiles().size(), 1);
        return PdfFiles().isEmpty() ? std::vector<std::vector<std::string>>{} : Pages(PdfFile(0));
    }
    void AutoPrintOn()
    {
        dialogs.answer = true;
        w->miAutoPrintClick();
        ASSERT_TRUE(w->AutoPrinterHeld());
        ASSERT_GT(w->LineHeight(), 0);
    }
    // Page geometry of the 4 x 3 inch page at 300 dpi: top at half an inch, the limit three
    // quarters of an inch above the bottom.
    static constexpr int kTop = 150, kLimit = 900 - 225;

    QTemporaryDir pdf;
    PrintPort port;
    TSkinStore skins;
    qorm::test::FakePrintDialogs dialogs;
    QuietSound sound;
    ISound* previousSound = nullptr;
    ErrorSink previousSink;
    std::vector<std::string> errors;
    std::unique_ptr<TfVPrint> w;
};

} // namespace

TEST_F(VPrintWindow, ChunksBecomeMemoLinesWithoutTheirHeartbeats)
{
    struct Case {
        const char* name;
        const char* heartbeat;
        std::vector<std::string> chunks;
        std::vector<std::string> memo;
    } cases[] = {
        {"an empty heartbeat removes nothing", "", {"aHBxb\r\n"}, {"aHBxb"}},
        {"the heartbeat and the character after it go", "HB", {"aHBxb"}, {"ab"}},
        {"a heartbeat that ends the chunk goes alone", "HB", {"aHB"}, {"a"}},
        {"a chunk of heartbeats changes nothing", "HB", {"q\r\n", "HBxHBy"}, {"q"}},
        {"a heartbeat split between chunks stays", "HB", {"H", "Bxb"}, {"HBxb"}},
        {"the character after is taken from the same chunk only", "HB", {"HB", "xb"}, {"xb"}},
        {"an occurrence joined by a removal goes too", "AB", {"AABxB"}, {}},
        {"chunks join into one line", "", {"abc", "def\r\n"}, {"abcdef"}},
        {"lone CR and lone LF break lines", "", {"a\rb\nc\r\n"}, {"a", "b", "c"}},
        {"CR LF split between chunks is one break", "", {"a\r", "\nb\r\n"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        w->ResetTerminal(1, "127.0.0.1", port.Port(), c.heartbeat);
        Open();
        for (const std::string& chunk : c.chunks)
            Deliver(chunk);
        EXPECT_EQ(Memo(), c.memo) << c.name;
        w->close();
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(VPrintWindow, ShowingAgainEmptiesTheMemoSwitchesAutoPrintOffAndConnectsAnew)
{
    Open();
    EXPECT_EQ(w->pos(), QPoint(600, 40));
    AutoPrintOn();
    Deliver("one\r\ntwo\r\n");
    ASSERT_EQ(Memo(), (std::vector<std::string>{"one", "two"}));
    w->close();
    EXPECT_TRUE(port.PeerClosed());
    // Closing leaves AutoPrint as it is.
    EXPECT_TRUE(w->AutoPrintOn());
    EXPECT_TRUE(Printer().Printing());

    w->show();
    ASSERT_TRUE(port.Accept()) << "no new connection";
    EXPECT_TRUE(Memo().empty());
    EXPECT_FALSE(w->AutoPrintOn());
    EXPECT_FALSE(w->AutoPrinterHeld());
    EXPECT_TRUE(w->bPrint->isEnabled());
    // The open AutoPrint document went out when AutoPrint was switched off.
    EXPECT_EQ(OnlyDocument(), (std::vector<std::vector<std::string>>{{"one", "two"}}));
    // The new connection works; the old one is gone.
    ASSERT_TRUE(WaitFor([&] { return w->Sock->State() == wsConnected; }));
    Deliver("three\r\n");
    EXPECT_EQ(Memo(), (std::vector<std::string>{"three"}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(VPrintWindow, ConnectionFailuresAreReportedAndTheWindowStays)
{
    struct Case {
        const char* name;
        QString address;
        int port;
        std::string error; // the start of the reported text
    } cases[] = {
        {"no terminal in the list", "", 1749, "List index out of bounds (0)"},
        {"a port the store should not hold", "127.0.0.1", 70000, "Windows socket error: "},
    };
    for (const Case& c : cases) {
        errors.clear();
        w->ResetTerminal(1, c.address, c.port, "");
        w->show();
        EXPECT_TRUE(w->isVisible()) << c.name;
        EXPECT_EQ(w->Sock->State(), wsClosed) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        w->close();
    }
    EXPECT_NE(errors[0].find("(10022), on API '"), std::string::npos) << errors[0];

    // A refused connection arrives later, as an asynchronous error.
    errors.clear();
    const int refused = [] { PrintPort gone; return gone.Port(); }();
    w->ResetTerminal(1, "127.0.0.1", refused, "");
    w->show();
    ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<std::string>{"Asynchronous socket error 10061"}));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(VPrintWindow, TheTerminalEndingTheConnectionIsQuietAResetIsReported)
{
    Open();
    Deliver("kept\r\n");
    port.Close();
    ASSERT_TRUE(WaitFor([&] { return w->Sock->State() == wsClosed; }));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Memo(), (std::vector<std::string>{"kept"}));

    w->close();
    Open();
    Deliver("line\r\n");
    port.Reset();
    ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<std::string>{"Asynchronous socket error 10054"}));
    EXPECT_EQ(Memo(), (std::vector<std::string>{"line"}));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(VPrintWindow, MemoPrintBreaksPagesOnlyBeforeALineThatFollows)
{
    // An empty memo: no dialog, no sound of its own, nothing printed.
    w->miMemoPrintClick();
    EXPECT_EQ(dialogs.prints, 0);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_TRUE(PdfFiles().isEmpty());

    Open();
    AutoPrintOn(); // only to read the line height the page metrics give
    const int lineHeight = w->LineHeight();
    w->miAutoPrintClick();
    ASSERT_FALSE(w->AutoPrintOn());
    // The memo print breaks when the bottom of the next line would pass the limit.
    const int perPage = (kLimit - kTop) / lineHeight;
    ASSERT_GE(perPage, 3);

    // Exactly one page full: one page, no blank one after it.
    Deliver(Joined(Numbered("L", 1, perPage)));
    dialogs.prints = 0;
    w->bPrintClick();
    EXPECT_EQ(dialogs.prints, 1);
    EXPECT_EQ(OnlyDocument(), (std::vector<std::vector<std::string>>{Numbered("L", 1, perPage)}));

    // One line more, and an open last line, which the memo print includes.
    Deliver(Joined(Numbered("L", perPage + 1, perPage + 1)) + "open");
    w->miMemoPrintClick();
    ASSERT_EQ(PdfFiles().size(), 2);
    auto second = Numbered("L", perPage + 1, perPage + 1);
    second.push_back("open");
    EXPECT_EQ(Pages(PdfFile(1)), (std::vector<std::vector<std::string>>{Numbered("L", 1, perPage), second}));

    // A cancelled dialog prints nothing.
    dialogs.answer = false;
    w->miMemoPrintClick();
    EXPECT_EQ(PdfFiles().size(), 2);
    EXPECT_TRUE(errors.empty());
}

// A page ends three quarters of an inch above the paper's bottom edge, or higher, where the
// printer stops printing when it cannot print that far down.
TEST_F(VPrintWindow, APageEndsAtTheBottomMarginOrWhereThePrinterStopsPrinting)
{
    Open();
    AutoPrintOn(); // only to read the line height the page metrics give
    const int lineHeight = w->LineHeight();
    w->miAutoPrintClick();
    const struct {
        const char* printer;
        double unprintableBottom; // inches
        int limit;
    } cases[] = {
        {"prints to the edge", 0, kLimit},
        {"half an inch unprintable", 0.5, kLimit},
        {"an inch and a quarter unprintable", 1.25, 900 - 375},
    };
    Printer().Device().setFullPage(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer);
        Printer().Device().setPageMargins(QMarginsF(0, 0, 0, c.unprintableBottom), QPageLayout::Inch);
        ASSERT_EQ(Printer().DeviceCaps().PhysicalHeight - Printer().DeviceCaps().VertRes, int(c.unprintableBottom * 300));
        const int perPage = (c.limit - kTop) / lineHeight;
        ASSERT_GE(perPage, 3);
        w->miMemoClearClick();
        Deliver(Joined(Numbered("L", 1, perPage + 1)));
        const int printed = int(PdfFiles().size());
        w->miMemoPrintClick();
        ASSERT_EQ(PdfFiles().size(), printed + 1);
        EXPECT_EQ(Pages(PdfFile(printed)),
                  (std::vector<std::vector<std::string>>{Numbered("L", 1, perPage), Numbered("L", perPage + 1, perPage + 1)}));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(VPrintWindow, AutoPrintPrintsEarlierLinesFirstAndEachFullPageAsAJob)
{
    Open();
    Deliver("early 1\r\nearly 2\r\n");
    AutoPrintOn();
    EXPECT_FALSE(w->bPrint->isEnabled());
    // Switching on prints nothing yet and begins no document.
    EXPECT_TRUE(PdfFiles().isEmpty());
    EXPECT_FALSE(Printer().Printing());
    // AutoPrint breaks when the top of the next line would pass the limit.
    const int perPage = (kLimit - kTop) / w->LineHeight() + 1;
    std::vector<std::string> all = {"early 1", "early 2"};
    for (const std::string& l : Numbered("N", 3, 2 * perPage + 1))
        all.push_back(l);
    Deliver(Joined(Numbered("N", 3, 2 * perPage + 1)));
    // Two full pages have left as two jobs; the third is open with one line, and has no file
    // until it is whole.
    ASSERT_EQ(PdfFiles().size(), 2);
    EXPECT_EQ(Pages(PdfFile(0)), (std::vector<std::vector<std::string>>{{all.begin(), all.begin() + perPage}}));
    EXPECT_EQ(Pages(PdfFile(1)), (std::vector<std::vector<std::string>>{{all.begin() + perPage, all.begin() + 2 * perPage}}));
    EXPECT_TRUE(Printer().Printing());

    // Switching off sends the partly filled page.
    w->miAutoPrintClick();
    EXPECT_FALSE(w->AutoPrintOn());
    EXPECT_TRUE(w->bPrint->isEnabled());
    ASSERT_EQ(PdfFiles().size(), 3);
    EXPECT_EQ(Pages(PdfFile(2)), (std::vector<std::vector<std::string>>{{all.back()}}));
    // Right after a full page nothing is open: switching on and off again sends no blank page.
    AutoPrintOn();
    w->miAutoPrintClick();
    EXPECT_EQ(PdfFiles().size(), 3);
    EXPECT_FALSE(Printer().Printing());
}

TEST_F(VPrintWindow, AutoPrintWaitsForTheLineBreakOfAnOpenLine)
{
    Open();
    AutoPrintOn();
    Deliver("GROSS ");
    Deliver("1250 kg");
    EXPECT_EQ(w->NextAutoPrintLine(), 0);
    Deliver("\r\nNET");
    Deliver(" 1000 kg\r\n");
    w->miAutoPrintClick();
    EXPECT_EQ(OnlyDocument(), (std::vector<std::vector<std::string>>{{"GROSS 1250 kg", "NET 1000 kg"}}));
}

TEST_F(VPrintWindow, ACancelledAutoPrintDialogLeavesAutoPrintOff)
{
    Open();
    dialogs.answer = false;
    w->miAutoPrint->trigger(); // through the menu, which toggles the mark itself
    EXPECT_EQ(dialogs.prints, 1);
    EXPECT_FALSE(w->AutoPrintOn());
    EXPECT_FALSE(w->AutoPrinterHeld());
    EXPECT_TRUE(w->bPrint->isEnabled());
    // The next click tries again instead of switching a phantom AutoPrint off.
    dialogs.answer = true;
    w->miAutoPrint->trigger();
    EXPECT_EQ(dialogs.prints, 2);
    EXPECT_TRUE(w->AutoPrintOn());
    EXPECT_TRUE(w->AutoPrinterHeld());
    EXPECT_TRUE(errors.empty());
}

TEST_F(VPrintWindow, AMemoPrintDuringAnAutoPrintPageFailsAndAutoPrintGoesOn)
{
    Open();
    AutoPrintOn();
    Deliver("first\r\n");
    ASSERT_TRUE(Printer().Printing());
    w->miMemoPrint->trigger();
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Printing in progress"}));
    EXPECT_TRUE(errors.empty());
    Deliver("second\r\n");
    w->miAutoPrintClick();
    EXPECT_EQ(OnlyDocument(), (std::vector<std::vector<std::string>>{{"first", "second"}}));
}

TEST_F(VPrintWindow, AutoPrintThatCannotWriteStopsAfterOneMessage)
{
    std::string page;
    for (int i = 1; i <= 40; ++i)
        page += "LINE " + std::to_string(i) + " GROSS 1250 kg NET 1000 kg\r\n";
    struct Case {
        const char* name;
        int diskKib; // the PDF folder on a small file system of this size; 0: a folder that is gone
    } cases[] = {{"the page cannot start", 0}, {"the disk is full at a page's end", 4}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<qorm::test::SmallDisk> disk;
        QString folder = pdf.filePath("gone");
        if (c.diskKib > 0) {
            if (!(disk = qorm::test::RequireSmallDisk(c.diskKib)))
                return;
            folder = disk->FilePath("pdf");
        }
        Printer().SetPdfFolder(folder);
        if (!disk) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
        dialogs.messages.clear();
        errors.clear();
        AutoPrintOn();
        // The terminal goes on printing while the message is up, and after it.
        dialogs.whileShown = [&] { port.Send(page); };
        Deliver(page);
        Deliver(page);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_TRUE(QString::fromStdString(dialogs.messages[0]).startsWith("The printer could not"))
            << dialogs.messages[0];
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(w->AutoPrintOn());
        EXPECT_FALSE(w->AutoPrinterHeld());
        EXPECT_TRUE(w->bPrint->isEnabled());
        EXPECT_FALSE(Printer().Printing());
        // Nothing is left of the page that failed.
        EXPECT_TRUE(QDir(folder).entryList({"*.pdf"}).isEmpty());
        Printer().SetPdfFolder(pdf.path());
    }
}

TEST_F(VPrintWindow, CopyTakesTheSelectionAndClearStartsAutoPrintsCountAnew)
{
    Open();
    AutoPrintOn();
    Deliver("alpha\r\nbeta\r\n");
    QGuiApplication::clipboard()->setText("before");
    w->miMemoCopyClick(); // nothing selected: the clipboard keeps its text
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    w->mPrint->selectAll();
    w->miMemoCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "alpha\nbeta\n");
    // After a clear the first new line is memo line 0 again and must not be skipped.
    w->bClearClick();
    EXPECT_TRUE(Memo().empty());
    Deliver("gamma\r\n");
    w->miAutoPrintClick();
    EXPECT_EQ(OnlyDocument(), (std::vector<std::vector<std::string>>{{"alpha", "beta", "gamma"}}));
}

TEST_F(VPrintWindow, AStreamWithoutEndDropsItsOldestTextAndSaysSoOnce)
{
    Open();
    EXPECT_TRUE(w->lStatus->isHidden());
    // One line of 1.5 MiB in chunks: the memo keeps its newest MiB.
    std::string tail;
    for (int i = 0; i < 6; ++i) {
        std::string chunk(256 * 1024, char('a' + i));
        Deliver(chunk);
        tail += chunk;
    }
    ASSERT_EQ(w->MemoLineCount(), 1);
    const QString line = w->MemoLine(0);
    EXPECT_EQ(size_t(line.size()), TfVPrint::MaxLineLength);
    EXPECT_EQ(line.toStdString(), tail.substr(tail.size() - TfVPrint::MaxLineLength));
    EXPECT_FALSE(w->lStatus->isHidden());
    const QString notice = w->lStatus->text();
    EXPECT_FALSE(notice.isEmpty());
    // Clearing takes the notice away; the lines bound drops whole lines.
    w->bClearClick();
    EXPECT_TRUE(w->lStatus->isHidden());
}

TEST_F(VPrintWindow, AtTheLineLimitAutoPrintStillPrintsEveryNewLine)
{
    w->SetMemoLimits(5, 100);
    Open();
    Deliver(Joined(Numbered("old", 1, 7)));
    EXPECT_EQ(Memo(), Numbered("old", 3, 7));
    EXPECT_FALSE(w->lStatus->isHidden());
    AutoPrintOn();
    // Each receipt drops old lines while AutoPrint walks the memo: nothing may be skipped.
    Deliver(Joined(Numbered("new", 1, 3)));
    Deliver(Joined(Numbered("new", 4, 4)));
    EXPECT_EQ(Memo(), (std::vector<std::string>{"old7", "new1", "new2", "new3", "new4"}));
    w->miAutoPrintClick();
    ASSERT_EQ(PdfFiles().size(), 1);
    // old1..old5 left the memo before AutoPrint reached them.
    std::vector<std::string> printed = Numbered("old", 6, 7);
    for (const std::string& l : Numbered("new", 1, 4))
        printed.push_back(l);
    EXPECT_EQ(Pages(PdfFile(0)), (std::vector<std::vector<std::string>>{printed}));
}

TEST_F(VPrintWindow, TheWindowStaysAtTheMainWindowsEdge)
{
    Open();
    w->move(5, 5);
    QApplication::processEvents();
    EXPECT_EQ(w->pos(), QPoint(600, 40));
}

TEST_F(VPrintWindow, ThePrintersHintsShowWhateverTheHintSwitchSays)
{
    // The other forms follow the switch; the printer's face does not.
    QWidget other;
    other.setToolTip("other");
    SetShowHints(&other, false);
    SetShowHints(w.get(), false);
    other.show();
    Open();
    auto ask = [](QWidget* widget) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(ask(w->bPrint), "Print contents to physical printer");
    EXPECT_EQ(ask(w->bPower), "Close virtual printer");
    EXPECT_NE(ask(&other), "other");
    QToolTip::hideText();
}

TEST_F(VPrintWindow, ClicksAndButtonsGiveTheFocusBackToTheTypingLine)
{
    // A main window of its own: its typing line and another field that has the keyboard before
    // each action.
    QWidget main;
    auto* typing = new QLineEdit(&main);
    auto* elsewhere = new QLineEdit(&main);
    elsewhere->move(0, 40);
    main.show();
    TCompanionFocus::Instance().SetTypingLine(typing);
    struct Forget {
        ~Forget() { TCompanionFocus::Instance().SetTypingLine(nullptr); }
    } forget;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Showing the printer leaves the keyboard with the typing line.
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return typing->hasFocus(); }));
    // Every action of the printer gives the keyboard back, with an empty memo too.
    dialogs.answer = false;
    auto menu = [&](QAction* item) {
        w->mnuPop->popup(w->mPrint->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w->mnuPop));
        if (item)
            QTest::mouseClick(w->mnuPop, Qt::LeftButton, {}, w->mnuPop->actionGeometry(item).center());
        else
            QTest::keyClick(w->mnuPop, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->mnuPop->isVisible(); }));
    };
    QScrollBar* bar = w->mPrint->verticalScrollBar();
    const struct {
        const char* action;
        std::function<void()> act;
    } cases[] = {
        {"a click on the skin", [&] { QTest::mouseClick(w->sknPrinter, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"a click on the memo", [&] { QTest::mouseClick(w->mPrint->viewport(), Qt::LeftButton, {}, QPoint(30, 30)); }},
        {"a click on the scroll bar", [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() - 4)); }},
        {"Clear", [&] { QTest::mouseClick(w->bClear, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"Print, memo empty", [&] { QTest::mouseClick(w->bPrint, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"menu closed with Esc", [&] { menu(nullptr); }},
        {"menu Clear", [&] { menu(w->miMemoClear); }},
        {"menu Copy", [&] { menu(w->miMemoCopy); }},
        {"menu AutoPrint", [&] { menu(w->miAutoPrint); }},
        {"a key typed while the printer has the keyboard",
         [&] {
             w->activateWindow();
             w->mPrint->setFocus();
             QTest::keyClick(w->mPrint, Qt::Key_A);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        elsewhere->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
        c.act();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::activeWindow() == &main && typing->hasFocus(); }, 2000));
    }
    // The key typed while the printer had the keyboard reached the typing line.
    EXPECT_EQ(typing->text(), "a");
}
