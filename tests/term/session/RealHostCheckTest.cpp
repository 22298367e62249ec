// The look-up of the real Telnet hosts and their shell, asked of stand-ins in a folder of the
// test's own: a host counts only when it offers what the tests need, and the look-up names
// the one that is missing, quickly, however the stand-in behaves.
#include "tests/support/RealHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>

using namespace qorm::test;
namespace fs = std::filesystem;

namespace {

struct HostCase {
    const char* name;
    TRealHost (*host)();
    std::string script; // the stand-in's body after "#!/bin/sh"; empty: there is no program
    bool executable;
    bool present; // the look-up finds what the tests need
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << c.name;
}

class RealHostCheck : public ::testing::TestWithParam<HostCase> {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "qorm-realhost-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    fs::path Dir;
};

TEST_P(RealHostCheck, NamesTheHostThatIsMissing)
{
    const HostCase& c = GetParam();
    TRealHost host = c.host();
    host.path = (Dir / "stand-in").string();
    if (!c.script.empty()) {
        std::ofstream(host.path) << "#!/bin/sh\n"
                                 << c.script << "\n";
        fs::permissions(host.path, c.executable ? fs::perms::owner_all : fs::perms::owner_read);
    }

    const auto start = std::chrono::steady_clock::now();
    const std::string why = RealHostMissing(host, 1000);
    const auto took = std::chrono::steady_clock::now() - start;

    if (c.present) {
        EXPECT_EQ(why, "");
    } else {
        EXPECT_NE(why, "") << "a stand-in that lacks it counted as the host";
        EXPECT_NE(why.find(host.path), std::string::npos) << why;
    }
    // Told within the answer's bound (and a margin for a busy machine), not at a test's time-out.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// Answers as busybox does: the applets with --list, an applet it lacks with an error.
std::string Busybox(const std::string& applets)
{
    return "if [ \"$1\" = --list ]; then printf '" + applets + "'; exit 0; fi\n"
                                                               "echo \"$1: applet not found\" >&2; exit 127";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, RealHostCheck,
    ::testing::Values(
        HostCase{"BusyboxWithTelnetd", BusyboxTelnetd, Busybox("sh\\ntelnet\\ntelnetd\\nvi\\n"), true, true},
        // Debian's dynamic busybox: a telnet client, no server.
        HostCase{"BusyboxWithoutTelnetd", BusyboxTelnetd, Busybox("sh\\ntelnet\\nvi\\n"), true, false},
        HostCase{"BusyboxThatFails", BusyboxTelnetd, "echo telnetd; exit 1", true, false},
        HostCase{"BusyboxThatNeverAnswers", BusyboxTelnetd, "exec sleep 60", true, false},
        HostCase{"BusyboxNotExecutable", BusyboxTelnetd, Busybox("telnetd\\n"), false, false},
        HostCase{"BusyboxNotThere", BusyboxTelnetd, "", false, false},
        HostCase{"InetTelnetd", InetTelnetd,
                 "echo 'Usage: telnetd [OPTION...]'\n"
                 "echo '  -E, --exec-login=STRING    set program to be executed instead of /bin/login'",
                 true, true},
        // Another daemon at the same path: no way to name the login program.
        HostCase{"OtherTelnetd", InetTelnetd, "echo 'Usage: telnetd [-l LOGIN] [-p PORT] [-F]'", true,
                 false},
        HostCase{"Shell", Shell, "exec /bin/sh \"$@\"", true, true},
        HostCase{"ShellWithoutStty", Shell, "PATH=/nonexistent; export PATH; exec /bin/sh \"$@\"", true,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
