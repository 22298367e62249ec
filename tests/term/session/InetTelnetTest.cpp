// A real Telnet host that negotiates the terminal type and the window size: telnetd from
// inetutils, started for one accepted connection the way a super-server starts it (the
// connection on its standard input and output), with a shell as its login program.
#include "tests/term/session/RealHostKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qorm;
using namespace qorm::session::test;

namespace {

class InetTelnet : public TRealHostTest {
protected:
    void SetUp() override
    {
        qorm::test::RequireRealHosts({Telnetd, Shell});
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Dir.isValid());
        // The login program: an interactive shell with a prompt of its own, never a login.
        Login = Dir.filePath("login.sh");
        QFile script(Login);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nunset ENV\nPS1='qorm-tt$ '\nexport PS1\nexec /bin/sh -i\n");
        script.close();
        const auto readExec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(Login, readExec));
        ASSERT_TRUE(QFile::setPermissions(Dir.path(), readExec));
        Prompt = "qorm-tt$ ";
    }

    void Connect()
    {
        TRealHostTest::Connect(Host.Url(), [this] { Serve(); });
    }

    // Takes the client's connection and hands it to a telnetd of its own.
    void Serve()
    {
        ASSERT_TRUE(Host.Accept()) << "the client never connected";
        Server.setProgram(QString::fromStdString(Telnetd.path));
        Server.setArguments({"--exec-login=" + Login});
        Server.setStandardInputFile(QProcess::nullDevice());
        Server.setStandardOutputFile(QProcess::nullDevice());
        ServeUnprivileged(Host.Fd());
        Server.start();
        ASSERT_TRUE(Server.waitForStarted(5000)) << Server.errorString().toStdString();
        Host.Close(); // the server holds the connection now
    }

    // The server has ended (it saw the connection close); its diagnostics otherwise.
    bool ServerEnds()
    {
        if (!RunUntil([&] { return Server.state() == QProcess::NotRunning; }))
            return false;
        return Server.exitStatus() == QProcess::NormalExit;
    }

    const qorm::test::TRealHost Telnetd = qorm::test::InetTelnetd();
    const qorm::test::TRealHost Shell = qorm::test::Shell(); // what the login program runs
    TScriptHost Host;
    QTemporaryDir Dir;
    QString Login;
};

TEST_F(InetTelnet, ShellSeesTheTerminalTypeAndTheWindowSize)
{
    Connect();
    EXPECT_EQ(Status, std::vector<TIpStatusType>{stConnect});
    // Asked for them, we agreed to send the type and the size and sent them.
    for (const std::string& reply : {Bytes({255, 251, 24}), Bytes({255, 251, 31}),
                                     Bytes({255, 250, 24, 0}) + "vt100" + Bytes({255, 240}),
                                     Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240})})
        EXPECT_NE(Sys->sent.find(reply), std::string::npos) << TelnetText(reply) << Trace();
    // The host echoes (it offered WILL ECHO and we agreed), so the window must not.
    ASSERT_FALSE(Term->EchoChanges.empty()) << Trace();
    EXPECT_TRUE(Term->EchoChanges.back());

    Type("echo T=$TERM\r");
    ASSERT_TRUE(WaitFor("T=vt100\r\n")) << Trace();
    EXPECT_TRUE(ScreenHas("T=vt100"));

    CheckWindowSize();
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(RunUntil([&] { return Term->Data.ends_with(Prompt); })) << Trace();
    EXPECT_EQ(Count("echo T=$TERM"), 1u) << Trace();
    EXPECT_EQ(Count("stty size"), 2u) << Trace();

    Client.CloseSocket();
    EXPECT_EQ(Status.back(), stDisconnect);
    EXPECT_FALSE(Term->EchoChanges.back());
    EXPECT_TRUE(ServerEnds()) << Server.readAllStandardError().toStdString();
    EXPECT_TRUE(Errors.empty());
}

TEST_F(InetTelnet, HostEndingTheSessionDisconnects)
{
    Connect();
    ExitFromTheShell();
    EXPECT_TRUE(ServerEnds()) << Server.readAllStandardError().toStdString();
}

} // namespace
