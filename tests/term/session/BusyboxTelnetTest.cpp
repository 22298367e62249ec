// A real Telnet host: busybox telnetd on a free loopback port with a shell as its login
// program. The received bytes also run through the VT100 emulator, as in the program.
#include "tests/term/session/SessionTestKit.h"

#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qorm;
using namespace qorm::session::test;

namespace {

constexpr const char* Busybox = "/bin/busybox";

class BusyboxTelnet : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(Busybox, X_OK) != 0)
            GTEST_SKIP() << "busybox is not installed (package busybox-static): no real Telnet host";
        uint16_t port;
        {
            qorm::test::TPeerListener probe; // a port that was free a moment ago
            port = probe.Port();
        }
        Port = port;
        Daemon.start(Busybox, {"telnetd", "-F", "-p", QString::number(port), "-b", "127.0.0.1",
                               "-l", "/bin/sh"});
        ASSERT_TRUE(Daemon.waitForStarted(5000));
        // Ready once it accepts (that probe session ends at once).
        ASSERT_TRUE(RunUntil([&] {
            const int fd = qorm::test::ConnectTo(port);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        }));

        Emu.teSetTerminal(&Screen);
        Term = std::make_unique<TFakeTerminal>(Client);
        Term->TermType = Emu.TelnetTermType;
        Term->OnData = [this](std::string_view bytes) { EmuPush(Screen.Current(), bytes); };
        Client.OnStatus = [this](TIpClient&, TIpSocketHandle, TIpStatusType e, const TIpConnRec&,
                                 const TIpSockStatRec&) { Status.push_back(e); };
        Client.OnError = [this](TIpClient&, TIpSocketHandle, int, const std::string& text) {
            Errors.push_back(text);
        };
    }

    void TearDown() override
    {
        Term.reset();
        if (Daemon.state() != QProcess::NotRunning) {
            Daemon.kill();
            Daemon.waitForFinished(5000);
        }
    }

    void Connect()
    {
        Client.ConnectSocket("127.0.0.1:" + std::to_string(Port));
        ASSERT_TRUE(RunUntil([&] { return Term->Socket != IpNoSocket; }));
        ASSERT_TRUE(RunUntil([&] { return ScreenHas("# "); })) << Term->Data;
    }

    // Keys one at a time, as the window sends them; a half-duplex window echoes them itself
    // unless the host does.
    void Type(const std::string& keys)
    {
        // After the prompt, so that the tty's echo and the shell's output do not interleave.
        ASSERT_TRUE(RunUntil([&] { return Term->Data.ends_with("# "); })) << Term->Data;
        for (char c : keys) {
            Client.PutBlock(&c, 1);
            const bool hostEchoes = !Term->EchoChanges.empty() && Term->EchoChanges.back();
            if (!hostEchoes) {
                Term->Data += c;
                EmuPush(Screen.Current(), std::string_view(&c, 1));
            }
        }
    }

    bool ScreenHas(const std::string& text)
    {
        const TIpTerminalBuffer& b = *Screen.Current().teGetBuffer();
        for (int32_t row = 0; row < b.RowCount(); ++row)
            if (EmuRowText(b, row).find(text) != std::string::npos)
                return true;
        return false;
    }

    size_t Count(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = Term->Data.find(text); at != std::string::npos;
             at = Term->Data.find(text, at + 1))
            ++n;
        return n;
    }

    uint16_t Port = 0;
    QProcess Daemon;
    TIpClient Client;
    EmuTestHost Screen;
    TIpVT100Emulator Emu;
    std::unique_ptr<TFakeTerminal> Term;
    std::vector<TIpStatusType> Status;
    std::vector<std::string> Errors;
};

TEST_F(BusyboxTelnet, ShellSeesTheWindowSizeAndEchoesOnce)
{
    Connect();
    EXPECT_EQ(Status, std::vector<TIpStatusType>{stConnect});
    // The host echoes (it offered WILL ECHO and we agreed), so the window must not.
    ASSERT_FALSE(Term->EchoChanges.empty());
    EXPECT_TRUE(Term->EchoChanges.back());

    Type("stty size\r");
    ASSERT_TRUE(RunUntil([&] { return Term->Data.find("24 80\r\n") != std::string::npos; }))
        << Term->Data;
    EXPECT_TRUE(ScreenHas("24 80"));

    Term->Resize(132, 24);
    Type("stty size\r");
    ASSERT_TRUE(RunUntil([&] { return Term->Data.find("24 132\r\n") != std::string::npos; }))
        << Term->Data;

    Type("echo qorm-$((6*7))\r");
    ASSERT_TRUE(RunUntil([&] { return Term->Data.find("qorm-42") != std::string::npos; }));
    EXPECT_EQ(Count("echo qorm-$((6*7))"), 1u) << Term->Data;
    EXPECT_EQ(Count("stty size"), 2u);

    Client.CloseSocket();
    EXPECT_EQ(Status.back(), stDisconnect);
    EXPECT_FALSE(Term->EchoChanges.back());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(BusyboxTelnet, HostEndingTheSessionDisconnects)
{
    Connect();
    Type("exit\r");
    ASSERT_TRUE(RunUntil([&] { return Status.size() == 2; }));
    EXPECT_EQ(Status.back(), stDisconnect);
    EXPECT_FALSE(Client.Connected());
    ASSERT_TRUE(RunUntil([&] { return Term->Socket == IpNoSocket; }));
    EXPECT_TRUE(Errors.empty());
}

} // namespace
