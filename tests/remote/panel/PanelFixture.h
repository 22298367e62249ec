// A main window with its six companions on a private configuration store, the library replaced
// by a fake that scripts replies and logs every call, and sounds and the shell recorded.
#pragma once

#include "remote/panel/Forms.h"
#include "remote/panel/TerminalAccess.h"
#include "remote/panel/TfAbout.h"
#include "remote/panel/TfMain.h"
#include "remote/settings/TfSettings.h"
#include "remote/settings/TfSubnet.h"
#include "remote/trend/TfChartSettings.h"
#include "remote/trend/TfTrend.h"
#include "remote/vprint/TfVPrint.h"

#include "platform/core/Application.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Hints.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinStore.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/sound/Sound.h"
#include "tests/support/RegSeed.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qorm::test {

// Stands in for the terminal-access library. Reads are answered from `fields`, keyed by path. Each
// call appends one line to `log` when a log is set. `onClose` lets a test react to the close.
class FakeAccess final : public ITerminalAccess {
public:
    // One scripted answer. A nonzero `result` is returned as the error and leaves the buffer
    // untouched; on zero, `bytes` are copied out.
    struct Reply {
        int16_t result = 0;
        std::string bytes;
    };
    // Returned as is by RegisterProcess, so setting it nonzero makes registration fail.
    int16_t registerResult = 0;
    // Keyed by the full path, e.g. "/j1/bd001". A path with no entry reads as result -6 with no
    // bytes.
    std::map<std::string, Reply> fields;
    // Not owned, and null means no recording. The fixture points it, and the sound and shell
    // fakes, at one vector, so library calls, sounds and shell actions can be checked in a single
    // order.
    std::vector<std::string>* log = nullptr;
    // Counts every Read, including those for unscripted paths and those that fail.
    int reads = 0;
    std::function<void()> onClose;

    void Log(const std::string& s)
    {
        if (log)
            log->push_back(s);
    }
    int16_t RegisterProcess(int mode, const char* ipList, int count) override
    {
        Log("register " + std::to_string(mode) + " " + ipList + " " + std::to_string(count));
        return registerResult;
    }
    int16_t Read(const char* path, int maxLength, char* buffer, int16_t* result) override
    {
        ++reads;
        Log(std::string("read ") + path);
        auto it = fields.find(path);
        // The reply is copied, so `fields` stays as scripted, and an unscripted path never adds an
        // entry.
        const Reply reply = it == fields.end() ? Reply{-6, {}} : it->second;
        // The result pointer is optional; the same code is also the return value.
        if (result)
            *result = reply.result;
        if (reply.result != 0)
            return reply.result;
        // A length of 2 is taken as a binary field: at most two bytes are copied and no terminator
        // is written. Any other length is text: up to maxLength bytes, then a zero. For example, "
        // 100 " with maxLength 20 fills [0..4] and writes '\0' at [5].
        if (maxLength == 2) {
            std::memcpy(buffer, reply.bytes.data(), std::min<size_t>(2, reply.bytes.size()));
        } else {
            const size_t n = std::min<size_t>(reply.bytes.size(), size_t(maxLength));
            std::memcpy(buffer, reply.bytes.data(), n);
            buffer[n] = '\0';
        }
        return 0;
    }
    int16_t SendKeystroke(int terminal, int mode, int key) override
    {
        Log("key " + std::to_string(terminal) + " " + std::to_string(mode) + " " + std::to_string(key));
        return 0;
    }
    int16_t CloseProcess() override
    {
        Log("close");
        // The close is logged before `onClose` runs, so anything the callback logs comes after
        // "close".
        if (onClose)
            onClose();
        return 0;
    }
};

// Records what would be played, in the same log as the library calls.
class FakeSound final : public ISound {
public:
    std::vector<std::string>* log = nullptr;
    // Unlike FakeAccess, `log` is used without a check here, so it must be set before the first
    // sound.
    void PlayAsync(const QString& f) override { log->push_back("play " + f.toStdString()); }
    void PlaySync(const QString& f) override { log->push_back("play-sync " + f.toStdString()); }
};

// Records programs started and pages opened.
class FakeShell final : public IShell {
public:
    std::vector<std::string>* log = nullptr;
    bool StartProgram(const QString& p, const QStringList& args, const QString& dir) override
    {
        // Only whether arguments were given is logged, as " ARGS", never their values, e.g. "start
        // P ARGS in D".
        log->push_back("start " + p.toStdString() + (args.isEmpty() ? "" : " ARGS") + " in " + dir.toStdString());
        // Every start and every page reports success.
        return true;
    }
    bool OpenUrl(const QUrl& url) override
    {
        log->push_back("open " + url.toString().toStdString());
        return true;
    }
};

// What the face shows as live: the lit annunciators and small digits by name, then the
// input and output LEDs ("g" green, "r" red, "." dark, "?" anything else), e.g.
// "lG lkg lW1 l1 |g.g. ..r.".
inline std::string LiveFace()
{
    std::string s;
    // An annunciator counts as lit when its font colour differs from the main window's gray. Names
    // follow the table's order, each followed by a space.
    for (int i = 0; i < panel::AnnunciatorCount; ++i)
        if (fMain->Annunciators[i]->FontColor() != fMain->GrayText())
            s += std::string(panel::Annunciators[i].Name) + " ";
    const std::pair<const char*, TSkinLabel*> digits[] = {{"l1", fMain->l1}, {"l2", fMain->l2}, {"l3", fMain->l3}};
    for (const auto& [name, digit] : digits)
        if (digit->FontColor() != fMain->GrayText())
            s += std::string(name) + " ";
    // A LED gets the lit character only when pen and brush both equal the lit colour, and '.' when
    // both are black. A mixed pen and brush, or any other colour, gives '?'.
    auto leds = [](const std::array<TShape*, 4>& group, const QColor& lit, char litChar) {
        std::string out;
        for (const TShape* led : group) {
            char c = '?';
            if (led->PenColor() == led->BrushColor() && led->PenColor() == lit)
                c = litChar;
            else if (led->PenColor() == led->BrushColor() && led->PenColor() == QColor(Qt::black))
                c = '.';
            out += c;
        }
        return out;
    };
    // Inputs light green (0,128,0) and outputs red (255,0,0). The two groups of four follow the
    // "|", separated by a space.
    return s + "|" + leds(fMain->InputLeds, QColor(0, 128, 0), 'g') + " " + leds(fMain->OutputLeds, QColor(255, 0, 0), 'r');
}

// The root key of the store. Terminal n's values live under this key plus "\\Qor" and n.
inline const char* kRoot = "SOFTWARE\\Qorm\\Qorm Remote";

// Each test gets a fresh temporary store and the three fakes sharing one log. TearDown destroys
// the forms first and only then puts back the previous error sink, sound and shell. Anything the
// forms do while being destroyed still lands in this test's fakes.
class PanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the temporary folder cannot be made, the test stops before the environment or any
        // global hook is touched.
        ASSERT_TRUE(dir.isValid());
        storePath = dir.filePath("registry.reg").toStdString();
        // Points QORM_REGISTRY at the private store file; TearDown unsets it again.
        qputenv("QORM_REGISTRY", QByteArray::fromStdString(storePath));
        errors.clear();
        // Every reported error goes to `errors`, which the tests expect to stay empty. The
        // previous sink is kept for TearDown.
        previousSink = SetErrorSink([this](const QString& m) { errors.push_back(m.toStdString()); });
        access.log = &log;
        sound.log = &log;
        previousSound = SetSound(&sound);
        shell.log = &log;
        previousShell = SetShell(&shell);
        // Falls back to the build tree's skin folder when the default folder yields no skins.
        skins.LoadFolder(TSkinStore::DefaultFolder());
        if (skins.Count() == 0)
            skins.LoadFolder(QStringLiteral(QORM_BIN_DIR "/skin"));
    }
    void TearDown() override
    {
        DestroyForms();
        // Removes the runner that CreateForms installed.
        SetModalRunner({});
        SetErrorSink(previousSink);
        SetSound(previousSound);
        SetShell(previousShell);
        qunsetenv("QORM_REGISTRY");
    }

    // The seven forms in the program's order.
    void CreateForms(ITerminalAccess* library = nullptr)
    {
        // Without a library the fixture's fake is used. With one, for example the real library of
        // the simulator fixture, the fake sees no calls.
        qorm::CreateForms(library ? *library : access, skins);
        // Every modal dialog is answered Rejected at once, so no test blocks on a dialog.
        SetModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    }
    void DestroyForms() { qorm::DestroyForms(); }

    // The initial content of the store with the given terminal list (one import: one write).
    void Seed(const std::string& names, const std::string& ips, int current = 1, bool keypad = true)
    {
        // Keys Qor1 to Qor6 are written whatever the lists hold. Each gets the same labels,
        // refresh 100, LPrintPort 1749 and an empty HeartbeatMessage.
        std::string text = RootSeed(names, ips, current, keypad);
        for (int n = 1; n <= 6; ++n) {
            text += "\n[HKEY_LOCAL_MACHINE\\" + std::string(kRoot) + "\\Qor" + std::to_string(n) + "]\n";
            text += "\"InputLabels\"=\"In 1,In 2,In 3,In 4\"\n\"OutputLabels\"=\"Out 1,Out 2,Out 3,Out 4\"\n";
            text += "\"RefreshInterval\"=" + RegDword(100) + "\n\"LPrintPort\"=" + RegDword(1749) + "\n\"HeartbeatMessage\"=\"\"\n";
        }
        // The whole text goes through one .reg file in the temporary folder, so the store sees a
        // single import.
        ImportRegText(text, dir.filePath("seed.reg").toStdString(), storePath);
    }
    // The .reg text of the root values: the terminal list, the selected terminal, the keypad.
    static std::string RootSeed(const std::string& names, const std::string& ips, int current, bool keypad)
    {
        // `keypad` goes through RegDword as an int, so true is stored as 1.
        std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kRoot) + "]\n";
        text += "\"Benchmark\"=" + RegDword(0) + "\n\"QorIPList\"=\"" + ips + "\"\n\"QorNameList\"=\"" + names + "\"\n";
        text += "\"CurrentQorNumber\"=" + RegDword(current) + "\n\"ShowHints\"=" + RegDword(1) + "\n";
        text += "\"KeypadEnabled\"=" + RegDword(keypad) + "\n\"LeftPosition\"=" + RegDword(10) + "\n";
        text += "\"TopPosition\"=" + RegDword(10) + "\n";
        return text;
    }
    void WriteRoot(const std::string& name, int value)
    {
        TRegistry reg(storePath);
        // A failed ASSERT in a helper only returns from the helper. Callers that must stop should
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(reg.OpenKey(kRoot, false));
        reg.WriteInteger(name, value);
        reg.CloseKey();
    }
    void WriteString(const std::string& key, const std::string& name, const std::string& value)
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
        reg.CloseKey();
    }
    // Takes a value out of the store, as a damaged or hand-edited store would lack it.
    void DeleteValue(const std::string& key, const std::string& name)
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(key, false));
        // The failure message names the key and value, e.g. the root key followed by
        // "\\Qor1\\LPrintPort".
        ASSERT_TRUE(reg.DeleteValue(name)) << key << "\\" << name;
    }

    // Identification fields of terminal n.
    void Identify(int n, const std::string& id, const std::string& swid, const std::string& calibrated = " 2024-01-02 ",
                  const std::string& partNumber = "")
    {
        // For example, n = 2 scripts "/j2/cs118", "/j2/cs130", "/j2/qor11" and "/j2/bd005". An
        // empty part number becomes "PN-2".
        const std::string j = "/j" + std::to_string(n);
        access.fields[j + "/cs118"] = {0, id};
        access.fields[j + "/cs130"] = {0, calibrated};
        access.fields[j + "/qor11"] = {0, swid};
        access.fields[j + "/bd005"] = {0, partNumber.empty() ? "PN-" + std::to_string(n) : partNumber};
    }
    // A display field of 51 characters: weight, lower display, flags (22 as "0"/"1").
    static std::string Display(const std::string& weight, const std::string& lower, const std::string& flags22)
    {
        // The weight is right-aligned in 8 and the lower display left-aligned in 16; longer input
        // keeps its first 8 or 16 characters. Then come 7 flags, a "0", 15 flags and "0000":
        // 8+16+7+1+15+4 = 51. `flags22` needs at least 7 characters, or substr(7, 15) throws
        // std::out_of_range.
        std::string w = std::string(8 - std::min<size_t>(8, weight.size()), ' ') + weight;
        std::string l = lower + std::string(16 - std::min<size_t>(16, lower.size()), ' ');
        return w.substr(0, 8) + l.substr(0, 16) + flags22.substr(0, 7) + "0" + flags22.substr(7, 15) + "0000";
    }
    // The inputs and outputs default to two zero bytes each.
    void Poll(int n, const std::string& display, const std::string& in = std::string("\0\0", 2),
              const std::string& out = std::string("\0\0", 2))
    {
        const std::string j = "/j" + std::to_string(n);
        access.fields[j + "/bd001"] = {0, display};
        for (int i = 1; i <= 4; ++i)
            access.fields[j + "/wt" + std::to_string(i) + "02"] = {0, " " + std::to_string(i * 100) + " "};
        access.fields[j + "/bd030"] = {0, in};
        access.fields[j + "/bd031"] = {0, out};
    }
    // Counts exact matches only, e.g. Count("close").
    int Count(const std::string& entry) const { return int(std::count(log.begin(), log.end(), entry)); }

    // Declared first, so it is destroyed last, taking the store file with it.
    QTemporaryDir dir;
    std::string storePath;
    TSkinStore skins;
    FakeAccess access;
    std::vector<std::string> log;
    std::vector<std::string> errors;
    // The hooks in place before SetUp, put back in TearDown.
    ErrorSink previousSink;
    FakeSound sound;
    ISound* previousSound = nullptr;
    FakeShell shell;
    IShell* previousShell = nullptr;
};

} // namespace qorm::test
