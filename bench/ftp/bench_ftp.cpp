// Throughput of the FTP engine beside libcurl in the same process, both talking to the same
// server on loopback with the same data buffer size.
#include "FtpClient.h"
#include "FtpNetPlatform.h"
#include "RealServer.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace qorm::ftp;
using namespace qorm::ftp::test;
using Clock = std::chrono::steady_clock;

namespace {

// Wall-clock seconds elapsed since start on the steady clock.
double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes size bytes of xorshift output in 1 MiB blocks, the last one cut short: 2.5 MiB gives two
// full blocks and half a block. The state restarts from the same constant each call, so files of
// equal size come out identical.
void WriteBig(const std::string& path, size_t size)
{
    // 2^17 words of 8 bytes make 1 MiB.
    std::vector<uint64_t> block(1 << 17); // 1 MiB
    uint64_t x = 88172645463325252ull;
    std::ofstream out(path, std::ios::binary);
    for (size_t done = 0; done < size; done += block.size() * 8) {
        for (uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  std::streamsize(std::min(block.size() * 8, size - done)));
    }
}

// Compares two files 1 MiB at a time; a file that does not open, a different read count or any
// differing byte gives false.
bool SameFile(const std::string& a, const std::string& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
        // Both reads came back empty together after every earlier block matched, so the files are
        // equal.
        if (fa.gcount() == 0)
            return true;
    }
}

// Seconds per direction; zero or below means unset or failed.
struct Result {
    double down = 0;
    double up = 0;
};

// libcurl as the engine is measured: one session per transfer (connect, log in, image type,
// PASV or PORT, transfer, quit), timed as a whole. Seconds, or -1 when it fails.
double CurlSession(uint16_t port, bool passive, const std::string& remote, const std::string& local,
                   bool upload)
{
    // The local file is opened before the clock starts; if it cannot be opened the session returns
    // -1 untimed.
    FILE* file = std::fopen(local.c_str(), upload ? "rb" : "wb");
    if (!file)
        return -1;
    // The clock covers handle setup, connection, login, transfer and quit, the same span
    // EngineSession times.
    const auto start = Clock::now();
    CURL* curl = curl_easy_init();
    const std::string url = "ftp://127.0.0.1:" + std::to_string(port) + "/" + remote;
    const std::string login = std::string("anonymous:") + DefaultAnonymousPassword;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, login.c_str());
    // Transfers in binary (image) mode, as the engine's TypeBinary.
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L); // PASV, as the engine sends
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, 0L); // PORT, as the engine sends
    if (!passive)
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "127.0.0.1");
    // Forbids connection reuse, so each session connects and logs in anew, like the engine's one
    // session per transfer.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    // Both clients move data in FtpDataChunk-sized buffers, so neither gains from a larger buffer.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(FtpDataChunk));
    if (upload) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, long(FtpDataChunk));
        curl_easy_setopt(curl, CURLOPT_READDATA, file);
        // The upload size is taken from the local file.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         curl_off_t(std::filesystem::file_size(local)));
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    }
    // The handle is cleaned up and the file closed before the result is checked, so a download is
    // fully written before SameFile reads it.
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(file);
    // The elapsed time includes fclose.
    const double s = Seconds(start);
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "libcurl: %s\n", curl_easy_strerror(rc));
        return -1;
    }
    return s;
}

double EngineSession(uint16_t port, bool passive, const std::string& remote,
                     const std::string& local, bool upload)
{
    const auto start = Clock::now();
    TFtpClient cli(TFtpNetPlatform::Instance());
    cli.SetHostName("127.0.0.1");
    cli.SetPort(std::to_string(port));
    cli.SetUserName("anonymous");
    cli.SetPassWord(DefaultAnonymousPassword);
    cli.SetPassive(passive);
    cli.SetHostFileName(remote);
    cli.SetLocalFileName(local);
    // The steps run in order and stop at the first failure through &&; the whole sequence,
    // including quit, is timed.
    const bool ok = cli.Connect() && cli.TypeBinary() && (upload ? cli.Put() : cli.Get()) && cli.Quit();
    if (!ok)
        std::fprintf(stderr, "engine: %s\n", cli.ErrorMessage().c_str());
    return ok ? Seconds(start) : -1;
}

using Session = double (*)(uint16_t, bool, const std::string&, const std::string&, bool);

// One round of a client: download then upload, each copy compared byte for byte.
Result Round(Session session, const char* tag, RealServer& server, const std::string& work,
             bool passive)
{
    // Downloads land in the work directory under the client's tag, and uploads go to the server
    // under a tag-named file, so two clients never share a path.
    const std::string down = work + "/" + tag + "-down.bin";
    const std::string upName = std::string(tag) + "-up.bin";
    Result r;
    r.down = session(server.Port(), passive, "big.bin", down, false);
    r.up = session(server.Port(), passive, upName, work + "/big.bin", true);
    // Any copy differing from its source discards both timings of the round as -1.
    if (!SameFile(down, server.Path("big.bin")) || !SameFile(work + "/big.bin", server.Path(upName))) {
        std::fprintf(stderr, "%s: a copy differs from its source\n", tag);
        r = {-1, -1};
    }
    // Both copies are removed so the next round starts without them.
    std::filesystem::remove(down);
    std::filesystem::remove(server.Path(upName));
    return r;
}

// Keeps the shortest positive time per direction; failed rounds (-1) are ignored, and a direction
// that never succeeds stays 0.
void Best(Result& best, const Result& r)
{
    if (r.down > 0 && (best.down <= 0 || r.down < best.down))
        best.down = r.down;
    if (r.up > 0 && (best.up <= 0 || r.up < best.up))
        best.up = r.up;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Size in MiB, 256 when not given.
    const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : ""; // "active" or "passive": that mode alone
    const std::string serverName = argc > 4 ? argv[4] : "vsftpd";
    const size_t size = mib << 20;

    // Any server name other than pyftpdlib selects vsftpd.
    const RealServer::TKind kind =
        serverName == "pyftpdlib" ? RealServer::TKind::Pyftpdlib : RealServer::TKind::Vsftpd;
    if (kind == RealServer::TKind::Vsftpd && ::access("/usr/sbin/vsftpd", X_OK) != 0) {
        std::fprintf(stderr, "bench_ftp: vsftpd is not installed (no /usr/sbin/vsftpd); "
                             "scripts/setup installs it\n");
        return 2;
    }
    std::unique_ptr<RealServer> server;
    try {
        // A server that cannot start is reported with exit status 2.
        server = std::make_unique<RealServer>(kind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ftp: %s\n", e.what());
        return 2;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "bench_ftp: libcurl did not initialise\n");
        return 2;
    }
    // The work directory sits beside the server root.
    const std::string work = server->Root() + "/../work";
    std::filesystem::create_directories(work);
    // Both files come from WriteBig with the same size, so the server's and the client's sources
    // hold the same bytes.
    WriteBig(server->Path("big.bin"), size);
    WriteBig(work + "/big.bin", size);

    std::printf("%zu MiB against %s on 127.0.0.1, %zu KiB buffers, best of %d rounds\n", mib,
                RealServer::Name(kind), FtpDataChunk / 1024, rounds);
    int status = 0;
    // Passive mode first, then active; the optional mode argument skips the other one.
    for (bool passive : {true, false}) {
        if ((only == "active" && passive) || (only == "passive" && !passive))
            continue;
        Result engine, curl;
        // Each round runs libcurl and then the engine, so both see the server in the same state.
        for (int i = 0; i < rounds; ++i) {
            Best(curl, Round(&CurlSession, "libcurl", *server, work, passive));
            Best(engine, Round(&EngineSession, "engine", *server, work, passive));
        }
        const char* mode = passive ? "passive" : "active ";
        // MiB per second for a time in seconds; failed times give 0.
        auto rate = [&](double s) { return s > 0 ? double(size) / s / (1 << 20) : 0.0; };
        for (const auto& [what, e, c] : {std::tuple{"download", engine.down, curl.down},
                                         std::tuple{"upload  ", engine.up, curl.up}}) {
            // Either client failing in a direction prints FAILED and makes the exit status 1.
            if (e <= 0 || c <= 0) {
                std::printf("%s %s: FAILED (engine %s, libcurl %s)\n", mode, what,
                            e > 0 ? "ok" : "failed", c > 0 ? "ok" : "failed");
                status = 1;
                continue;
            }
            // The ratio is libcurl's time over the engine's, so above 1 means the engine was
            // faster.
            std::printf("%s %s: engine %8.1f MiB/s   libcurl %8.1f MiB/s   ratio %.2f\n", mode,
                        what, rate(e), rate(c), c / e);
        }
    }
    curl_global_cleanup();
    return status;
}
