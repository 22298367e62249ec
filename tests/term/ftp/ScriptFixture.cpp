/*
 * Runs the scripted-server fixture: each test gets a TestNet for its parameter and a TFtpClient
 * aimed at a freshly listening control port. The client's display, request-done, session-closed
 * and progress callbacks are collected into vectors that the test inspects. The test then plays
 * the server by hand: Ctl waits for the control connection, NextLine reads each command from a
 * per-connection read position, and Say answers. A data transfer is AnswerDataSetup (answer PORT
 * or PASV) followed by ConnectData (connect or accept), which OpenData and StartPut chain after
 * the expected transfer command.
 */
#include "tests/term/ftp/ScriptFixture.h"

#include "term/ftp/FtpText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qorm::ftp::test {

void ScriptTest::SetUp()
{
    Net = MakeTestNet(GetParam());
    Fresh();
}

void ScriptTest::Fresh()
{
    Cli.reset();
    // Read positions are keyed by connection pointer, so entries for the previous client's
    // connections are dropped.
    ReadPos.clear();
    Shown.clear();
    Done.clear();
    SessionClosed.clear();
    ProgressCounts.clear();
    CtlPort = Net->Listen();
    Cli = std::make_unique<TFtpClient>(Net->Platform());
    Cli->SetHostName(Net->ServerHost());
    Cli->SetPort(std::to_string(CtlPort));
    Cli->SetUserName("anonymous");
    Cli->SetPassWord(DefaultAnonymousPassword);
    Cli->OnDisplay = [this](TCustomFtpCli&, std::string& m) { Shown.push_back(m); };
    Cli->OnRequestDone = [this](TCustomFtpCli&, TFtpRequest r, uint16_t e) { Done.emplace_back(r, e); };
    Cli->OnSessionClosed = [this](TCustomFtpCli&, uint16_t e) { SessionClosed.push_back(e); };
    Cli->OnProgress = [this](TCustomFtpCli&, int64_t n, bool&) { ProgressCounts.push_back(n); };
}

void ScriptTest::TearDown()
{
    // The client was made on the network's platform, so it is released before the network.
    Cli.reset();
    Net.reset();
}

TestConn* ScriptTest::Ctl()
{
    // RunUntil may time out; Accepted then still returns null and the throw below follows.
    Net->RunUntil([&] { return Net->Accepted(CtlPort) != nullptr; });
    TestConn* c = Net->Accepted(CtlPort);
    if (!c)
        throw std::runtime_error("the client never connected");
    return c;
}

std::string ScriptTest::NextLine(TestConn* conn)
{
    // A connection seen for the first time starts at 0; the reference stores the advance made
    // below.
    size_t& pos = ReadPos[conn];
    size_t end = std::string::npos;
    Net->RunUntil([&] {
        end = conn->Received().find("\r\n", pos);
        return end != std::string::npos;
    });
    // On time-out the position stays put, so a partial line is read whole on a later call.
    if (end == std::string::npos)
        return "";
    std::string line = conn->Received().substr(pos, end - pos);
    // Skips the CR LF: with "USER a\r\nPASS", pos 0 gives end 6, line "USER a" and pos 8.
    pos = end + 2;
    return line;
}

bool ScriptTest::WaitDone(size_t count, int ms)
{
    return Net->RunUntil([&] { return Done.size() >= count; }, ms);
}

void ScriptTest::Login()
{
    Cli->ConnectAsync();
    Say("220 Scripted server ready");
    Expect("USER anonymous");
    Say("331 Send password");
    Expect(std::string("PASS ") + DefaultAnonymousPassword);
    Say("230 Logged in");
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(Done.back().second, 0);
    // Login's own replies and messages are forgotten, so the test sees only what follows.
    Done.clear();
    Shown.clear();
    SessionClosed.clear();
}

ScriptTest::DataEndpoint ScriptTest::AnswerDataSetup(const std::string& pasvHost)
{
    DataEndpoint e;
    const std::string cmd = NextLine(Ctl());
    if (cmd == "PASV") {
        e.Passive = true;
        e.Port = Net->Listen();
        // The port goes out as high and low bytes: 50000 becomes 195,80.
        Say("227 Entering Passive Mode (" + pasvHost + "," + std::to_string(e.Port >> 8) + "," +
            std::to_string(e.Port & 255) + ")");
        return e;
    }
    // "PORT h1,h2,h3,h4,p1,p2"
    unsigned h[4] = {}, p[2] = {};
    if (std::sscanf(cmd.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6) {
        ADD_FAILURE() << "expected PORT or PASV, got \"" << cmd << "\"";
        return e;
    }
    // rfind at position 0 is a prefix test: the client must announce the loopback address.
    EXPECT_EQ(cmd.rfind("PORT 127,0,0,1,", 0), 0u) << cmd;
    // Joins the two bytes back together: 195,80 gives 195*256+80 = 50000.
    e.Port = uint16_t(p[0] * 256 + p[1]);
    Say("200 PORT command successful");
    return e;
}

TestConn* ScriptTest::ConnectData(const DataEndpoint& e)
{
    // Port 0 means AnswerDataSetup could not parse the command.
    if (e.Port == 0)
        return nullptr;
    if (!e.Passive)
        return Net->ConnectToClient(e.Port);
    Net->RunUntil([&] { return Net->Accepted(e.Port) != nullptr; });
    return Net->Accepted(e.Port);
}

TestConn* ScriptTest::OpenData(const std::string& transferCommand)
{
    const DataEndpoint e = AnswerDataSetup();
    Expect(transferCommand);
    return ConnectData(e);
}

TestConn* ScriptTest::StartPut(const std::string& name, const std::string& bytes, bool passive)
{
    WriteFile(Dir.File(name), bytes);
    Cli->SetPassive(passive);
    Cli->SetLocalFileName(Dir.File(name));
    Cli->SetHostFileName(name);
    Cli->PutAsync();
    return OpenData("STOR " + name);
}

uint16_t ScriptTest::DeadPort() const
{
    if (GetParam() == "fake")
        return 1; // the in-memory network refuses every port it has not opened
    // Binding to port 0 lets the system pick a free loopback port; closing the socket leaves no
    // listener on it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

bool ScriptTest::Shows(const std::string& text) const
{
    return std::find(Shown.begin(), Shown.end(), text) != Shown.end();
}

} // namespace qorm::ftp::test
