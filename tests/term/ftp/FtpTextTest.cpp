// Command and reply texts: argument checks, PORT, the passive reply, USER through a proxy,
// transfer statistics, ports and addresses, and the walk over the step lists.
#include "term/ftp/FtpSteps.h"
#include "term/ftp/FtpText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace qorm::ftp;

namespace {

// An argument passes unless it holds CR, LF or a zero byte: blanks, a tab, DEL and byte 0xFF pass,
// and so does the empty string. The string_view with length 3 keeps the zero byte in the middle,
// which a plain C string would cut off.
TEST(ArgumentIsSafe, RefusesLineEndsAndZeroBytes)
{
    EXPECT_TRUE(ArgumentIsSafe(""));
    EXPECT_TRUE(ArgumentIsSafe("file name with blanks.bas"));
    EXPECT_TRUE(ArgumentIsSafe("\t\x7f\xff"));
    EXPECT_FALSE(ArgumentIsSafe("a\r"));
    EXPECT_FALSE(ArgumentIsSafe("x\nDELE y"));
    EXPECT_FALSE(ArgumentIsSafe(std::string_view("a\0b", 3)));
}

// Each byte of the host-order address comes out in decimal, then the port's high and low bytes:
// 0x1234 gives 18,52 (0x12 and 0x34), 65535 gives 255,255 and 256 gives 1,0.
TEST(PortCommand, NamesAddressAndPortInBytes)
{
    EXPECT_EQ(PortCommand(Loopback, 0x1234), "PORT 127,0,0,1,18,52");
    EXPECT_EQ(PortCommand(0x0A010203, 65535), "PORT 10,1,2,3,255,255");
    EXPECT_EQ(PortCommand(0xC0A80001, 256), "PORT 192,168,0,1,1,0");
}

// The six numbers may sit in parentheses, after '=' or bare, with text after them. The port is the
// fifth number times 256 plus the sixth, so 156,64 gives 156*256+64 = 40000 and 4,1 gives 1025.
TEST(PassivePort, FindsTheSixNumbersAnywhere)
{
    struct Case {
        const char* reply;
        int port; // -1: none
    };
    // A run with a number above 255 (300) is passed over and a later valid run is used, giving
    // 1*256+2 = 258. A number of four digits, only five numbers, letters, a blank after a comma or
    // no text at all give no port.
    const Case cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,156,64)", 40000},
        {"227 Entering Passive Mode (127,0,0,1,156,64).", 40000},
        {"227 Entering Passive Mode 10,0,0,9,4,1", 1025},
        {"227 =192,168,1,2,0,21", 21},
        {"227 ok (300,1,1,1,1,1) then 127,0,0,1,1,2", 258},
        {"227 (1234,0,0,1,1,1)", -1},
        {"227 (127,0,0,1,156)", -1},
        {"227 (a,b,c,d,e,f)", -1},
        {"227", -1},
        {"", -1},
        {"227 (127, 0,0,1,1,1)", -1},
    };
    for (const Case& c : cases) {
        const auto p = PassivePort(c.reply);
        if (c.port < 0)
            EXPECT_FALSE(p.has_value()) << c.reply;
        else
            EXPECT_EQ(p.value_or(0), c.port) << c.reply;
    }
}

// The repeated text starts 1,2,3,4,5,1, so the first six numbers give 5*256+1 = 1281 however long
// the reply runs. A run of 4000 nines holds no number in range and gives nothing.
TEST(PassivePort, LongHostileReplyStaysBounded)
{
    std::string reply = "227 ";
    for (int i = 0; i < 1000; ++i)
        reply += "1,2,3,4,5,";
    EXPECT_EQ(PassivePort(reply).value_or(0), 5 * 256 + 1);
    EXPECT_FALSE(PassivePort("227 " + std::string(4000, '9')).has_value());
}

// Only the last parenthesised "(N bytes)" or "(1 byte)" counts, so "(12 bytes) then (0 bytes)"
// gives 0. A blank or a sign after "(" or a unit other than bytes gives -1. Eighteen digits are
// taken and nineteen are refused.
TEST(AnnouncedByteCount, TheCountInParenthesesOrNone)
{
    struct Case {
        const char* reply;
        int64_t count;
    };
    const Case cases[] = {
        {"150 Opening BINARY mode data connection for big.bin (1048583 bytes).", 1048583},
        {"150 Opening BINARY mode data connection for f (5368709120 bytes)", 5368709120LL},
        {"125 Starting (1 byte)", 1},
        {"150 Opening BINARY mode data connection for (2) (12 bytes)", 12},
        {"150 x (12 bytes) then (0 bytes)", 0}, // the last one counts
        {"150 Opening BINARY mode data connection", -1},
        {"150 Opening (12 octets)", -1},
        {"150 Opening ( 12 bytes)", -1},
        {"150 Opening (-12 bytes)", -1},
        {"150 (999999999999999999 bytes)", 999999999999999999LL},
        {"150 (1234567890123456789 bytes)", -1}, // 19 digits: not a count we trust
        {"150 (", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnnouncedByteCount(c.reply), c.count) << c.reply;
    // Four thousand digits are far past the eighteen that are taken, so the result is -1 and no
    // overflowed value.
    EXPECT_EQ(AnnouncedByteCount("150 (" + std::string(4000, '9') + " bytes)"), -1);
}

// Through a proxy the user name gets "@host", plus ":port" only when the port is not 21 or "ftp"
// in either case. So 2121 gives "USER bob@qor1:2121", and without a proxy the name goes out alone.
TEST(UserCommand, ProxyNamesTheRealServer)
{
    EXPECT_EQ(UserCommand("anonymous", false, "host", "2121"), "USER anonymous");
    EXPECT_EQ(UserCommand("bob", true, "qor1", "ftp"), "USER bob@qor1");
    EXPECT_EQ(UserCommand("bob", true, "qor1", "FTP"), "USER bob@qor1");
    EXPECT_EQ(UserCommand("bob", true, "qor1", "21"), "USER bob@qor1");
    EXPECT_EQ(UserCommand("bob", true, "qor1", "2121"), "USER bob@qor1:2121");
}

// Seconds are milliseconds divided by 1000 and cut down, and 0 ms shows no rate. Below 32768 bytes
// the rate is bytes*1000/ms (32767*1000/3 = 10922333). From 32768 up it is bytes/ms*1000 (32768/3
// = 10922, times 1000 = 10922000). So 5368709120 bytes in 2500 ms show 2 seconds and 2147483*1000
// Bytes/sec.
TEST(TransferStatsText, TwoRateFormulasAndNoRateWithoutTime)
{
    EXPECT_EQ(TransferStatsText(0, 0), "0 bytes received/sent in 0 seconds");
    EXPECT_EQ(TransferStatsText(1460, 0), "1460 bytes received/sent in 0 seconds");
    EXPECT_EQ(TransferStatsText(32767, 3), "32767 bytes received/sent in 0 seconds (10922333 Bytes/sec)");
    EXPECT_EQ(TransferStatsText(32768, 3), "32768 bytes received/sent in 0 seconds (10922000 Bytes/sec)");
    EXPECT_EQ(TransferStatsText(5368709120LL, 2500),
              "5368709120 bytes received/sent in 2 seconds (2147483000 Bytes/sec)");
}

// Service names match in any case ("Ftp" too). Numbers must lie in 1..65535, so 0, 65536 and seven
// digits fail, as do an empty string and an unknown name.
TEST(ServicePort, NumbersAndNames)
{
    EXPECT_EQ(ServicePort("ftp").value_or(0), 21);
    EXPECT_EQ(ServicePort("FTP").value_or(0), 21);
    EXPECT_EQ(ServicePort("2121").value_or(0), 2121);
    EXPECT_EQ(ServicePort("65535").value_or(0), 65535);
    EXPECT_EQ(ServicePort("Ftp").value_or(0), 21);
    EXPECT_FALSE(ServicePort("0"));
    EXPECT_FALSE(ServicePort("65536"));
    EXPECT_FALSE(ServicePort("1234567"));
    EXPECT_FALSE(ServicePort(""));
    EXPECT_FALSE(ServicePort("no-such-service-here"));
}

TEST(IPv4, FormatsHostOrder)
{
    EXPECT_EQ(FormatIPv4(0xC0A8010A), "192.168.1.10");
    EXPECT_EQ(FormatIPv4(Loopback), "127.0.0.1");
}

// The ofstream's scope closes it before the size is read. A removed file and an empty name both
// give -1.
TEST(LocalFileSize, SizeOrMinusOne)
{
    const std::string name = ::testing::TempDir() + "ftp_size_probe";
    {
        std::ofstream f(name, std::ios::binary);
        f << std::string(1461, 'z');
    }
    EXPECT_EQ(LocalFileSize(name), 1461);
    std::remove(name.c_str());
    EXPECT_EQ(LocalFileSize(name), -1);
    EXPECT_EQ(LocalFileSize(""), -1);
}

// A list whose first entry is 0 accepts any reply below 500. Otherwise only the entries before the
// first 0 count, so 200 placed after the 0 is refused, and 220 is refused as it is not listed.
TEST(ReplyAccepted, ListsAndTheBelow500Rule)
{
    const std::array<uint16_t, 4> any = {0};
    EXPECT_TRUE(ReplyAccepted(any, 499));
    EXPECT_FALSE(ReplyAccepted(any, 500));
    const std::array<uint16_t, 4> user = {331, 230, 0, 200};
    EXPECT_TRUE(ReplyAccepted(user, 230));
    EXPECT_TRUE(ReplyAccepted(user, 331));
    EXPECT_FALSE(ReplyAccepted(user, 200)); // behind the 0 entry: not in the list
    EXPECT_FALSE(ReplyAccepted(user, 220));
}

// The walk order over each high-level request's set gives the order its steps run in.
TEST(StepWalk, HighLevelRequestsRunTheirStepsInOrder)
{
    using F = TFtpFct;
    struct Case {
        const char* name;
        TFtpFctSet set;
        std::vector<F> order;
    };
    // Opening and login steps come first and Quit last. RestGet and Ren have no opening, login or
    // Quit of their own, and Directory and System skip TypeSet, as the lists show.
    const Case cases[] = {
        {"Connect", FtpSteps::Connect, {ftpFctOpen, ftpFctUser, ftpFctPass}},
        {"Receive", FtpSteps::Receive,
         {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctGet, ftpFctQuit}},
        {"RestGet", FtpSteps::RestGet, {ftpFctPort, ftpFctRest, ftpFctGet}},
        {"RestartPut", FtpSteps::RestartPut,
         {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctRest, ftpFctPut,
          ftpFctQuit}},
        {"AppendFile", FtpSteps::AppendFile,
         {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit}},
        {"Directory", FtpSteps::Directory,
         {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctPort, ftpFctDir, ftpFctQuit}},
        {"System", FtpSteps::System, {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctSyst, ftpFctQuit}},
        {"Rename", FtpSteps::Rename,
         {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctRenFrom, ftpFctRenTo, ftpFctQuit}},
        {"Ren", FtpSteps::Ren, {ftpFctRenFrom, ftpFctRenTo}},
        {"FileSize", FtpSteps::FileSize, {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctSize, ftpFctQuit}},
        {"DoQuote", FtpSteps::DoQuote, {ftpFctOpen, ftpFctUser, ftpFctPass, ftpFctCwd, ftpFctQuote, ftpFctQuit}},
    };
    for (const Case& c : cases) {
        TFtpFctSet set = c.set;
        std::vector<F> got;
        // TakeNextStep removes the step it returns from the set and gives ftpFctNone once none is
        // left, so the loop ends and the set must then be empty.
        for (F f = TakeNextStep(set); f != ftpFctNone; f = TakeNextStep(set))
            got.push_back(f);
        EXPECT_EQ(got, c.order) << c.name;
        EXPECT_TRUE(set.Empty()) << c.name;
    }
}

} // namespace
