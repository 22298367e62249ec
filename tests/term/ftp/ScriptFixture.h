// A scripted FTP server: the test reads each command the client sends and answers it by hand,
// over the network the parameter names ("fake": in memory; "loopback": real sockets).
#pragma once

#include "term/ftp/FtpClient.h"
#include "tests/term/ftp/TestFiles.h"
#include "tests/term/ftp/TestNet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qorm::ftp::test {

// Provided per test program: the networks it runs the scripted tests on.
std::vector<std::string> TestNetKinds();
std::unique_ptr<TestNet> MakeTestNet(const std::string& kind);

class ScriptTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;
    // A new client and server port (for tables that run several cases in one test).
    void Fresh();

    TestConn* Ctl();
    // The next command line the client sent on the connection (without CR LF); "" on time-out.
    std::string NextLine(TestConn* conn);
    void Say(const std::string& reply) { Ctl()->Send(reply + "\r\n"); }
    void Expect(const std::string& command) { EXPECT_EQ(NextLine(Ctl()), command); }
    bool WaitDone(size_t count = 1, int ms = 5000);
    bool Run(const std::function<bool()>& pred, int ms = 5000) { return Net->RunUntil(pred, ms); }
    // Greets and logs in (USER, PASS), then forgets what that showed.
    void Login();
    // Answers the PORT or PASV that comes next and returns the data connection once the
    // transfer command (expected text) has arrived: the server connects (active) or accepts.
    TestConn* OpenData(const std::string& transferCommand);
    // Starts sending a local file of these bytes as `name` (PutAsync); the data connection
    // once the server has the STOR.
    TestConn* StartPut(const std::string& name, const std::string& bytes, bool passive = false);
    // The two halves of OpenData: answer PORT/PASV; then connect or accept.
    struct DataEndpoint {
        bool Passive = false;
        uint16_t Port = 0; // the client's listener (active) or the server's (passive)
    };
    DataEndpoint AnswerDataSetup(const std::string& pasvHost = "127,0,0,1");
    TestConn* ConnectData(const DataEndpoint& e);
    bool Shows(const std::string& text) const;
    // A port that no one listens on, on the scripted server's address.
    uint16_t DeadPort() const;

    std::unique_ptr<TestNet> Net;
    std::unique_ptr<TFtpClient> Cli;
    uint16_t CtlPort = 0;
    TempDir Dir;
    std::vector<std::string> Shown;
    std::vector<std::pair<TFtpRequest, uint16_t>> Done;
    std::vector<uint16_t> SessionClosed;
    std::vector<int64_t> ProgressCounts;
    std::map<TestConn*, size_t> ReadPos;
};

} // namespace qorm::ftp::test
