// The virtual printer of the selected terminal against simulated terminals: tickets from the
// control port and from the keypad's Enter key, heartbeats every few milliseconds, AutoPrint
// to PDF files.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/support/WaitFor.h"

#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>

using namespace qorm;
using namespace qorm::test;

namespace {

class VPrintEndToEnd : public SimPanelFixture {
protected:
    void SetUp() override
    {
        SimPanelFixture::SetUp();
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        ASSERT_TRUE(pdf.isValid());
        // Frozen loads (no motion refuses a print), no timed tickets, a heartbeat every 20 ms.
        ASSERT_NO_FATAL_FAILURE(StartSimulator({"--terminals", "2", "--first", "127.0.0.2", "--freeze", "--print-ms",
                                                "0", "--heartbeat-ms", "20", "--heartbeat", "*HEARTBEAT*"}));
        Seed("Dock,Line", "127.000.000.002,127.000.000.003", 1, true);
        for (const char* key : {"\\Qor1", "\\Qor2"}) {
            TRegistry reg(storePath);
            ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + key, false));
            reg.WriteInteger("LPrintPort", sim.printPort());
            reg.WriteString("HeartbeatMessage", "*HEARTBEAT*");
            reg.CloseKey();
        }
        SetPrintDialogs(&dialogs);
        Printer().SetPdfFolder(pdf.path());
        CreateForms(&library);
        fMain->show();
        QApplication::processEvents();
        ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    }
    void TearDown() override
    {
        // The printer's job ends after the windows that fed it and before the simulator stops.
        DestroyForms();
        library.CloseProcess();
        Printer().Abort();
        Printer().SetPdfFolder({});
        SetPrintDialogs(nullptr);
        SimPanelFixture::TearDown();
    }
    static bool WaitForMemo(const QString& text)
    {
        return WaitFor([&] { return fVPrint->mPrint->toPlainText().contains(text); });
    }
    QStringList Memo() const { return fVPrint->mPrint->toPlainText().split('\n'); }

    QTemporaryDir pdf;
    FakePrintDialogs dialogs;
};

} // namespace

TEST_F(VPrintEndToEnd, TicketsOfTheSelectedTerminalArriveWithoutHeartbeatsAndAutoPrintToPdf)
{
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    ASSERT_TRUE(fVPrint->isVisible());
    EXPECT_EQ(fVPrint->pos(), QPoint(fMain->x() + fMain->width(), fMain->y()));
    fVPrint->miAutoPrintClick();
    ASSERT_TRUE(fVPrint->AutoPrintOn());

    // A ticket ordered on the control port, another by the keypad's Enter key.
    ASSERT_EQ(sim.command("print 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitForMemo("TICKET 0001"));
    fMain->bEnt->click();
    ASSERT_TRUE(WaitForMemo("TICKET 0002"));
    // Let many heartbeats pass after the tickets.
    QTest::qWait(200);
    EXPECT_TRUE(errors.empty()) << errors.front();
    const QString memo = fVPrint->mPrint->toPlainText();
    EXPECT_FALSE(memo.contains("HEARTBEAT"));
    // Each ticket: terminal, scale, ID, weight, ticket number, one empty line; nothing more.
    const QStringList lines = Memo();
    ASSERT_EQ(lines.size(), 2 * 6 + 1) << memo.toStdString();
    EXPECT_EQ(lines[0], "QORMIRA TERMINAL 1");
    EXPECT_EQ(lines[4], "TICKET 0001");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[10], "TICKET 0002");

    // Switched off, the printed page holds every ticket line in order.
    fVPrint->miAutoPrintClick();
    const QStringList files = QDir(pdf.path()).entryList({"*.pdf"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 1);
    QProcess p;
    p.start("pdftotext", {"-layout", QDir(pdf.path()).filePath(files[0]), "-"});
    ASSERT_TRUE(p.waitForFinished(20000));
    QStringList printed;
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!l.trimmed().isEmpty() && l.trimmed() != "\f")
            printed.append(l.trimmed());
    QStringList expected;
    for (const QString& l : lines)
        if (!l.isEmpty())
            expected.append(l.simplified());
    for (QString& l : printed)
        l = l.simplified();
    EXPECT_EQ(printed, expected);

    // The power button releases the main window's switch, which closes the printer.
    fVPrint->bPower->click();
    EXPECT_FALSE(fVPrint->isVisible());
    EXPECT_FALSE(fMain->bShowPrint->Down());
}

TEST_F(VPrintEndToEnd, SwitchingTerminalsClosesThePrinterAndTheNextShowListensToTheNewOne)
{
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    ASSERT_EQ(sim.command("print 1").rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitForMemo("QORMIRA TERMINAL 1"));
    fMain->udQorNum->SetPosition(2);
    EXPECT_FALSE(fVPrint->isVisible());
    EXPECT_FALSE(fMain->bShowPrint->Down());
    fMain->bShowPrint->SetDown(true);
    fMain->bShowPrintClick();
    EXPECT_TRUE(fVPrint->mPrint->toPlainText().isEmpty());
    // Terminal 1's tickets no longer reach the window, terminal 2's do.
    ASSERT_EQ(sim.command("print 1").rfind("OK", 0), 0u);
    ASSERT_EQ(sim.command("print 2").rfind("OK", 0), 0u);
    ASSERT_TRUE(WaitForMemo("QORMIRA TERMINAL 2"));
    QTest::qWait(100);
    EXPECT_FALSE(fVPrint->mPrint->toPlainText().contains("TERMINAL 1"));
    EXPECT_TRUE(errors.empty()) << errors.front();
}
