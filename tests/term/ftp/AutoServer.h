// A server that answers by itself while a synchronous call waits: it greets, answers each
// command by the first rule whose prefix matches, and serves RETR, LIST and STOR over the
// data connection the client asked for.
#pragma once

#include "tests/term/ftp/ScriptFixture.h"
#include "tests/term/ftp/TestNet.h"

#include <memory>

#include <map>
#include <string>
#include <vector>

namespace qorm::ftp::test {

class AutoServer {
public:
    AutoServer(TestNet& net, uint16_t controlPort);
    ~AutoServer();

    std::string Greeting = "220 Auto server";
    bool Greet = true;
    // Command prefix -> reply line (without CR LF). Unmatched commands get "500 Unknown".
    std::vector<std::pair<std::string, std::string>> Rules = {
        {"USER", "331 Password required"}, {"PASS", "230 Logged in"}, {"TYPE", "200 Type set"},
        {"CWD", "250 Ok"},                 {"PWD", "257 \"/\""},       {"QUIT", "221 Goodbye"}};
    // Remote files: RETR and LIST serve them, STOR stores into them.
    std::map<std::string, std::string> Files;
    // Bytes of a download are sent this many at a time, one piece per call of the hook with
    // at least PacingMs between pieces (0: all at once).
    size_t PieceSize = 0;
    int64_t PacingMs = 0;
    // Stop sending data after this many bytes (simulates a stalled server); -1: never.
    int64_t StallAfter = -1;
    // After a STOR the server closes its side of the data connection; false: it never does.
    bool CloseStoredData = true;
    std::vector<std::string> Commands;

    void Step();

private:
    void Answer(const std::string& line);
    void PumpData();

    TestNet& Net;
    uint16_t Port;
    bool Greeted = false;
    size_t ReadPos = 0;
    bool Passive = false;
    uint16_t DataPort = 0;
    TestConn* Data = nullptr;
    enum class Job { None, Send, Receive } Pending = Job::None;
    std::string Outgoing;
    size_t Sent = 0;
    int64_t LastPiece = 0;
    std::string StoreName;
    bool DataStarted = false;
};

// A scripted-server test whose server answers by itself.
class AutoServerTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Server = std::make_unique<AutoServer>(*Net, CtlPort);
    }
    void TearDown() override
    {
        Server.reset();
        ScriptTest::TearDown();
    }
    std::unique_ptr<AutoServer> Server;
};

} // namespace qorm::ftp::test
