// The engine against real servers on loopback: pyftpdlib and vsftpd, active and passive mode,
// through the synchronous calls the FTP window makes.
#include "term/ftp/FtpClient.h"
#include "term/ftp/FtpNetPlatform.h"
#include "tests/term/ftp/RealServer.h"
#include "tests/term/ftp/ScriptFixture.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

namespace {

struct ServerCase {
    RealServer::TKind Kind;
    bool Passive;
};

void PrintTo(const ServerCase& c, std::ostream* os)
{
    *os << RealServer::Name(c.Kind) << (c.Passive ? " passive" : " active");
}

class RealServers : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        Server = std::make_unique<RealServer>(GetParam().Kind);
        Cli = std::make_unique<TFtpClient>(TFtpNetPlatform::Instance());
        Cli->SetHostName("127.0.0.1");
        Cli->SetPort(std::to_string(Server->Port()));
        Cli->SetUserName("anonymous");
        Cli->SetPassWord(DefaultAnonymousPassword);
        Cli->SetPassive(GetParam().Passive);
        Cli->OnDisplay = [this](TCustomFtpCli&, std::string& m) { Shown.push_back(m); };
    }
    void TearDown() override
    {
        Cli.reset();
        Server.reset();
    }
    std::string Log() const
    {
        std::string all;
        for (const std::string& s : Shown)
            all += s + "\n";
        return all;
    }

    std::unique_ptr<RealServer> Server;
    std::unique_ptr<TFtpClient> Cli;
    TempDir Local;
    std::vector<std::string> Shown;
};

TEST_P(RealServers, ByteExactTransfersAndListing)
{
    ASSERT_TRUE(Cli->Connect()) << Log();
    // Get, Put and Dir send no TYPE: the image type is set once, as a caller would.
    ASSERT_TRUE(Cli->TypeBinary()) << Log();
    const size_t sizes[] = {0, 1, 1459, 1460, 1461, 5 << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "file" + std::to_string(size) + ".bin";
        const std::string down = Pattern(size, unsigned(size) + 11);
        WriteFile(Server->Path(name), down);
        Cli->SetHostFileName(name);
        Cli->SetLocalFileName(Local.File(name));
        ASSERT_TRUE(Cli->Get()) << Cli->ErrorMessage() << "\n" << Log();
        EXPECT_EQ(ReadFile(Local.File(name)) == down, true);

        const std::string up = Pattern(size, unsigned(size) + 12);
        WriteFile(Local.File("up-" + name), up);
        Cli->SetHostFileName("up-" + name);
        Cli->SetLocalFileName(Local.File("up-" + name));
        ASSERT_TRUE(Cli->Put()) << Cli->ErrorMessage() << "\n" << Log();
        EXPECT_EQ(ReadFile(Server->Path("up-" + name)) == up, true);
    }

    Cli->SetHostFileName("");
    Cli->SetLocalFileName(Local.File("FTPDIR.tmp"));
    ASSERT_TRUE(Cli->Dir()) << Log();
    const std::string listing = ReadFile(Local.File("FTPDIR.tmp"));
    for (size_t size : sizes) {
        EXPECT_NE(listing.find(" file" + std::to_string(size) + ".bin\r\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find(" up-file" + std::to_string(size) + ".bin\r\n"), std::string::npos) << listing;
    }

    // A refused RETR leaves an existing local file as it was.
    WriteFile(Local.File("keep.bas"), "10 PRINT \"KEEP\"\r\n");
    Cli->SetHostFileName("no-such-file.bas");
    Cli->SetLocalFileName(Local.File("keep.bas"));
    EXPECT_FALSE(Cli->Get());
    EXPECT_EQ(Cli->ErrorMessage().substr(0, 3), "550");
    EXPECT_EQ(ReadFile(Local.File("keep.bas")), "10 PRINT \"KEEP\"\r\n");

    EXPECT_TRUE(Cli->Quit()) << Log();
    EXPECT_FALSE(Cli->Connected());
    // The password never reached the display.
    EXPECT_EQ(Log().find(DefaultAnonymousPassword), std::string::npos);
}

// A download onto a file system that fills up fails and ends by saying so, never with the
// statistics of a done transfer, and leaves no partial file; the listing likewise (onto a
// file system already full).
TEST_P(RealServers, DownloadOntoAFullDiskFailsAndSaysSoLast)
{
    const auto disk = qorm::test::RequireSmallDisk(1024);
    if (!disk)
        return;
    ASSERT_TRUE(Cli->Connect()) << Log();
    ASSERT_TRUE(Cli->TypeBinary()) << Log();
    WriteFile(Server->Path("big.bin"), Pattern(3000000, 4));
    const std::string local = disk->FilePath("big.bin").toStdString();
    const std::string listing = disk->FilePath("FTPDIR.tmp").toStdString();
    for (bool dir : {false, true}) {
        SCOPED_TRACE(dir ? "listing" : "file");
        if (dir) {
            // Whatever room is left goes to a filler.
            const int fd = ::open(disk->FilePath("filler").toStdString().c_str(), O_WRONLY | O_CREAT, 0600);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            ::close(fd);
        }
        Cli->SetHostFileName(dir ? "" : "big.bin");
        Cli->SetLocalFileName(dir ? listing : local);
        Shown.clear();
        EXPECT_FALSE(dir ? Cli->Dir() : Cli->Get()) << Log();
        EXPECT_TRUE(std::find(Shown.begin(), Shown.end(), "! Error writing local file") != Shown.end()) << Log();
        // Whether the server still calls it done or answers our reset with a failure.
        ASSERT_FALSE(Shown.empty());
        EXPECT_EQ(Shown.back(), "! 426 Error writing local file") << Log();
        EXPECT_EQ(Cli->ErrorMessage(), "426 Error writing local file");
        for (const std::string& line : Shown)
            EXPECT_EQ(line.find(" bytes received/sent in "), std::string::npos) << Log();
        EXPECT_FALSE(std::filesystem::exists(dir ? listing : local));
    }
    EXPECT_TRUE(Cli->Quit()) << Log();
}

// pyftpdlib sends a long greeting's own lines as they are: a line of it that begins with
// digits is its text, and the replies after it each answer their own command.
TEST(RealServerReplies, GreetingLinesWithDigitsDoNotEndTheGreeting)
{
    const std::string banner = "Welcome to the file area of this terminal, served on loopback for a test.\n"
                               "2024 is a number, and so is 12.\n"
                               "550 looks like a refusal\n"
                               "220-looks like a greeting";
    RealServer server(RealServer::TKind::Pyftpdlib, {}, banner);
    TFtpClient cli(TFtpNetPlatform::Instance());
    cli.SetHostName("127.0.0.1");
    cli.SetPort(std::to_string(server.Port()));
    cli.SetUserName("anonymous");
    cli.SetPassWord(DefaultAnonymousPassword);
    std::vector<std::string> shown;
    cli.OnDisplay = [&](TCustomFtpCli&, std::string& m) { shown.push_back(m); };
    ASSERT_TRUE(cli.Connect()) << cli.ErrorMessage();
    const std::vector<std::string> greeting(shown.begin(), shown.begin() + std::min<size_t>(5, shown.size()));
    EXPECT_EQ(greeting, (std::vector<std::string>{
                            "< 220-Welcome to the file area of this terminal, served on loopback for a test.",
                            "< 2024 is a number, and so is 12.", "< 550 looks like a refusal",
                            "< 220-looks like a greeting", "< 220 "}));

    std::filesystem::create_directory(server.Path("taken"));
    cli.SetHostFileName("taken");
    EXPECT_FALSE(cli.Mkd());
    EXPECT_EQ(cli.StatusCode(), 550);
    EXPECT_TRUE(cli.Pwd()) << cli.ErrorMessage();
    EXPECT_EQ(cli.DirResult(), "/");
    cli.SetHostFileName("fresh");
    EXPECT_TRUE(cli.Mkd()) << cli.ErrorMessage();
    EXPECT_TRUE(std::filesystem::is_directory(server.Path("fresh")));
    EXPECT_TRUE(cli.Quit());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealServers,
    ::testing::Values(ServerCase{RealServer::TKind::Pyftpdlib, false}, ServerCase{RealServer::TKind::Pyftpdlib, true},
                      ServerCase{RealServer::TKind::Vsftpd, false}, ServerCase{RealServer::TKind::Vsftpd, true}),
    [](const auto& info) {
        return std::string(RealServer::Name(info.param.Kind)) + (info.param.Passive ? "_passive" : "_active");
    });

} // namespace
