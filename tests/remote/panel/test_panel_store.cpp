// The main window and the configuration store on a first use: no store, a store it cannot read,
// a store missing values, odd intervals and addresses. Nothing stored may be lost.
#include "tests/remote/panel/PanelFixture.h"

#include "resources/registry/StoreDefaults.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <fstream>
#include <sstream>

using namespace qorm;
using namespace qorm::test;

namespace {

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RootExport(const std::string& store)
{
    return TRegistry::ExportText(kRoot, store).value_or("(no key)");
}

} // namespace

class PanelStore : public PanelFixture {
protected:
    // Answers every modal dialog: records message boxes, rejects the others (the settings).
    void RecordDialogs()
    {
        SetModalRunner([this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d))
                notes.push_back(box->text().toStdString());
            else
                ++otherDialogs;
            return int(QDialog::Rejected);
        });
    }
    // One run of the program: start-up, then exit.
    void Run()
    {
        CreateForms();
        RecordDialogs();
        Guard([] { fMain->FormShow(); });
        fMain->close();
        DestroyForms();
    }
    std::vector<std::string> notes;
    int otherDialogs = 0;
};

TEST_F(PanelStore, AFailedStartUpLoadLeavesTheStoredValuesAlone)
{
    // A load that stops at a missing value: what it never read, or read but never applied,
    // comes back from the exit as it was stored; the place the user moved the window to is kept.
    for (const char* missing : {"Benchmark", "CurrentQorNumber", "KeypadEnabled"}) {
        SCOPED_TRACE(missing);
        QFile::remove(QString::fromStdString(storePath));
        Seed("Alpha,Beta", "127.000.000.002,127.000.000.003", 2);
        WriteRoot("LeftPosition", 33);
        ASSERT_NO_FATAL_FAILURE(DeleteValue(kRoot, missing));
        const std::string before = RootExport(storePath);
        errors.clear();
        CreateForms();
        RecordDialogs();
        fMain->show();
        Guard([] { fMain->FormShow(); });
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("Failed to get data for '") + missing + "'");
        EXPECT_EQ(fMain->lDisplay->text(), "Wait for connect");
        fMain->move(fMain->pos() + QPoint(5, 6));
        const QPoint moved = fMain->pos();
        fMain->close();
        DestroyForms();
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(kRoot, false));
        EXPECT_EQ(reg.ReadInteger("LeftPosition"), moved.x());
        EXPECT_EQ(reg.ReadInteger("TopPosition"), moved.y());
        // Everything else as it was.
        reg.WriteInteger("LeftPosition", 33);
        reg.WriteInteger("TopPosition", 10);
        EXPECT_EQ(RootExport(storePath), before);
        EXPECT_TRUE(notes.empty()) << "an existing key is never seeded over";
    }
}

TEST_F(PanelStore, AfterAGoodLoadTheExitSavesTheSelectionAndThePlace)
{
    Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
    WriteRoot("Benchmark", 1);
    CreateForms();
    fMain->show();
    fMain->FormShow();
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    fMain->udQorNum->SetPosition(2);
    fMain->move(40, 50);
    log.clear();
    fMain->miExitClick();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "play-sync Close.wav");
    EXPECT_EQ(log[1], "close");
    TRegistry reg(storePath);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kRoot));
    EXPECT_EQ(reg.ReadInteger("CurrentQorNumber"), 2);
    EXPECT_EQ(reg.ReadInteger("LeftPosition"), 40);
    EXPECT_EQ(reg.ReadInteger("TopPosition"), 50);
    EXPECT_EQ(reg.ReadString("QorIPList"), "127.000.000.002,127.000.000.003");
    EXPECT_EQ(reg.ReadString("QorNameList"), "Alpha,Beta");
    EXPECT_TRUE(reg.ReadBool("Benchmark")) << "never written by the exit";
    EXPECT_TRUE(errors.empty());
}

TEST_F(PanelStore, WithoutAStoreTheFirstStartSeedsTheInitialContentAndTheSecondStartLoads)
{
    ASSERT_FALSE(QFile::exists(QString::fromStdString(storePath)));
    Run();
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(storePath), std::string::npos) << notes[0];
    EXPECT_EQ(otherDialogs, 1) << "the empty list opens the settings";

    // The store holds exactly the initial content (the exit wrote back what it loaded).
    const std::string reference = dir.filePath("reference.reg").toStdString();
    const std::string defaults = dir.filePath("defaults.reg").toStdString();
    std::ofstream(defaults, std::ios::binary) << RemoteStoreDefaults();
    TRegistry::ImportFile(defaults, reference);
    EXPECT_EQ(RootExport(storePath), RootExport(reference));
    // One source: the embedded text is the file beside the program.
    EXPECT_EQ(std::string(RemoteStoreDefaults()), FileText(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg"));

    // The second start loads without a message and says nothing more.
    notes.clear();
    otherDialogs = 0;
    CreateForms();
    RecordDialogs();
    Guard([] { fMain->FormShow(); });
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(fMain->lDisplay->text(), "No list");
    EXPECT_EQ(fMain->Update->interval(), 100);
}

TEST_F(PanelStore, AStoreThatCannotBeReadIsReportedAndNeverWritten)
{
    const struct {
        const char* what;
        bool folder;
        const char* text;
        const char* reason;
    } cases[] = {
        {"a folder in its place", true, "", "Is a directory"},
        {"not a store", false, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Qorm\\Qorm Remote\n\"A\"=dword:1\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().rmdir(QString::fromStdString(storePath));
        QFile::remove(QString::fromStdString(storePath));
        if (c.folder)
            ASSERT_TRUE(QDir().mkdir(QString::fromStdString(storePath)));
        else
            std::ofstream(storePath, std::ios::binary) << c.text;
        errors.clear();
        notes.clear();
        otherDialogs = 0;
        CreateForms();
        RecordDialogs();
        fMain->show();
        Guard([] { fMain->FormShow(); });
        fMain->move(60, 70); // a change the exit would otherwise store
        fMain->close();
        DestroyForms();
        ASSERT_EQ(errors.size(), 1u) << "one report, at start, none at exit";
        EXPECT_NE(errors[0].find(storePath), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        EXPECT_TRUE(notes.empty()) << "not taken for a missing store";
        EXPECT_EQ(otherDialogs, 0) << "not taken for an empty list";
        if (c.folder)
            EXPECT_TRUE(QFileInfo(QString::fromStdString(storePath)).isDir());
        else
            EXPECT_EQ(FileText(storePath), c.text);
    }
}

TEST_F(PanelStore, APollIntervalBelowTheStoredMinimumIsRaisedToIt)
{
    const struct {
        int refresh;
        int minimum; // 0: the store has none
        int interval;
    } cases[] = {{0, 100, 100}, {-20, 250, 250}, {50, 100, 100}, {300, 100, 300}, {0, 0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.refresh) + " " + std::to_string(c.minimum));
        QFile::remove(QString::fromStdString(storePath));
        Seed("A,B", "127.000.000.002,127.000.000.003");
        for (int n : {1, 2}) {
            TRegistry reg(storePath);
            ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + "\\Qor" + std::to_string(n), false));
            reg.WriteInteger("RefreshInterval", c.refresh);
        }
        if (c.minimum)
            WriteRoot("MinimumRefreshInterval", c.minimum);
        CreateForms();
        fMain->FormShow();
        EXPECT_EQ(fMain->Update->interval(), c.interval);
        EXPECT_TRUE(fMain->Update->isActive()) << "connected means polling";
        fMain->udQorNum->SetPosition(2); // the switch loads the interval too
        EXPECT_EQ(fMain->Update->interval(), c.interval);
        EXPECT_TRUE(fMain->Update->isActive());
        DestroyForms();
    }
}

TEST_F(PanelStore, AFailedConnectNamesTheEntryWithABadAddress)
{
    const struct {
        const char* what;
        std::string names, ips;
        int16_t result;
        const char* named; // part of the message, "" for none
    } cases[] = {
        {"third entry", "Alpha,Beta,Gamma", "127.000.000.002,127.000.000.003,127.000.000.300", -3,
         "terminal 3 of the list, \"Gamma\", has the address \"127.000.000.300\""},
        {"first entry, three parts", "Dock,Yard", "10.1.2,127.000.000.003", -3,
         "terminal 1 of the list, \"Dock\", has the address \"10.1.2\""},
        {"good addresses, no terminal answered", "Alpha", "127.000.000.002", -4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seed(c.names, c.ips);
        CreateForms();
        access.registerResult = c.result;
        errors.clear();
        fMain->FormShow();
        EXPECT_EQ(fMain->lDisplay->text(), "Connect failed");
        if (*c.named) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }
        DestroyForms();
    }
}

// A store too full to take the initial content: the message names the store, the file that would
// grow, and the store stays as it was.
TEST_F(PanelStore, AStoreTooFullForTheInitialContentIsNamedAndLeftAsItWas)
{
    // Another program's key, with a value that leaves less room than the initial content needs.
    const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"Filler\"=\"";
    const std::string tail = "\"\n\n";
    const std::string text = head + std::string(kMaxStoreSize - head.size() - tail.size() - 1000, 'f') + tail;
    std::ofstream(storePath, std::ios::binary) << text;
    Run();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], storePath + ": importing the initial settings would make it larger than 64 MiB (67108864 bytes), the most a store may hold");
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(FileText(storePath) == text) << "the store changed";
}
