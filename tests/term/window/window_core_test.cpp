// The terminal window's core: properties and their ranges, the socket binding through the
// socket-component contract, the data intake, the capture file, the timer's counts, the sizes
// and the emulator binding.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "IpTerminal.h"
#include "IpVT100Emulator.h"
#include "core/Application.h"
#include "window_fixture.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Trimmed(const TIpCustomTerminal& t, int32_t row)
{
    std::string s = t.tmGetLine(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

TEST(WindowIntake, ReceivedBytesReachTheScreenThroughTheSocket)
{
    FakeSockControl sock;
    TIpTerminal term;
    term.SetSockControl(&sock);
    sock.Connect(7);
    Pump();
    ASSERT_EQ(term.Socket(), 7u);
    EXPECT_TRUE(term.IsMasterTerminal());
    sock.Receive(7, "hello\r\nworld");
    Pump();
    EXPECT_EQ(Trimmed(term, 1), "hello");
    EXPECT_EQ(Trimmed(term, 2), "world");
}

} // namespace
