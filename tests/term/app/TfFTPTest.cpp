// The FTP window and the remote-name dialog against a simulated terminal's file area (qormsim's
// pyftpdlib), with a recording stand-in for the main window's Telnet session.
#include "tests/term/app/AppTestSupport.h"
#include "tests/term/app/SilentListener.h"
#include "tests/support/DialogFrame.h"
#include "tests/support/SmallDisk.h"
#include "term/app/AppText.h"
#include "term/app/StatusTip.h"
#include "term/app/TfFTP.h"
#include "term/app/TfRemFile.h"
#include "platform/core/Application.h"
#include "platform/core/Cursor.h"
#include "platform/core/Dialogs.h"
#include "platform/registry/Registry.h"
#include "tools/qormsim/sim_process.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <stdexcept>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qorm::app;
using qorm::app::test::FixtureServer;
using qorm::app::test::PaintWatch;
using qorm::app::test::Slurp;
using qorm::app::test::TipText;

namespace {

// ---- The rules on their own.

TEST(FtpText, ListLineNameStartsAtThe49thCharacter)
{
    const std::string head(48, '-');
    struct Case {
        std::string line, name;
    } cases[] = {
        {"", ""},
        {"total 5", ""},
        {head, ""},                            // 48 characters: no name
        {head + "A", "A"},                     // the 49th is the first of the name
        {head + "SCALE A.CFG", "SCALE A.CFG"}, // blanks stay
        {head + " LEAD", " LEAD"},
        // A UTF-8 line counts characters: a name in the owner's column moves the file name.
        {std::string(47, '-') + "\xc3\xbc" + "na\xc3\xafve-\xe2\x82\xac.txt", "na\xc3\xafve-\xe2\x82\xac.txt"},
        // Any other line counts bytes, and its name keeps them as they are.
        {head + "r\xe9sum\xe9.txt", "r\xe9sum\xe9.txt"},
        {std::string(47, '-') + "\xe9" + "A", "A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseListLine(c.line), c.name) << c.line;
}

TEST(FtpText, SaveFilterFollowsTheLastThreeCharacters)
{
    struct Case {
        const char* name;
        const char* filter;
    } cases[] = {
        {"PROG.BAS", "QorBASIC files (*.bas);;All files (*.*)"},
        {"prog.bas", "QorBASIC files (*.bas);;All files (*.*)"},
        {"NOTESTXT", "Text files (*.txt);;All files (*.*)"}, // the last three, dot or not
        {"T.Dat", "Data files (*.dat);;All files (*.*)"},
        {"EVENTS.LOG", "Log files (*.log);;All files (*.*)"},
        {"A.CFG", "All files (*.*)"},
        {"AB", "All files (*.*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFilter(FilterForName(c.name)), c.filter) << c.name;
}

TEST(FtpText, KillLineAndTheNamesItRefuses)
{
    EXPECT_EQ(KillLine("SCALE A.CFG"), "kill \"SCALE A.CFG\r");
    for (std::string name : {std::string("A\"B"), std::string("A\rB"), std::string("A\nB"),
                             std::string("A\0B", 3), std::string("A\x7f"), std::string("\x1b[2J")})
        EXPECT_FALSE(KillNameRefusal(name).empty()) << name;
    EXPECT_TRUE(KillNameRefusal("SCALE A.CFG").empty());
    EXPECT_TRUE(KillNameRefusal("\xe9t\xe9.txt").empty()); // Latin-1 letters are fine
}

// A tool tip shows its text whole and as it is: markup is shown, not obeyed, blanks are kept,
// and a long text is laid out in lines that fit a screen, broken after a blank or a separator
// where there is one.
TEST(FtpText, WholeTextTipShowsThePlainTextInLinesThatFit)
{
    const QString path = "/home/operator/terminals/line 4/backups/2024/" + QString(40, QChar('N')) + ".BAS";
    struct Case {
        QString text;
        QStringList lines;
    } const cases[] = {
        {"550 <b>bold</b> &amp; <img src=\"x.png\">", {"550 <b>bold</b> &amp; <img src=\"x.png\">"}},
        {"two  blanks kept", {"two  blanks kept"}},
        {"! Unable to open local file " + path,
         {"! Unable to open local file /home/operator/terminals/line 4/backups/2024/",
          QString(40, QChar('N')) + ".BAS"}},
        {QString(170, QChar('x')), {QString(80, QChar('x')), QString(80, QChar('x')), QString(10, QChar('x'))}},
    };
    QLabel label;
    for (const Case& c : cases) {
        label.setToolTip(WholeTextTip(c.text));
        EXPECT_EQ(qorm::app::test::TipLines(&label), c.lines) << c.text.toStdString();
    }
    EXPECT_EQ(WholeTextTip(""), "");
}

// ---- The window against a simulated terminal.

class FakeLink : public IFtpMainLink {
public:
    std::string FtpHostName() const override { return Host; }
    void TelnetPutString(const std::string& text) override
    {
        if (Fail)
            throw std::runtime_error("Socket not assigned");
        Typed += text;
        Times.push_back(Clock.elapsed());
        if (Window && Typed.size() == 1)
            StatusWhileTyping = Window->SBar->currentMessage();
    }
    std::string Host = "127.0.0.2";
    bool Fail = false;
    std::string Typed;
    std::vector<qint64> Times;
    QElapsedTimer Clock;
    TfFTP* Window = nullptr;
    QString StatusWhileTyping;
};

class FtpWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Folder = std::make_unique<qorm::app::test::TestFolder>();
        Dir = Folder->Dir;
        std::string error;
        ASSERT_TRUE(Sim.start(QORM_BIN_DIR "/qormsim",
                              {"--terminals", "1", "--first", "127.0.0.2", "--ftp-port", "0"}, &error))
            << error;
        Area = fs::path(Sim.filesRoot()) / "T1";
        SetFtpPort(std::to_string(Sim.ftpPort()));
        Link.Clock.start();
        Window = std::make_unique<TfFTP>(Link, RemFile);
        Link.Window = Window.get();
        StatusPaints = std::make_unique<PaintWatch>(Window->SBar, [this] { Painted = Window->SBar->currentMessage(); });
        Window->Sleep = [](int ms) { QThread::msleep(ulong(ms)); };
        qorm::SetErrorSink([this](const QString& m) { Errors << m; });
    }
    void TearDown() override
    {
        StatusPaints.reset();
        qorm::SetModalRunner({});
        qorm::SetFileDialogRunner({});
        qorm::SetErrorSink({});
        Window.reset();
        Sim.stop();
        Folder.reset();
    }
    void SetFtpPort(const std::string& port)
    {
        qorm::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Qorm\\Qorm Terminal", true));
        reg.WriteString("FtpPort", port);
    }
    QStringList Items() const
    {
        QStringList l;
        for (int i = 0; i < Window->lbFTP->count(); ++i)
            l << Window->lbFTP->item(i)->text();
        return l;
    }
    void Select(const QString& name)
    {
        const auto found = Window->lbFTP->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        found.first()->setSelected(true);
    }
    // The status bar's text once the program has run on after an action (the session's late
    // events included); the bar must have painted it.
    std::string StatusInView()
    {
        qorm::test::WaitFor([] { return false; }, 150);
        EXPECT_EQ(Painted, Window->SBar->currentMessage());
        return Window->SBar->currentMessage().toStdString();
    }
    // The dialogs of a send answered: the file dialog with `path`, the remote-name dialog with
    // OK (the names it offered are noted), a question with OK.
    void AnswerSendDialogs(const fs::path& path)
    {
        AnswerFileDialog(QString::fromStdString(path.string()));
        qorm::SetModalRunner([this](QDialog& d) {
            auto* remFile = qobject_cast<TfRemFile*>(&d);
            if (!remFile)
                return int(QMessageBox::Ok);
            Offered << remFile->eFileName->text();
            remFile->bOK->click();
            return remFile->result();
        });
    }
    // The file dialog answers `path` and remembers what it was asked.
    void AnswerFileDialog(const QString& path)
    {
        qorm::SetFileDialogRunner([this, path](const qorm::TFileDialogRequest& r) {
            Asked = r;
            return path.isEmpty() ? QStringList{} : QStringList{path};
        });
    }

    std::unique_ptr<qorm::app::test::TestFolder> Folder;
    fs::path Dir, Area;
    qormsim::SimProcess Sim;
    FakeLink Link;
    TfRemFile RemFile;
    std::unique_ptr<TfFTP> Window;
    qorm::TFileDialogRequest Asked;
    QStringList Errors;
    QStringList Offered;
    QString Painted; // what the status bar painted last
    std::unique_ptr<PaintWatch> StatusPaints;
};

const QStringList SampleFiles = {"EVENTS.LOG", "PROGRAM.BAS", "SCALE A.CFG", "SETUP.TXT", "TICKETS.DAT"};

TEST_F(FtpWindow, ShowConnectsAndListsTheTerminalsFiles)
{
    Window->show();
    EXPECT_EQ(Items(), SampleFiles);
    EXPECT_EQ(Window->SBar->currentMessage(), "");
    EXPECT_FALSE(Window->bGet->isEnabled());
    EXPECT_FALSE(Window->bKill->isEnabled());
    Select("TICKETS.DAT");
    EXPECT_TRUE(Window->bGet->isEnabled());
    EXPECT_TRUE(Window->bKill->isEnabled());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

TEST_F(FtpWindow, NamesAreSortedWithoutRegardToCase)
{
    std::ofstream(Area / "a.bas") << "1";
    std::ofstream(Area / "Zeta.txt") << "2";
    Window->show();
    EXPECT_EQ(Items(), QStringList({"a.bas", "EVENTS.LOG", "PROGRAM.BAS", "SCALE A.CFG", "SETUP.TXT",
                                    "TICKETS.DAT", "Zeta.txt"}));
}

TEST_F(FtpWindow, ListingFileIsPrivateAndNeverFollowsAPlantedLink)
{
    const fs::path victim = Dir / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, "FTPDIR.tmp");
    Window->show();
    EXPECT_EQ(Items(), SampleFiles);
    EXPECT_EQ(Slurp(victim), "keep me");
    struct stat st {};
    ASSERT_EQ(::lstat("FTPDIR.tmp", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary listing file stays behind.
    int files = 0;
    for (const auto& e : fs::directory_iterator(Dir / "work"))
        files += e.path().filename().string().rfind("FTPDIR.tmp", 0) == 0;
    EXPECT_EQ(files, 1);
}

TEST_F(FtpWindow, FailedConnectShowsWhyInTheStatusBar)
{
    SetFtpPort("1"); // nobody listens there
    Window->show();
    const QString status = Window->SBar->currentMessage();
    EXPECT_TRUE(status.startsWith("Connect failed: ")) << status.toStdString();
    EXPECT_GT(status.size(), QString("Connect failed: ").size()) << status.toStdString();
    EXPECT_TRUE(Items().isEmpty());
}

TEST_F(FtpWindow, ShortListingLinesGiveAnEmptyListAndAFailedListingShowsTheLastFile)
{
    Window->show();
    ASSERT_EQ(Items(), SampleFiles);
    Window->close(); // QUIT: the next listing fails and the file on disk is shown again
    std::ofstream("FTPDIR.tmp") << "total 5\r\nshort line\r\n"
                                << std::string(48, 'x') << "\r\n";
    Window->bRefreshClick();
    EXPECT_TRUE(Items().isEmpty());
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(FtpWindow, MissingListingFileIsAnError)
{
    Window->show();
    Window->close();
    fs::remove("FTPDIR.tmp");
    EXPECT_THROW(Window->bRefreshClick(), std::runtime_error);
    EXPECT_EQ(Items(), SampleFiles); // the list keeps its items
}

TEST_F(FtpWindow, GetInBinaryModeIsByteForByteAndTheBoxDecidesTheType)
{
    Window->show();
    Select("TICKETS.DAT");
    const std::string remote = Slurp(Area / "TICKETS.DAT");

    Window->ckBinary->setChecked(true);
    AnswerFileDialog(QString::fromStdString((Dir / "bin.dat").string()));
    Window->bGetClick();
    EXPECT_EQ(Asked.caption, "Save local file as...");
    EXPECT_EQ(Asked.directory, "TICKETS.DAT");
    EXPECT_EQ(Asked.filter, "Data files (*.dat);;All files (*.*)");
    EXPECT_EQ(Slurp(Dir / "bin.dat"), remote);

    // Unchecked, the server sends text: its line ends change, so the bytes differ.
    Window->ckBinary->setChecked(false);
    AnswerFileDialog(QString::fromStdString((Dir / "text.dat").string()));
    Window->bGetClick();
    ASSERT_TRUE(fs::exists(Dir / "text.dat"));
    EXPECT_NE(Slurp(Dir / "text.dat"), remote);

    // Progress: hidden again after the request, the last count shown.
    EXPECT_FALSE(Window->lProgress->isVisibleTo(Window.get()));
    EXPECT_TRUE(Window->lProgress->text().endsWith(" bytes transferred"));
}

// A server that refuses TYPE still gets the fetch and the send.
TEST_F(FtpWindow, AServerThatRefusesTypeStillTransfers)
{
    const fs::path served = Dir / "served";
    fs::create_directories(served);
    std::ofstream(served / "DATA.BIN", std::ios::binary) << std::string("\x01\x02\xff\x00 no line end", 17);
    FixtureServer server("ftp_refuses.py", {served.string(), "TYPE", "502 TYPE not implemented."});
    ASSERT_FALSE(server.Port.empty());
    SetFtpPort(server.Port);
    Link.Host = "127.0.0.1";
    Window->show();
    Select("DATA.BIN");
    Window->ckBinary->setChecked(true);
    AnswerFileDialog(QString::fromStdString((Dir / "data.bin").string()));
    QStringList statuses;
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
    Window->bGetClick();
    EXPECT_EQ(Slurp(Dir / "data.bin"), Slurp(served / "DATA.BIN"));
    EXPECT_TRUE(statuses.filter("502").size() > 0) << statuses.join(" | ").toStdString();

    const fs::path local = Dir / "up.bin";
    std::ofstream(local, std::ios::binary) << "up";
    AnswerFileDialog(QString::fromStdString(local.string()));
    qorm::SetModalRunner([](QDialog& d) {
        static_cast<TfRemFile&>(d).bOK->click();
        return d.result();
    });
    Window->bPutClick();
    EXPECT_EQ(Slurp(served / "up.bin"), "up");
}

// The save dialog the program shows, worked as a user works it: a filter chosen from its list
// with the keys (or none), then accepted unchanged. The file is saved under the remote name.
TEST_F(FtpWindow, GetSavesUnderTheRemoteNameWhicheverFilterIsChosen)
{
    std::ofstream(Area / "big.bin", std::ios::binary) << std::string(3000, '\x5a');
    Window->show();
    Window->ckBinary->setChecked(true);
    const QList<Qt::Key> none, second = {Qt::Key_Down}, backToFirst = {Qt::Key_Down, Qt::Key_Up};
    struct Case {
        QString name;
        QList<Qt::Key> keys;
        QString filter;
    } cases[] = {
        {"big.bin", none, "All files (*.*)"},
        {"big.bin", backToFirst, "All files (*.*)"},
        {"PROGRAM.BAS", none, "QorBASIC files (*.bas)"},
        {"PROGRAM.BAS", second, "All files (*.*)"},
        {"PROGRAM.BAS", backToFirst, "QorBASIC files (*.bas)"},
        {"SETUP.TXT", second, "All files (*.*)"},
    };
    for (const Case& c : cases) {
        const std::string what = c.name.toStdString() + " with " + c.filter.toStdString();
        QString filter, typed;
        qorm::SetModalRunner([&](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
            for (Qt::Key key : c.keys)
                QTest::keyClick(types, key);
            filter = dialog->selectedNameFilter();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            typed = name->text();
            QTest::keyClick(name, Qt::Key_Return);
            return dialog->result();
        });
        Select(c.name);
        Window->bGetClick();
        EXPECT_EQ(filter.toStdString(), c.filter.toStdString()) << what;
        EXPECT_EQ(typed.toStdString(), c.name.toStdString()) << what;
        std::vector<std::string> saved;
        for (const auto& e : fs::directory_iterator(Dir / "work"))
            if (e.path().filename() != "FTPDIR.tmp")
                saved.push_back(e.path().filename().string());
        EXPECT_EQ(saved, std::vector<std::string>{c.name.toStdString()}) << what;
        EXPECT_TRUE(Slurp(Dir / "work" / c.name.toStdString()) == Slurp(Area / c.name.toStdString())) << what;
        for (const std::string& name : saved)
            fs::remove(Dir / "work" / name);
    }
}

// Saving over an existing file is asked once, by the window, not also by the save dialog.
TEST_F(FtpWindow, GetOverAnExistingFileAsksOnce)
{
    Window->show();
    Window->ckBinary->setChecked(true);
    const fs::path local = Dir / "work" / "SETUP.TXT"; // the dialog opens in the working folder
    std::ofstream(local) << "mine";
    QStringList asked;
    bool confirms = true;
    qorm::SetModalRunner([&](QDialog& d) {
        auto* dialog = qobject_cast<QFileDialog*>(&d);
        if (!dialog) {
            asked << d.windowTitle();
            return int(QMessageBox::Ok);
        }
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->show();
        // A question of the dialog's own runs its own modal loop: it is noted and answered yes.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked << box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
        return dialog->result();
    });
    Select("SETUP.TXT");
    Window->bGetClick();
    EXPECT_FALSE(confirms);
    EXPECT_EQ(asked.join(" | ").toStdString(), "Overwrite file?");
    EXPECT_EQ(Slurp(local), Slurp(Area / "SETUP.TXT"));
}

TEST_F(FtpWindow, GetAsksBeforeOverwritingAndCancelKeepsTheFile)
{
    Window->show();
    Select("SETUP.TXT");
    Window->ckBinary->setChecked(true);
    const fs::path local = Dir / "setup.txt";
    std::ofstream(local) << "mine";
    AnswerFileDialog(QString::fromStdString(local.string()));
    QString title, text;
    qorm::SetModalRunner([&](QDialog& d) {
        title = d.windowTitle();
        text = static_cast<QMessageBox&>(d).text();
        return int(QMessageBox::Cancel);
    });
    Window->bGetClick();
    EXPECT_EQ(title, "Overwrite file?");
    EXPECT_EQ(text, QString::fromStdString(local.string()) + " already exists.\n\nOK to overwrite this file?");
    EXPECT_EQ(Slurp(local), "mine");
    qorm::SetModalRunner([](QDialog&) { return int(QMessageBox::Ok); });
    Window->bGetClick();
    EXPECT_EQ(Slurp(local), Slurp(Area / "SETUP.TXT"));
}

// A local file that cannot be made is said so in the status bar: nothing is fetched and
// nothing is left behind, and the session still serves the next fetch. The paths fail for
// root too.
TEST_F(FtpWindow, GetIntoALocalFileThatCannotBeMadeSaysSo)
{
    std::ofstream(Dir / "plain") << "a file, not a folder";
    const std::string cases[] = {
        "/sys/notes.txt",
        "/proc/notes.txt",
        (Dir / "missing" / "notes.txt").string(),
        (Dir / "plain" / "notes.txt").string(),
    };
    Window->show();
    Window->ckBinary->setChecked(true);
    QStringList statuses;
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
    for (const std::string& path : cases) {
        statuses.clear();
        Select("SETUP.TXT");
        AnswerFileDialog(QString::fromStdString(path));
        Window->bGetClick();
        EXPECT_EQ(Window->SBar->currentMessage().toStdString(), "Get failed: Unable to open local file " + path);
        // The bar cuts the text at the window's width; its tip holds all of it.
        EXPECT_EQ(TipText(Window->SBar).toStdString(), "Get failed: Unable to open local file " + path);
        EXPECT_TRUE(statuses.filter("RETR").isEmpty()) << path << ": " << statuses.join(" | ").toStdString();
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_FALSE(Window->lProgress->isVisible()) << path;
    }
    Select("SETUP.TXT");
    AnswerFileDialog(QString::fromStdString((Dir / "setup.txt").string()));
    statuses.clear();
    Window->bGetClick();
    EXPECT_EQ(Slurp(Dir / "setup.txt"), Slurp(Area / "SETUP.TXT")) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

// Each action ends with its own failure in view, also when a listing follows it: the
// listing's texts do not replace it (the listing still runs), and a listing that fails too
// adds why. A listing that fails at the show says so. A failed send ends a drop there. The
// servers refuse commands, or stop answering one (the time-out then scaled down to 1 s).
TEST_F(FtpWindow, AnActionsFailureStaysInViewAfterTheListingThatFollows)
{
    const fs::path served = Dir / "served", fetched = Dir / "got.bas", a = Dir / "A.BAS", b = Dir / "B.BAS";
    fs::create_directories(served);
    std::ofstream(served / "PROGRAM.BAS") << "10 END\r\n";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    const std::string noStore = "550 You may not store this file.", noList = "450 Listing not available.",
                      noFile = "550 No such file.";
    enum class Act {
        Get,
        Send,
        Drop,
        Refresh
    };
    struct Row {
        const char* name;
        const char* script;
        std::vector<std::string> args; // after the folder
        Act act;
        std::string shown; // the status after the show
        std::string status;
    } const rows[] = {
        {"Get", "ftp_refuses.py", {"RETR", noFile}, Act::Get, "", "Get failed: " + noFile},
        {"Send file", "ftp_refuses.py", {"STOR", noStore}, Act::Send, "", "Send failed: " + noStore},
        {"drop", "ftp_refuses.py", {"STOR", noStore}, Act::Drop, "", "Send failed: " + noStore},
        {"Refresh", "ftp_refuses.py", {"LIST", noList}, Act::Refresh, "Listing failed: " + noList, "Listing failed: " + noList},
        {"Send file, its listing refused", "ftp_refuses.py", {"STOR", noStore, "LIST", noList}, Act::Send, "Listing failed: " + noList, "Send failed: " + noStore + "; Listing failed: " + noList},
        {"Send file, the server stops answering", "ftp_stops.py", {"STOR"}, Act::Send, "", "Send failed: 426 Timeout; Listing failed: FTP component not connected"},
        {"Send file, the server stops answering TYPE", "ftp_stops.py", {"TYPE"}, Act::Send, "", "Send failed: 426 Timeout; Listing failed: FTP component not connected"},
        {"Get, the server stops answering TYPE", "ftp_stops.py", {"TYPE"}, Act::Get, "", "Get failed: 426 Timeout"},
    };
    Link.Host = "127.0.0.1";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {served.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        FixtureServer server(row.script, args);
        ASSERT_FALSE(server.Port.empty());
        SetFtpPort(server.Port);
        fs::remove(served / "NEW.TXT");
        Window->close();
        Window->show();
        EXPECT_EQ(StatusInView(), row.shown);
        const bool lists = row.shown.empty();
        if (lists)
            ASSERT_EQ(Items(), QStringList({"PROGRAM.BAS"}));
        std::ofstream(served / "NEW.TXT") << "new"; // only a listing after the action shows it
        QStringList statuses;
        const auto log = QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
        Window->SBar->showMessage("(before)");
        Offered.clear();
        const bool stalls = std::string(row.script) == "ftp_stops.py";
        Window->FTPCli.SetTimeout(stalls ? 1 : 15);
        switch (row.act) {
        case Act::Get:
            Select("PROGRAM.BAS");
            AnswerFileDialog(QString::fromStdString(fetched.string()));
            Window->bGetClick();
            break;
        case Act::Send:
            AnswerSendDialogs(a);
            Window->bPutClick();
            break;
        case Act::Drop:
            AnswerSendDialogs(a);
            Window->shFileDropDropFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
            break;
        case Act::Refresh:
            Window->bRefreshClick();
            break;
        }
        Window->FTPCli.SetTimeout(15);
        EXPECT_EQ(StatusInView(), row.status) << statuses.join(" | ").toStdString();
        QObject::disconnect(log);
        EXPECT_FALSE(fs::exists(fetched));
        EXPECT_FALSE(fs::exists(served / "A.BAS"));
        EXPECT_FALSE(fs::exists(served / "B.BAS"));
        if (row.act == Act::Drop)
            EXPECT_EQ(Offered, QStringList({"A.BAS"})); // the file after the failed one is not offered
        // A send that the server refused is listed again.
        if (row.args.size() > 1 && row.args[0] == "STOR") {
            const qsizetype refusal = statuses.indexOf("< " + QString::fromStdString(noStore));
            ASSERT_GE(refusal, 0) << statuses.join(" | ").toStdString();
            EXPECT_FALSE(statuses.mid(refusal).filter(QRegularExpression("^> LIST")).isEmpty())
                << statuses.join(" | ").toStdString();
            if (lists)
                EXPECT_EQ(Items(), QStringList({"NEW.TXT", "PROGRAM.BAS"}));
        }
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
    }
}

// A successful send and a delete end with their own texts, not with the listing's that follows.
TEST_F(FtpWindow, ASendOrDeleteEndsWithItsOwnTextNotTheListings)
{
    std::ofstream(Area / "BIG.DAT") << std::string(5000, 'x'); // the listing's figure differs
    Window->show();
    const fs::path local = Dir / "new.bas";
    std::ofstream(local) << std::string(600, 'y');
    AnswerSendDialogs(local);
    Window->bPutClick();
    ASSERT_EQ(Slurp(Area / "new.bas"), std::string(600, 'y'));
    EXPECT_TRUE(Items().contains("new.bas"));
    const std::string sent = StatusInView();
    EXPECT_EQ(sent.rfind("! 600 bytes received/sent in ", 0), 0u) << sent;

    Select("SETUP.TXT");
    Window->bKillClick();
    EXPECT_EQ(Link.Typed, "kill \"SETUP.TXT\r");
    EXPECT_EQ(StatusInView(), "Ready");
}

// An action on a session that is down says why in the status bar: after a failed connect
// (refused, or no greeting within the time-out) and after the server went away. The list keeps
// the names it had, and a fetch neither makes nor empties the chosen local file.
TEST_F(FtpWindow, AnActionOnADeadSessionSaysWhy)
{
    enum class Death {
        Refused,
        NoGreeting,
        ServerGone
    };
    struct Row {
        const char* name;
        Death death;
        std::string shown; // the start of the status after the show
    } const rows[] = {
        {"connection refused", Death::Refused, "Connect failed: 500 "},
        {"no greeting", Death::NoGreeting, "Connect failed: 426 Timeout"},
        {"server gone", Death::ServerGone, "Disconnected"},
    };
    const fs::path a = Dir / "A.BAS", b = Dir / "B.BAS", fresh = Dir / "fresh.txt", mine = Dir / "mine.txt";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    const std::string why = "FTP component not connected";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(mine) << "mine";
        Window->close();
        Link.Host = "127.0.0.2";
        SetFtpPort(std::to_string(Sim.ftpPort()));
        Window->show();
        ASSERT_EQ(Items(), SampleFiles);
        std::unique_ptr<qorm::app::test::SilentListener> silent;
        std::unique_ptr<FixtureServer> server;
        Window->close();
        switch (row.death) {
        case Death::Refused:
            SetFtpPort("1"); // nobody listens there
            Window->show();
            break;
        case Death::NoGreeting:
            silent = std::make_unique<qorm::app::test::SilentListener>();
            ASSERT_NE(silent->Port, 0);
            Link.Host = "127.0.0.1";
            SetFtpPort(std::to_string(silent->Port));
            Window->FTPCli.SetTimeout(1);
            Window->show();
            Window->FTPCli.SetTimeout(15);
            break;
        case Death::ServerGone:
            server = std::make_unique<FixtureServer>("ftp_refuses.py", std::vector<std::string>{Area.string()});
            ASSERT_FALSE(server->Port.empty());
            Link.Host = "127.0.0.1";
            SetFtpPort(server->Port);
            Window->show();
            ASSERT_TRUE(Window->FTPCli.Connected());
            server.reset();
            ASSERT_TRUE(qorm::test::WaitFor([&] { return !Window->FTPCli.Connected(); }));
            break;
        }
        const std::string shown = StatusInView();
        EXPECT_EQ(shown.rfind(row.shown, 0), 0u) << shown;
        EXPECT_EQ(Items(), SampleFiles);

        Window->SBar->showMessage("(before)");
        Window->bRefreshClick();
        EXPECT_EQ(StatusInView(), "Listing failed: " + why);
        EXPECT_EQ(Items(), SampleFiles);

        for (const fs::path& path : {fresh, mine}) {
            Window->SBar->showMessage("(before)");
            Select("SETUP.TXT");
            AnswerSendDialogs(path); // the overwrite question answered OK
            Window->bGetClick();
            EXPECT_EQ(StatusInView(), "Get failed: " + why) << path;
        }
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_EQ(Slurp(mine), "mine");

        Window->SBar->showMessage("(before)");
        AnswerSendDialogs(a);
        Window->bPutClick();
        EXPECT_EQ(StatusInView(), "Send failed: " + why);

        Window->SBar->showMessage("(before)");
        Offered.clear();
        Window->shFileDropDropFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string())});
        EXPECT_EQ(StatusInView(), "Send failed: " + why);
        EXPECT_EQ(Offered, QStringList({"A.BAS"}));
        EXPECT_EQ(Items(), SampleFiles);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
    }
}

// Closing waits for QUIT's reply only briefly, and the window and its client live on: the
// window opened again waits for a slow server as long as ever (here a listing answered 2 s
// late, twice the close's wait).
TEST_F(FtpWindow, AReopenedWindowWaitsForASlowReplyAsLongAsEver)
{
    FixtureServer server("ftp_stops.py", {Area.string(), "LIST"}); // stops before it answers LIST
    ASSERT_FALSE(server.Port.empty());
    SetFtpPort(server.Port);
    Link.Host = "127.0.0.1";
    bool reopened = false;
    QElapsedTimer stopped;
    QTimer poll, late;
    late.setSingleShot(true);
    late.setTimerType(Qt::PreciseTimer);
    QObject::connect(&late, &QTimer::timeout, [&] { server.Resume(); });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!server.Stopped() || late.isActive())
            return;
        if (!reopened) {
            server.Resume(); // the first showing's listing is answered at once
            return;
        }
        stopped.start();
        late.start(2000);
    });
    poll.start(10);
    Window->show();
    ASSERT_EQ(Items(), SampleFiles);
    Window->close();
    EXPECT_FALSE(Window->FTPCli.Connected());
    reopened = true;
    Window->lbFTP->clear();
    Window->show();
    EXPECT_TRUE(stopped.isValid());
    EXPECT_GT(stopped.elapsed(), 1500);
    EXPECT_EQ(StatusInView(), "");
    EXPECT_EQ(Items(), SampleFiles);
}

// A fetch onto a disk that fills up says so, and keeps the file it would have replaced.
TEST_F(FtpWindow, AFetchOntoAFullDiskSaysSoAndKeepsTheOldFile)
{
    const auto disk = qorm::test::RequireSmallDisk(64);
    if (!disk)
        return;
    std::ofstream(Area / "BIG.BIN", std::ios::binary) << std::string(256 * 1024, '\x42');
    const QString target = disk->FilePath("BIG.BIN");
    std::ofstream(target.toStdString()) << "mine";
    Window->show();
    Select("BIG.BIN");
    Window->ckBinary->setChecked(true);
    AnswerSendDialogs(fs::path(target.toStdString())); // the overwrite question answered OK
    QStringList statuses;
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
    Window->bGetClick();
    // The reason is the client's own (a local write error).
    const std::string status = StatusInView();
    EXPECT_EQ(status.rfind("Get failed: ", 0), 0u) << statuses.join(" | ").toStdString();
    EXPECT_GT(status.size(), std::string("Get failed: ").size());
    EXPECT_EQ(Slurp(target.toStdString()), "mine");
    EXPECT_EQ(QDir(disk->FilePath("")).entryList(QDir::Files), QStringList({"BIG.BIN"}));
}

TEST_F(FtpWindow, ProgressStartsAtZero)
{
    Window->show();
    Select("PROGRAM.BAS");
    AnswerFileDialog(QString::fromStdString((Dir / "p.bas").string()));
    QStringList seen;
    // The first message of the request arrives before any data moved.
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString&) {
        if (Window->lProgress->isVisibleTo(Window.get()))
            seen << Window->lProgress->text();
    });
    Window->bGetClick();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), "0 bytes transferred");
    EXPECT_FALSE(Window->lProgress->isVisibleTo(Window.get()));
}

// A slow server: the label is in view from the start of a download, catches up with the bytes
// received also while the server pauses (it holds the rest of the file until the first piece
// is shown), and is hidden when the request has ended.
TEST_F(FtpWindow, ProgressFollowsASlowDownload)
{
    const fs::path served = Dir / "served", gate = Dir / "gate";
    fs::create_directories(served);
    const std::string bytes(4 * 16384, '\x33');
    std::ofstream(served / "SLOW.BIN", std::ios::binary) << bytes;
    FixtureServer server("ftp_slow.py", {served.string(), "16384", "20", gate.string()});
    ASSERT_FALSE(server.Port.empty());
    SetFtpPort(server.Port);
    Link.Host = "127.0.0.1";
    Window->show();
    Select("SLOW.BIN");
    Window->ckBinary->setChecked(true);
    AnswerFileDialog(QString::fromStdString((Dir / "slow.bin").string()));

    // What the label shows each time it is painted.
    struct Shown {
        bool visible;
        QString text;
    };
    std::vector<Shown> shown;
    PaintWatch watch(Window->lProgress, [&] {
        shown.push_back({Window->lProgress->isVisible(), Window->lProgress->text()});
        if (Window->lProgress->text() == "16384 bytes transferred")
            std::ofstream{gate};
    });
    Window->bGetClick();
    EXPECT_TRUE(fs::exists(gate)) << "the first piece was not shown while the server waited";
    ASSERT_TRUE(Slurp(Dir / "slow.bin") == bytes);
    EXPECT_FALSE(Window->lProgress->isVisibleTo(Window.get()));

    std::vector<qint64> counts;
    for (const Shown& s : shown) {
        EXPECT_TRUE(s.visible) << s.text.toStdString();
        EXPECT_TRUE(s.text.endsWith(" bytes transferred")) << s.text.toStdString();
        const qint64 n = s.text.section(' ', 0, 0).toLongLong();
        if (counts.empty() || n != counts.back())
            counts.push_back(n);
    }
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GE(counts.size(), 3u);
}

TEST_F(FtpWindow, SendUnderTheRemoteNameThenListAgain)
{
    Window->show();
    const fs::path local = Dir / "new.bas";
    std::string bytes;
    for (int i = 0; i < 600; ++i)
        bytes += char(i * 7);
    std::ofstream(local, std::ios::binary) << bytes;
    AnswerFileDialog(QString::fromStdString(local.string()));
    QString offered;
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        qorm::test::ExpectDialogFrame(dlg);
        offered = dlg.eFileName->text();
        dlg.eFileName->setText("Sent Prog.BAS");
        dlg.bOK->click();
        return dlg.result();
    });
    Window->bPutClick();
    EXPECT_EQ(Asked.caption, "File to send");
    EXPECT_EQ(Asked.filter, "QorBASIC files (*.bas);;All files (*.*)");
    EXPECT_EQ(offered, "new.bas");
    EXPECT_EQ(Slurp(Area / "Sent Prog.BAS"), bytes); // binary, case and blank kept
    EXPECT_TRUE(Items().contains("Sent Prog.BAS"));
}

TEST_F(FtpWindow, RemoteNameDialogClosedOrRefusedSendsNothing)
{
    Window->show();
    const fs::path local = Dir / "x.bas";
    std::ofstream(local) << "10 END\r\n";
    AnswerFileDialog(QString::fromStdString(local.string()));

    // The close box: nothing sent, the list not read again.
    Window->lbFTP->clear();
    qorm::SetModalRunner([](QDialog& d) {
        d.close();
        return d.result();
    });
    Window->bPutClick();
    EXPECT_FALSE(fs::exists(Area / "x.bas"));
    EXPECT_TRUE(Items().isEmpty());

    // A name with a line break is refused by the dialog, which says why.
    QString why;
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        dlg.eFileName->setText("A.BAS\r\nDELE PROGRAM.BAS");
        dlg.bOK->click();
        why = dlg.lError->text();
        return dlg.result();
    });
    Window->bPutClick();
    EXPECT_EQ(why, "A remote file name cannot hold a line break or a NUL character.");
    EXPECT_TRUE(fs::exists(Area / "PROGRAM.BAS"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Area), fs::directory_iterator()), 5);
}

// File names are UTF-8 on the wire and on screen: a listed name is shown as it is and fetched
// under its own bytes, into a local file whose name is UTF-8 too; a typed name is sent as typed.
TEST_F(FtpWindow, NamesAreUtf8OnTheWireAndOnScreen)
{
    const QString listed = QString::fromUtf8("na\u00efve-\u00fc\u20ac.txt");
    std::ofstream(Area / listed.toStdString()) << "caf\xc3\xa9";
    QStringList statuses;
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
    Window->show();
    ASSERT_TRUE(Items().contains(listed)) << Items().join(" | ").toStdString();

    Select(listed);
    const QString local = QString::fromStdString(Dir.string()) + QString::fromUtf8("/\u00e9t\u00e9 \u20ac.txt");
    AnswerFileDialog(local);
    Window->bGetClick();
    EXPECT_TRUE(statuses.contains("> RETR " + listed)) << statuses.join(" | ").toStdString();
    EXPECT_EQ(Slurp(fs::path(local.toStdString())), "caf\xc3\xa9");

    const QString typed = QString::fromUtf8("r\u00e9sum\u00e9 \u20ac.txt");
    AnswerFileDialog(local);
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        dlg.eFileName->setText(typed);
        dlg.bOK->click();
        return dlg.result();
    });
    Window->bPutClick();
    EXPECT_EQ(Slurp(Area / typed.toStdString()), "caf\xc3\xa9"); // "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac.txt" on disk
    EXPECT_TRUE(Items().contains(typed));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

// A typed name with no UTF-8 form is refused with a message, never sent altered.
TEST_F(FtpWindow, ANameThatCannotBeSentAsTypedIsRefused)
{
    Window->show();
    const fs::path local = Dir / "x.bas";
    std::ofstream(local) << "10 END\r\n";
    AnswerFileDialog(QString::fromStdString(local.string()));
    QString why;
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        dlg.eFileName->setText(QString("A") + QChar(0xD800) + "B.BAS"); // an unpaired surrogate
        dlg.bOK->click();
        why = dlg.lError->text();
        return dlg.result();
    });
    Window->bPutClick();
    EXPECT_EQ(why, NotUtf8NameText);
    EXPECT_EQ(std::distance(fs::directory_iterator(Area), fs::directory_iterator()), 5);
}

// An older server's 8-bit names are not UTF-8: they are shown as Latin-1, one character per
// byte, and what is done with them uses the bytes as listed.
TEST_F(FtpWindow, NamesThatAreNotUtf8AreShownAsLatin1AndKeepTheirBytes)
{
    Window->show();
    Window->close(); // the listing below is the file on disk, as after a failed listing
    const std::string head(48, ' ');
    std::ofstream("FTPDIR.tmp") << head << "r\xe9sum\xe9.txt\r\n"
                                << head << "\xff\xfe\x80 odd\r\n"
                                << head << "na\xc3\xafve.txt\r\n";
    Window->bRefreshClick();
    const QString latin1 = QString::fromUtf8("r\u00e9sum\u00e9.txt");
    EXPECT_EQ(Items(), QStringList({QString::fromUtf8("na\u00efve.txt"), latin1,
                                    QString::fromLatin1("\xff\xfe\x80 odd")}));
    Select(latin1);
    Window->bKillClick();
    EXPECT_EQ(Link.Typed, "kill \"r\xe9sum\xe9.txt\r");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

// A server of 8-bit names takes back a listed name in the bytes it listed it in: a send under
// that name, as proposed, typed or dropped, replaces the file. A name it did not list goes out
// as UTF-8 (this server, reading Latin-1, then makes a file of the two-letter form), and so
// does one listed both ways.
TEST_F(FtpWindow, ASendUnderAListedNameUsesTheListedBytes)
{
    const fs::path served = Dir / "served";
    fs::create_directories(served);
    const std::string listed = "r\xc3\xa9sum\xc3\xa9.txt";                    // UTF-8 on disk, Latin-1 on the wire
    const std::string twoLetter = "r\xc3\x83\xc2\xa9sum\xc3\x83\xc2\xa9.txt"; // listed as UTF-8 bytes
    FixtureServer server("ftp_latin1.py", {served.string()});
    ASSERT_FALSE(server.Port.empty());
    SetFtpPort(server.Port);
    Link.Host = "127.0.0.1";
    const fs::path local = Dir / listed;
    std::ofstream(local) << "new";
    const QString shown = QString::fromUtf8("r\u00e9sum\u00e9.txt");
    struct Case {
        const char* how;
        QString typed; // empty: the proposed name is kept
        bool drop;
        std::string also; // a second file in the folder, or empty
        std::string made; // the file the send writes
    } cases[] = {
        {"proposed", {}, false, {}, listed},
        {"typed", shown, false, {}, listed},
        {"dropped", {}, true, {}, listed},
        {"not listed", QString::fromUtf8("caf\u00e9.txt"), false, {}, "caf\xc3\x83\xc2\xa9.txt"},
        {"listed both ways", shown, false, twoLetter, twoLetter},
    };
    Window->show();
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(served))
            fs::remove(e.path());
        std::set<std::string> want{listed, c.made};
        for (const std::string& name : {listed, c.also})
            if (!name.empty()) {
                std::ofstream(served / name) << "old";
                want.insert(name);
            }
        Window->bRefreshClick();
        ASSERT_TRUE(Items().contains(shown)) << c.how << ": " << Items().join(" | ").toStdString();
        AnswerFileDialog(QString::fromStdString(local.string()));
        qorm::SetModalRunner([&](QDialog& d) {
            auto& dlg = static_cast<TfRemFile&>(d);
            if (!c.typed.isEmpty())
                dlg.eFileName->setText(c.typed);
            dlg.bOK->click();
            return dlg.result();
        });
        if (c.drop)
            Window->shFileDropDropFiles({QString::fromStdString(local.string())});
        else
            Window->bPutClick();
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(served))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, want) << c.how;
        EXPECT_EQ(Slurp(served / c.made), "new") << c.how;
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

TEST_F(FtpWindow, DroppedFilesAreQueuedThenEachSentAndListed)
{
    Window->show();
    const fs::path a = Dir / "A.BAS", b = Dir / "B.TXT";
    std::ofstream(a) << "a";
    std::ofstream(b) << "bb";
    QStringList asked;
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        asked << dlg.eFileName->text();
        dlg.bOK->click();
        return dlg.result();
    });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(a.string())),
                  QUrl::fromLocalFile(QString::fromStdString(b.string()))});
    QWidget* target = Window->lbFTP->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(asked.isEmpty()); // nothing done inside the drop
    for (int i = 0; i < 100 && asked.size() < 2; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(asked, QStringList({"A.BAS", "B.TXT"}));
    EXPECT_EQ(Slurp(Area / "A.BAS"), "a");
    EXPECT_EQ(Slurp(Area / "B.TXT"), "bb");
    EXPECT_TRUE(Items().contains("B.TXT"));
}

// Closing the window while dropped files are being sent ends there: the file being sent is
// aborted, the files after it are not offered, and no listing is asked for once it is closed.
TEST_F(FtpWindow, ClosingWhileDroppedFilesAreSentOffersNoFurtherFile)
{
    Window->show();
    const fs::path a = Dir / "A.BIN", b = Dir / "B.BIN", c = Dir / "C.BIN";
    for (const fs::path& p : {a, b, c})
        std::ofstream(p, std::ios::binary) << std::string(8 << 20, '\x55');
    QStringList asked, afterClose;
    bool closed = false;
    qorm::SetModalRunner([&](QDialog& d) {
        auto& dlg = static_cast<TfRemFile&>(d);
        asked << dlg.eFileName->text();
        dlg.bOK->click();
        return dlg.result();
    });
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) {
        if (closed && !m.isEmpty())
            afterClose << m;
        if (!closed && m.contains("STOR")) {
            closed = true;
            QTimer::singleShot(0, Window.get(), [&] { Window->close(); });
        }
    });
    Window->shFileDropDropFiles({QString::fromStdString(a.string()), QString::fromStdString(b.string()),
                                 QString::fromStdString(c.string())});
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Window->isVisible());
    EXPECT_EQ(asked.join(" | ").toStdString(), "A.BIN");
    EXPECT_TRUE(afterClose.filter("STOR").isEmpty() && afterClose.filter("LIST").isEmpty() &&
                afterClose.filter("NLST").isEmpty())
        << afterClose.join(" | ").toStdString();
    EXPECT_FALSE(fs::exists(Area / "B.BIN"));
    EXPECT_FALSE(fs::exists(Area / "C.BIN"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

TEST_F(FtpWindow, DeleteTypesTheKillLineAt50msIntervals)
{
    Window->show();
    QStringList statuses;
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) { statuses << m; });
    Select("SCALE A.CFG");
    Window->bKillClick();
    EXPECT_EQ(Link.Typed, "kill \"SCALE A.CFG\r");
    EXPECT_EQ(Link.StatusWhileTyping, "Sending: kill \"SCALE A.CFG\r");
    ASSERT_EQ(Link.Times.size(), Link.Typed.size());
    for (size_t i = 1; i < Link.Times.size(); ++i)
        EXPECT_GE(Link.Times[i] - Link.Times[i - 1], 49) << i;
    EXPECT_TRUE(statuses.contains("Ready"));
    // The list is read again afterwards (the stand-in deleted nothing, so all are there).
    EXPECT_EQ(Items(), SampleFiles);
    EXPECT_TRUE(Window->lbFTP->selectedItems().isEmpty());
}

TEST_F(FtpWindow, DeleteWithoutSelectionOrWithAnUnsafeNameTypesNothing)
{
    std::ofstream(Area / "Q\"UOTE.TXT") << "q";
    Window->show();
    Window->bKillClick(); // nothing selected
    EXPECT_EQ(Link.Typed, "");
    Select("Q\"UOTE.TXT");
    Window->bKillClick();
    EXPECT_EQ(Link.Typed, "");
    EXPECT_TRUE(Window->SBar->currentMessage().startsWith("Not deleted: ")) << Window->SBar->currentMessage().toStdString();
}

TEST_F(FtpWindow, DeleteWithoutTelnetSessionReportsAndKeepsTheSendingText)
{
    Window->show();
    Select("SETUP.TXT");
    Link.Fail = true;
    EXPECT_THROW(Window->bKillClick(), std::runtime_error);
    EXPECT_EQ(Window->SBar->currentMessage(), "Sending: kill \"SETUP.TXT\r");
    EXPECT_EQ(qorm::Screen::Cursor(), qorm::TCursor::crDefault);
}

// While a call runs (a slow fetch here), the window's other actions are unavailable, in view:
// their buttons are greyed, a click in the list does not bring Get or Delete back, and files
// dragged on the list are not taken. An action that comes anyway (a queued drop) is refused
// with a word in the status bar and nothing is sent, typed or listed. The fetch goes on
// undisturbed, and the actions come back when it has ended.
TEST_F(FtpWindow, WhileACallRunsTheOtherActionsAreUnavailableAndARefusalIsShown)
{
    const fs::path served = Dir / "served", gate = Dir / "gate";
    fs::create_directories(served);
    const std::string bytes(4 * 16384, '\x33');
    std::ofstream(served / "SLOW.BIN", std::ios::binary) << bytes;
    std::ofstream(served / "OTHER.TXT") << "other";
    FixtureServer server("ftp_slow.py", {served.string(), "16384", "20", gate.string()});
    ASSERT_FALSE(server.Port.empty());
    SetFtpPort(server.Port);
    Link.Host = "127.0.0.1";
    Window->show();
    ASSERT_EQ(Items(), QStringList({"OTHER.TXT", "SLOW.BIN"}));
    const fs::path toSend = Dir / "send.bas";
    std::ofstream(toSend) << "10 END\r\n";
    int fileDialogs = 0, modals = 0;
    qorm::SetFileDialogRunner([&](const qorm::TFileDialogRequest& r) {
        ++fileDialogs;
        const fs::path path = r.caption == "File to send" ? toSend : Dir / "slow.bin";
        return QStringList{QString::fromStdString(path.string())};
    });
    qorm::SetModalRunner([&](QDialog& d) {
        ++modals;
        if (auto* remFile = qobject_cast<TfRemFile*>(&d)) {
            remFile->bOK->click();
            return remFile->result();
        }
        return int(QMessageBox::Ok);
    });
    Select("SLOW.BIN");
    Window->ckBinary->setChecked(true);

    QToolButton* const actions[] = {Window->bGet, Window->bPut, Window->bKill, Window->bRefresh};
    struct Late {
        const char* name;
        std::function<void()> run;
    } const late[] = {
        {"Delete", [&] { Window->bKillClick(); }},
        {"Get", [&] { Window->bGetClick(); }},
        {"Put", [&] { Window->bPutClick(); }},
        {"drop", [&] { Window->shFileDropDropFiles({QString::fromStdString(toSend.string())}); }},
        {"Refresh", [&] { Window->bRefreshClick(); }},
    };
    bool checked = false;
    PaintWatch watch(Window->lProgress, [&] {
        if (checked || Window->lProgress->text() != "16384 bytes transferred")
            return;
        checked = true;
        QTimer::singleShot(0, Window.get(), [&] {
            for (QToolButton* b : actions)
                EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
            Select("OTHER.TXT");
            EXPECT_FALSE(Window->bGet->isEnabled());
            EXPECT_FALSE(Window->bKill->isEnabled());
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(toSend.string()))});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Window->lbFTP->viewport(), &enter);
            EXPECT_FALSE(enter.isAccepted());
            for (const Late& action : late) {
                Window->SBar->showMessage("(the fetch's own text)");
                action.run();
                EXPECT_EQ(Window->SBar->currentMessage().toStdString(), BusyRefusalText) << action.name;
            }
            std::ofstream{gate};
        });
    });
    Window->bGetClick();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(Slurp(Dir / "slow.bin") == bytes);
    EXPECT_EQ(fileDialogs, 1); // the fetch's own; no refused action asked for a file or a name
    EXPECT_EQ(modals, 0);
    EXPECT_EQ(Link.Typed, "");
    EXPECT_FALSE(fs::exists(served / "send.bas"));
    EXPECT_EQ(Items(), QStringList({"OTHER.TXT", "SLOW.BIN"}));
    for (QToolButton* b : actions)
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("; ").toStdString();
}

// The file fetched is the one the save dialog was asked for, also when the selection moves
// while the window waits for the server's answer to TYPE.
TEST_F(FtpWindow, TheFetchIsOfTheChosenFileWhenTheSelectionMovesMeanwhile)
{
    Window->show();
    Select("SETUP.TXT");
    Window->ckBinary->setChecked(true);
    AnswerFileDialog(QString::fromStdString((Dir / "setup.txt").string()));
    QObject::connect(Window->SBar, &QStatusBar::messageChanged, [&](const QString& m) {
        if (m.startsWith("> TYPE"))
            Select("TICKETS.DAT");
    });
    Window->bGetClick();
    EXPECT_EQ(Slurp(Dir / "setup.txt"), Slurp(Area / "SETUP.TXT"));
}

TEST_F(FtpWindow, ShowAgainAfterAFetchListsTheWholeFolder)
{
    Window->show();
    Select("EVENTS.LOG");
    AnswerFileDialog(QString::fromStdString((Dir / "e.log").string()));
    Window->bGetClick();
    Window->close();
    Window->show();
    EXPECT_EQ(Items(), SampleFiles);
}

} // namespace
