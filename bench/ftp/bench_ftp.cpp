// Throughput of the FTP engine against curl, both talking to the same vsftpd on loopback.
#include "FtpClient.h"
#include "FtpNetPlatform.h"
#include "RealServer.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace qorm::ftp;
using namespace qorm::ftp::test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void WriteBig(const std::string& path, size_t size)
{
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

bool SameFile(const std::string& a, const std::string& b)
{
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

// Seconds for one curl run, or -1 when it fails.
double Curl(const std::string& args)
{
    const auto start = Clock::now();
    const int rc = std::system(("curl --silent --show-error " + args).c_str());
    return rc == 0 ? Seconds(start) : -1;
}

struct Result {
    double down = 0;
    double up = 0;
};

// The engine as curl is measured: one session per transfer (connect, log in, image type,
// transfer, quit), timed as a whole. Seconds, or -1 when it fails.
double EngineSession(RealServer& server, bool passive, const std::string& remote,
                     const std::string& local, bool upload)
{
    const auto start = Clock::now();
    TFtpClient cli(TFtpNetPlatform::Instance());
    cli.SetHostName("127.0.0.1");
    cli.SetPort(std::to_string(server.Port()));
    cli.SetUserName("anonymous");
    cli.SetPassWord(DefaultAnonymousPassword);
    cli.SetPassive(passive);
    cli.SetHostFileName(remote);
    cli.SetLocalFileName(local);
    const bool ok = cli.Connect() && cli.TypeBinary() && (upload ? cli.Put() : cli.Get()) && cli.Quit();
    return ok ? Seconds(start) : -1;
}

Result Engine(RealServer& server, const std::string& work, bool passive)
{
    Result r;
    r.down = EngineSession(server, passive, "big.bin", work + "/engine-down.bin", false);
    r.up = EngineSession(server, passive, "engine-up.bin", work + "/big.bin", true);
    if (!SameFile(work + "/engine-down.bin", server.Path("big.bin")) ||
        !SameFile(work + "/big.bin", server.Path("engine-up.bin")))
        r = {-1, -1};
    return r;
}

Result CurlRun(RealServer& server, const std::string& work, bool passive)
{
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/";
    const std::string mode = passive ? "" : "--ftp-port 127.0.0.1 ";
    Result r;
    r.down = Curl(mode + "-o '" + work + "/curl-down.bin' " + url + "big.bin");
    r.up = Curl(mode + "-T '" + work + "/big.bin' " + url + "curl-up.bin");
    if (!SameFile(work + "/curl-down.bin", server.Path("big.bin")) ||
        !SameFile(work + "/big.bin", server.Path("curl-up.bin")))
        r = {-1, -1};
    return r;
}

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
    const size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : ""; // "active" or "passive": that mode alone
    const size_t size = mib << 20;

    RealServer server(RealServer::TKind::Vsftpd);
    const std::string work = server.Root() + "/../work";
    std::filesystem::create_directories(work);
    WriteBig(server.Path("big.bin"), size);
    WriteBig(work + "/big.bin", size);

    std::printf("%zu MiB against vsftpd on 127.0.0.1, best of %d rounds\n", mib, rounds);
    int status = 0;
    for (bool passive : {true, false}) {
        if ((only == "active" && passive) || (only == "passive" && !passive))
            continue;
        Result engine, curl;
        for (int i = 0; i < rounds; ++i) {
            Best(curl, CurlRun(server, work, passive));
            Best(engine, Engine(server, work, passive));
        }
        const char* mode = passive ? "passive" : "active ";
        auto rate = [&](double s) { return s > 0 ? double(size) / s / (1 << 20) : 0.0; };
        for (const auto& [what, e, c] : {std::tuple{"download", engine.down, curl.down},
                                         std::tuple{"upload  ", engine.up, curl.up}}) {
            if (e <= 0 || c <= 0) {
                std::printf("%s %s: FAILED (engine %s, curl %s)\n", mode, what, e > 0 ? "ok" : "failed",
                            c > 0 ? "ok" : "failed");
                status = 1;
                continue;
            }
            std::printf("%s %s: engine %8.1f MiB/s   curl %8.1f MiB/s   ratio %.2f\n", mode, what,
                        rate(e), rate(c), c / e);
        }
    }
    return status;
}
