// A real Telnet host: busybox telnetd on a free loopback port with a shell as its login
// program. The received bytes also run through the VT100 emulator, as in the program.
#include "tests/term/session/RealHostKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qorm;
using namespace qorm::session::test;

namespace {

class BusyboxTelnet : public TRealHostTest {
protected:
    void SetUp() override
    {
        qorm::test::RequireRealHosts({Busybox, Shell});
        if (IsSkipped() || HasFatalFailure())
            return;
        uint16_t port;
        {
            qorm::test::TPeerListener probe; // a port that was free a moment ago
            port = probe.Port();
        }
        Port = port;
        ServeUnprivileged();
        Server.start(QString::fromStdString(Busybox.path), {"telnetd", "-F", "-p", QString::number(port), "-b",
                                                            "127.0.0.1", "-l", QString::fromStdString(Shell.path)});
        ASSERT_TRUE(Server.waitForStarted(5000));
        // Ready once it accepts (that probe session ends at once).
        ASSERT_TRUE(RunUntil([&] {
            const int fd = qorm::test::ConnectTo(port);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        }));
    }

    void Connect() { TRealHostTest::Connect("127.0.0.1:" + std::to_string(Port)); }

    const qorm::test::TRealHost Busybox = qorm::test::BusyboxTelnetd();
    const qorm::test::TRealHost Shell = qorm::test::Shell(); // the login program
    uint16_t Port = 0;
};

TEST_F(BusyboxTelnet, ShellSeesTheWindowSizeAndEchoesOnce)
{
    Connect();
    EXPECT_EQ(Status, std::vector<TIpStatusType>{stConnect});
    // The host echoes (it offered WILL ECHO and we agreed), so the window must not.
    ASSERT_FALSE(Term->EchoChanges.empty());
    EXPECT_TRUE(Term->EchoChanges.back());

    CheckWindowSize();
    if (HasFatalFailure())
        return;

    Type("echo qorm-$((6*7))\r");
    ASSERT_TRUE(WaitFor("qorm-42")) << Trace();
    EXPECT_EQ(Count("echo qorm-$((6*7))"), 1u) << Trace();
    EXPECT_EQ(Count("stty size"), 2u);

    Client.CloseSocket();
    EXPECT_EQ(Status.back(), stDisconnect);
    EXPECT_FALSE(Term->EchoChanges.back());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(BusyboxTelnet, HostEndingTheSessionDisconnects)
{
    Connect();
    ExitFromTheShell();
}

} // namespace
