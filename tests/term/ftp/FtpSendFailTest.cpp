// Sends that meet a reset, over real sockets on loopback with the system calls scripted: the
// server resets at a chosen point, and only the failed calls tell of it (the failed send itself,
// the shutdown that finds no connection, a read of 0 after it), as when the send that meets
// the reset takes its error with it.
#include "platform/net/SysCalls.h"
#include "tests/term/ftp/LoopNet.h"
#include "tests/term/ftp/ScriptFixture.h"

#include <cerrno>
#include <map>
#include <set>
#include <string_view>

using namespace qorm;
using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

// A connection is reset by the send that carries byte ResetAt of its stream, or the send of a
// command line that begins with ResetOnCommand. That send fails with ECONNRESET, later ones
// with EPIPE, a shutdown with ENOTCONN; the connection is shut both ways at once, so reading
// on it ends with 0 bytes.
class TResetSys final : public TSysCalls {
public:
    size_t ResetAt = std::string::npos;
    std::string ResetOnCommand;
    int Resets = 0;

    ssize_t Send(int fd, const void* buf, size_t len, int flags) override
    {
        if (Reset.count(fd)) {
            errno = EPIPE;
            return -1;
        }
        const std::string_view bytes(static_cast<const char*>(buf), len);
        size_t& sent = Sent[fd];
        const bool command = !ResetOnCommand.empty() && bytes.substr(0, ResetOnCommand.size()) == ResetOnCommand;
        if (command || (ResetAt != std::string::npos && sent + len > ResetAt)) {
            Reset.insert(fd);
            ++Resets;
            TSysCalls::Shutdown(fd, SHUT_RDWR);
            errno = ECONNRESET;
            return -1;
        }
        const ssize_t n = TSysCalls::Send(fd, buf, len, flags);
        if (n > 0)
            sent += size_t(n);
        return n;
    }
    int Shutdown(int fd, int how) override
    {
        if (Reset.count(fd)) {
            errno = ENOTCONN;
            return -1;
        }
        return TSysCalls::Shutdown(fd, how);
    }
    int Close(int fd) override
    {
        Sent.erase(fd);
        Reset.erase(fd);
        return TSysCalls::Close(fd);
    }

private:
    std::map<int, size_t> Sent;
    std::set<int> Reset;
};

class SendFail : public ScriptTest {
protected:
    void SetUp() override
    {
        Sys = std::make_shared<TResetSys>();
        Net = std::make_unique<LoopNet>(Sys);
        Fresh();
    }
    std::shared_ptr<TResetSys> Sys;
};

// A server that resets an upload and then answers 226 never gets the upload reported as done:
// also when the send that meets the reset is the one that finishes the file, after which the
// file's end and an orderly-looking end of the connection follow.
TEST_P(SendFail, UploadThatMeetsAResetFailsWhateverTheServerAnswers)
{
    struct Case {
        const char* name;
        size_t size;
        size_t resetAt;
    };
    const size_t chunk = FtpDataChunk;
    const Case cases[] = {
        {"the send that finishes the file", chunk + 1000, chunk + 999},
        {"a send in the middle of the file", 3 * chunk, chunk + 10},
    };
    for (const Case& c : cases) {
        for (bool passive : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (passive ? ", passive" : ", active"));
            Fresh();
            Sys->ResetAt = std::string::npos;
            Login();
            TestConn* data = StartPut("up.bin", Pattern(c.size, 5), passive);
            ASSERT_NE(data, nullptr);
            const int resets = Sys->Resets;
            Sys->ResetAt = c.resetAt;
            Say("150 Ok to send data");
            // The server takes what came, ends the data connection and calls it done.
            ASSERT_TRUE(Run([&] { return data->PeerClosed() || Cli->ByteCount() == int64_t(c.size); }, 20000));
            ASSERT_EQ(Sys->Resets, resets + 1);
            data->Close();
            Say("226 Transfer complete");
            ASSERT_TRUE(WaitDone());
            Net->Settle(20);
            EXPECT_LT(data->Received().size(), c.size);
            ASSERT_EQ(Done.size(), 1u);
            EXPECT_EQ(Done[0], std::make_pair(ftpPutAsync, uint16_t(426)));
            EXPECT_EQ(Cli->StatusCode(), 426);
            EXPECT_EQ(Cli->ErrorMessage(), "426 Error #10054 sending data");
            EXPECT_TRUE(Shows("! Error #10054 sending data"));
        }
    }
}

// A command that meets a reset ends the control connection with the reset: the request fails
// at once with it, not with a closing that looks orderly, and not by waiting for a reply.
TEST_P(SendFail, CommandThatMeetsAResetEndsTheSessionWithIt)
{
    Login();
    Sys->ResetOnCommand = "PWD";
    Cli->PwdAsync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Sys->Resets, 1);
    EXPECT_EQ(Done[0], std::make_pair(ftpPwdAsync, uint16_t(10054)));
    EXPECT_EQ(SessionClosed, std::vector<uint16_t>{10054});
    EXPECT_EQ(Cli->ErrorMessage(), "500 Connection reset by peer (Winsock error #10054)");
    EXPECT_FALSE(Cli->Connected());
}

INSTANTIATE_TEST_SUITE_P(Nets, SendFail, ::testing::Values(std::string("loopback")),
                         [](const auto& info) { return info.param; });

} // namespace
