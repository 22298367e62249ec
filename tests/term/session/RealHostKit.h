// What the tests against real Telnet servers share: the client on the real system calls (with
// a record of the bytes that crossed the socket), a terminal window whose received bytes run
// through the VT100 emulator as in the program, and keys typed as the window sends them.
#pragma once

#include "tests/term/session/SessionTestKit.h"
#include "tests/support/RealHost.h"

#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/emulator/emu_host.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace qorm::session::test {

// The real system calls, keeping every byte sent and received.
class TRecordingSys : public qorm::test::TScriptedSys {
public:
    std::string sent, received;

    ssize_t Send(int fd, const void* buf, size_t len, int flags) override
    {
        const ssize_t n = TScriptedSys::Send(fd, buf, len, flags);
        if (n > 0)
            sent.append(static_cast<const char*>(buf), size_t(n));
        return n;
    }
    ssize_t Recv(int fd, void* buf, size_t len, int flags) override
    {
        const ssize_t n = TScriptedSys::Recv(fd, buf, len, flags);
        if (n > 0 && !(flags & MSG_PEEK))
            received.append(static_cast<const char*>(buf), size_t(n));
        return n;
    }
};

// Telnet bytes for a reader: commands and options by name, text as it is, other bytes in hex.
inline std::string TelnetText(std::string_view bytes)
{
    auto command = [](unsigned char b) -> const char* {
        switch (b) {
        case 240: return "SE";
        case 250: return "SB";
        case 251: return "WILL";
        case 252: return "WONT";
        case 253: return "DO";
        case 254: return "DONT";
        case 255: return "IAC";
        default: return nullptr;
        }
    };
    auto option = [](unsigned char b) -> const char* {
        switch (b) {
        case 0: return "BINARY";
        case 1: return "ECHO";
        case 3: return "SGA";
        case 5: return "STATUS";
        case 24: return "TTYPE";
        case 31: return "NAWS";
        default: return nullptr;
        }
    };
    std::string out;
    bool afterIac = false, optionNext = false;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const char* name = nullptr;
        if (optionNext)
            name = option(b);
        else if (afterIac || b == 255)
            name = command(b);
        const bool isOption = optionNext;
        optionNext = afterIac && (b == 250 || (b >= 251 && b <= 254));
        afterIac = !afterIac && b == 255;
        auto word = [&out](const std::string& w) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            out += w + ' ';
        };
        char hex[8];
        if (isOption && !name) {
            word(std::to_string(b));
        } else if (name) {
            word(name);
        } else if (b >= 32 && b < 127) {
            out += char(b);
        } else {
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
        }
    }
    return out;
}

class TRealHostTest : public ::testing::Test {
protected:
    TRealHostTest()
    {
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

    // Makes Server start as nobody when the test runs as root: a Telnet server then cannot
    // write this machine's login records (utmp, wtmp), and the shell it starts has no rights
    // and the same prompt ("$ ") everywhere. stdio >= 0: the server's standard input and output
    // (a connection handed over as a super-server does).
    void ServeUnprivileged(int stdio = -1)
    {
        uid_t uid = 0;
        gid_t gid = 0;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid = nobody ? nobody->pw_uid : 65534;
            gid = nobody ? nobody->pw_gid : 65534;
        }
        Server.setChildProcessModifier([stdio, uid, gid] {
            if (stdio >= 0 && (::dup2(stdio, 0) < 0 || ::dup2(stdio, 1) < 0))
                ::_exit(126);
            if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
        });
    }

    // The window goes first, then the server (if the test started one and it still runs).
    void TearDown() override
    {
        Term.reset();
        if (Server.state() != QProcess::NotRunning) {
            Server.kill();
            Server.waitForFinished(5000);
        }
    }

    // Connects to url; serve (if any) runs once the connection is asked for, to answer it.
    // Returns with the terminal attached and the prompt on the screen.
    void Connect(const std::string& url, const std::function<void()>& serve = nullptr)
    {
        Client.ConnectSocket(url);
        if (serve)
            serve();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RunUntil([&] { return Term->Socket != IpNoSocket; })) << Trace();
        ASSERT_TRUE(RunUntil([&] { return ScreenHas(Prompt); })) << Trace();
    }

    // Keys one at a time, as the window sends them; a half-duplex window echoes them itself
    // unless the host does.
    void Type(const std::string& keys)
    {
        // After the prompt, so that the tty's echo and the shell's output do not interleave.
        ASSERT_TRUE(RunUntil([&] { return Term->Data.ends_with(Prompt); })) << Trace();
        for (char c : keys) {
            Client.PutBlock(&c, 1);
            const bool hostEchoes = !Term->EchoChanges.empty() && Term->EchoChanges.back();
            if (!hostEchoes) {
                Term->Data += c;
                EmuPush(Screen.Current(), std::string_view(&c, 1));
            }
        }
    }

    // The shell's tty has the window's size, 80 columns and then 132 after the switch.
    void CheckWindowSize()
    {
        Type("stty size\r");
        ASSERT_TRUE(WaitFor("24 80\r\n")) << Trace();
        EXPECT_TRUE(ScreenHas("24 80"));

        // The new size goes out before the keys that ask for it.
        Term->Resize(132, 24);
        const std::string naws132 = Bytes({255, 250, 31, 0, 132, 0, 24, 255, 240});
        ASSERT_TRUE(RunUntil([&] { return Sys->sent.find(naws132) != std::string::npos; }))
            << Trace();
        Type("stty size\r");
        ASSERT_TRUE(WaitFor("24 132\r\n")) << Trace();
    }

    // Leaves the shell: the host ends the session, and the client reports the disconnect
    // once, without an error.
    void ExitFromTheShell()
    {
        Type("exit\r");
        ASSERT_TRUE(RunUntil([&] { return Status.size() == 2; })) << Trace();
        EXPECT_EQ(Status.back(), stDisconnect);
        EXPECT_FALSE(Client.Connected());
        ASSERT_TRUE(RunUntil([&] { return Term->Socket == IpNoSocket; }));
        EXPECT_TRUE(Errors.empty());
    }

    // Runs the event loop until the host has printed text (after the filter).
    bool WaitFor(const std::string& text)
    {
        return RunUntil([&] { return Term->Data.find(text) != std::string::npos; });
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

    // What crossed the socket, for a failure message.
    std::string Trace() const
    {
        return "\nwe sent: " + TelnetText(Sys->sent) + "\nhost sent: " + TelnetText(Sys->received) +
               "\nterminal got: " + TelnetText(Term->Data);
    }

    std::string Prompt = "$ ";
    std::shared_ptr<TRecordingSys> Sys = std::make_shared<TRecordingSys>();
    TNetPlatform Net{Sys};
    TIpClient Client{nullptr, &Net};
    EmuTestHost Screen;
    TIpVT100Emulator Emu;
    std::unique_ptr<TFakeTerminal> Term;
    std::vector<TIpStatusType> Status;
    std::vector<std::string> Errors;
    QProcess Server; // the Telnet server the test runs
};

} // namespace qorm::session::test
