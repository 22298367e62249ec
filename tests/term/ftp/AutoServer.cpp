/*
 * Runs a fake FTP server driven from the test network's ServerHook, so it acts after each event
 * the network runs. Step waits until the control connection is accepted and greets once. It then
 * cuts the received bytes into CR LF lines from ReadPos, records each line in Commands and answers
 * it. Answer picks the data connection through PASV or PORT, starts a RETR, LIST or STOR job, or
 * else replies by the first matching rule. PumpData then advances the pending job over the data
 * connection and sends 226 when it ends.
 */
#include "tests/term/ftp/AutoServer.h"

#include <cstdio>

namespace qorm::ftp::test {

AutoServer::AutoServer(TestNet& net, uint16_t controlPort) : Net(net), Port(controlPort)
{
    // The hook captures this, so the destructor must clear it. Otherwise the network would keep
    // calling into a destroyed server.
    Net.ServerHook = [this] { Step(); };
}

AutoServer::~AutoServer()
{
    Net.ServerHook = nullptr;
}

void AutoServer::Step()
{
    // Does nothing until the client has connected to the control port.
    TestConn* ctl = Net.Accepted(Port);
    if (!ctl)
        return;
    if (!Greeted && Greet) {
        Greeted = true;
        ctl->Send(Greeting + "\r\n");
    }
    for (;;) {
        // Received() returns everything received since the connection began. ReadPos marks how
        // much has already been cut into lines, so a line still missing its CR LF waits for a
        // later Step.
        const std::string& in = ctl->Received();
        const size_t end = in.find("\r\n", ReadPos);
        if (end == std::string::npos)
            break;
        const std::string line = in.substr(ReadPos, end - ReadPos);
        ReadPos = end + 2;
        Commands.push_back(line);
        Answer(line);
    }
    PumpData();
}

void AutoServer::Answer(const std::string& line)
{
    TestConn* ctl = Net.Accepted(Port);
    auto say = [&](const std::string& r) { ctl->Send(r + "\r\n"); };
    auto arg = [&](size_t skip) { return line.size() > skip ? line.substr(skip) : std::string(); };
    if (line == "PASV") {
        Passive = true;
        // The reply encodes the new port as high and low bytes, for example port 1025 gives
        // ",4,1)".
        DataPort = Net.Listen();
        say("227 Entering Passive Mode (127,0,0,1," + std::to_string(DataPort >> 8) + "," +
            std::to_string(DataPort & 255) + ")");
        return;
    }
    unsigned h[4], p[2];
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6) {
        Passive = false;
        // The last two numbers give the port, for example "PORT 127,0,0,1,4,1" gives 4*256+1 =
        // 1025.
        DataPort = uint16_t(p[0] * 256 + p[1]);
        say("200 PORT command successful");
        return;
    }
    const bool retr = line.rfind("RETR ", 0) == 0;
    const bool list = line.rfind("LIST", 0) == 0;
    const bool stor = line.rfind("STOR ", 0) == 0;
    if (retr || list || stor) {
        const std::string name = arg(5);
        // An unknown file gets 550 with no data connection and no job started.
        if (retr && !Files.count(name)) {
            say("550 Failed to open file.");
            return;
        }
        // In passive mode the client may not have connected yet; a null Data is retried in
        // PumpData. In active mode a null result means the client is not listening on DataPort.
        Data = Passive ? Net.Accepted(DataPort) : Net.ConnectToClient(DataPort);
        DataStarted = false;
        if (stor) {
            Pending = Job::Receive;
            StoreName = name;
        } else {
            Pending = Job::Send;
            if (retr) {
                // The file content is copied when RETR arrives, so later changes to Files do not
                // affect this transfer.
                Outgoing = Files[name];
            } else {
                Outgoing.clear();
                // One listing line per file, in the map's order of names, each showing the size in
                // bytes.
                for (const auto& [n, bytes] : Files)
                    Outgoing += "-rw-r--r--    1 ftp      ftp      " + std::to_string(bytes.size()) +
                                " Jan 01 00:00 " + n + "\r\n";
            }
            Sent = 0;
        }
        say("150 Opening BINARY mode data connection");
        return;
    }
    // Rules are tried in order and the first prefix match wins; for example, the "CWD" rule also
    // answers "CWDUP".
    for (const auto& [prefix, reply] : Rules) {
        if (line.rfind(prefix, 0) == 0) {
            say(reply);
            return;
        }
    }
    say("500 Unknown command");
}

void AutoServer::PumpData()
{
    if (Pending == Job::None)
        return;
    TestConn* ctl = Net.Accepted(Port);
    // A passive data connection can arrive after the 150 reply has gone out.
    if (!Data && Passive)
        Data = Net.Accepted(DataPort);
    if (!Data)
        return;
    if (Pending == Job::Receive) {
        // An upload is complete only once the client has closed its side; all bytes received until
        // then become the file.
        if (Data->PeerClosed()) {
            Files[StoreName] = Data->Received();
            if (CloseStoredData)
                Data->Close();
            Pending = Job::None;
            Data = nullptr;
            ctl->Send("226 Transfer complete\r\n");
        }
        return;
    }
    const int64_t now = Net.Platform().TickMs();
    // With PieceSize 0 the whole file goes out on the first pump.
    if (PieceSize == 0) {
        Data->Send(Outgoing);
        Sent = Outgoing.size();
    } else if (Sent < Outgoing.size() && (!DataStarted || now - LastPiece >= PacingMs)) {
        // The check comes before a piece is sent, so a piece can go past the limit. With
        // StallAfter 150 and PieceSize 100, 200 bytes go out, then nothing more and no 226.
        if (StallAfter >= 0 && int64_t(Sent) >= StallAfter)
            return;
        const size_t n = std::min(PieceSize, Outgoing.size() - Sent);
        Data->Send(std::string_view(Outgoing).substr(Sent, n));
        Sent += n;
        LastPiece = now;
    }
    DataStarted = true;
    // An empty file or listing ends on the first pump: Sent is 0, which is not less than a size of
    // 0.
    if (Sent >= Outgoing.size()) {
        Data->Close();
        Data = nullptr;
        Pending = Job::None;
        ctl->Send("226 Transfer complete\r\n");
    }
}

} // namespace qorm::ftp::test
