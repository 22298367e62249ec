// The net scan of a loopback /24 of the tests' own against simulated terminals listening on the
// print port 1749.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/remote/settings/SettingsFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace qorm;
using namespace qorm::test;

namespace {

const QColor kGreen(0, 128, 0), kLime(0, 255, 0);

constexpr uint16_t kPrintPort = 1749;
// Hosts of the scanned /24 that the tests themselves listen on: the simulated terminals
// .20-.22 and the silent listener .9.
constexpr int kFirstTerminal = 20, kTerminals = 3, kSilentHost = 9;

// A /24 below 127.149.0.0/16 (a block no demo or hand-run simulator uses) in which nothing else
// may listen on the print port while the tests run: every host but the tests' own is held by a
// bound socket that never listens, which a scan finds refused like a free address and which keeps
// anyone else from binding there. Claimed in ascending order, starting with .1 (always held), so
// a second test run trying the same /24 fails at once and moves on to the next.
class ScanSubnet {
public:
    ScanSubnet()
    {
        for (int tried = 0; tried < 256 && held_.empty(); ++tried)
            Claim((::getpid() + tried) % 256);
    }
    ~ScanSubnet() { Release(); }
    bool Claimed() const { return !held_.empty(); }
    // "127.149.5.20"
    std::string Host(int host) const { return "127.149." + std::to_string(third_) + "." + std::to_string(host); }
    // "127.149.005.020", as the terminal list stores it.
    std::string Padded(int host) const
    {
        char text[24];
        std::snprintf(text, sizeof text, "127.149.%03d.%03d", third_, host);
        return text;
    }
    // The subnet as the net-scan dialog takes it.
    std::string Subnet() const { return Padded(0).substr(0, 11); }

private:
    void Claim(int third)
    {
        third_ = third;
        for (int host = 1; host <= 254; ++host) {
            // The tests' own hosts are only seen free here; the tests bind them themselves.
            const bool own = host == kSilentHost || (host >= kFirstTerminal && host < kFirstTerminal + kTerminals);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(kPrintPort);
            inet_pton(AF_INET, Host(host).c_str(), &sa.sin_addr);
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                if (fd >= 0)
                    ::close(fd);
                Release();
                return;
            }
            if (own)
                ::close(fd);
            else
                held_.push_back(fd);
        }
    }
    void Release()
    {
        for (int fd : held_)
            ::close(fd);
        held_.clear();
    }

    int third_ = 0;
    std::vector<int> held_;
};

// One claim for the whole run of the tests.
const ScanSubnet& Net()
{
    static const ScanSubnet subnet;
    return subnet;
}

// The dialog scans through the fake library of the panel's fixture; only the simulated
// terminals' print ports take part.
class NetScan : public WithSimulator<SettingsFixture> {
protected:
    void SetUp() override
    {
        WithSimulator::SetUp();
        ASSERT_TRUE(Net().Claimed()) << "no /24 below 127.149.0.0/16 is free on port " << kPrintPort;
        subnet = Net().Subnet();
        ASSERT_NO_FATAL_FAILURE(StartSimulator({"--terminals", std::to_string(kTerminals), "--first", Net().Host(kFirstTerminal),
                                                "--print-ms", "0", "--heartbeat-ms", "0"},
                                               false));
        ASSERT_EQ(sim.printPort(), kPrintPort);
    }

    // What the dialog showed after each address: whether the LED was lit, and in which colours.
    struct Step {
        bool led = false;
        QColor pen, brush;
    };
    void Record(std::function<void(const QString&)> also = {})
    {
        steps.clear();
        fSettings->OnScanStep = [this, also](const QString& address) {
            auto* led = Ctl<TShape>("shLED");
            steps[address.toStdString()] = {led->isVisible(), led->PenColor(), led->BrushColor()};
            EXPECT_EQ(Ctl<QLabel>("lCurrentIP")->text(), address);
            EXPECT_TRUE(Ctl<QProgressBar>("ProgBar")->isVisible());
            EXPECT_EQ(Ctl<QPushButton>("bScan")->text(), "&Stop");
            if (also)
                also(address);
        };
    }
    void ExpectIdle()
    {
        EXPECT_FALSE(fSettings->Scanning());
        EXPECT_EQ(Ctl<QPushButton>("bScan")->text(), "Net &Scan");
        EXPECT_FALSE(Ctl<QProgressBar>("ProgBar")->isVisible());
        EXPECT_EQ(Ctl<QProgressBar>("ProgBar")->value(), 0);
        EXPECT_TRUE(Ctl<QLabel>("lCurrentIP")->text().isEmpty());
    }
    void ExpectFound(const std::string& address)
    {
        const Step& s = steps[address];
        EXPECT_TRUE(s.led) << address;
        EXPECT_EQ(s.pen, kGreen) << address;
        EXPECT_EQ(s.brush, kLime) << address;
    }

    std::map<std::string, Step> steps;
};

TEST_F(NetScan, FoundTerminalsLightTheLedAndJoinTheListUnlessListed)
{
    SeedAll("", "");
    CreateForms();
    const auto store = TRegistry::ExportText("", storePath);
    RunDialog([&](QDialog&) {
        Record();
        fSettings->bScanClick();
        EXPECT_EQ(steps.size(), 254u);
        EXPECT_EQ(Entries(), "Qor1/" + Net().Padded(20) + "|Qor2/" + Net().Padded(21) + "|Qor3/" + Net().Padded(22));
        for (int host : {20, 21, 22})
            ExpectFound(Net().Host(host));
        EXPECT_FALSE(steps[Net().Host(19)].led);
        EXPECT_FALSE(steps[Net().Host(23)].led);
        ExpectIdle();
    });
    // Found entries are not stored until OK (closed with the close box here).
    EXPECT_EQ(TRegistry::ExportText("", storePath)->size(), store->size());

    // Listed under its padded address: not again; listed in another form: added once more.
    SeedAll("Known,Other", Net().Padded(21) + "," + Net().Host(22));
    RunDialog([&](QDialog&) {
        Record();
        fSettings->bScanClick();
        EXPECT_EQ(Entries(), "Known/" + Net().Padded(21) + "|Other/" + Net().Host(22) + "|Qor3/" + Net().Padded(20) + "|Qor4/" + Net().Padded(22));
        ExpectFound(Net().Host(21));
    });
}

TEST_F(NetScan, WithSixEntriesAFindLightsTheLedButAddsNothing)
{
    SeedAll("A,B,C,D,E", "127.000.000.002,127.000.000.003,127.000.000.004,127.000.000.005,127.000.000.006");
    CreateForms();
    RunDialog([&](QDialog&) {
        Record();
        fSettings->bScanClick();
        EXPECT_EQ(List()->topLevelItemCount(), 6);
        EXPECT_EQ(List()->topLevelItem(5)->text(0), "Qor6");
        EXPECT_EQ(List()->topLevelItem(5)->text(1).toStdString(), Net().Padded(20));
        ExpectFound(Net().Host(21));
        ExpectFound(Net().Host(22));
        // The scan leaves the list editor's state alone: Add still refuses the seventh.
        EXPECT_TRUE(Ctl<QLineEdit>("eName")->isEnabled());
    });
}

TEST_F(NetScan, AStopClickDuringTheWaitEndsTheScanAndTheNextClickStartsAgain)
{
    SeedAll("", "");
    CreateForms();
    RunDialog([&](QDialog&) {
        // The stop click arrives through the event loop while the scan waits at an address.
        Record([](const QString& address) {
            if (address.toStdString() == Net().Host(5))
                QTimer::singleShot(0, fSettings, [] { QTest::mouseClick(Ctl<QPushButton>("bScan"), Qt::LeftButton); });
        });
        QTest::mouseClick(Ctl<QPushButton>("bScan"), Qt::LeftButton);
        EXPECT_EQ(subnetShown, 1);
        EXPECT_LE(steps.size(), 10u) << "the stop click was not handled during the scan";
        EXPECT_EQ(steps.count(Net().Host(20)), 0u);
        EXPECT_EQ(List()->topLevelItemCount(), 0);
        ExpectIdle();

        Record();
        QTest::mouseClick(Ctl<QPushButton>("bScan"), Qt::LeftButton);
        EXPECT_EQ(subnetShown, 2);
        EXPECT_EQ(steps.size(), 254u);
        EXPECT_EQ(List()->topLevelItemCount(), 3);
        ExpectIdle();
    });
}

TEST_F(NetScan, TheSubnetDialogStartsNothingWithoutACompleteSubnetAndAGoodWait)
{
    SeedAll("", "");
    CreateForms();
    RunDialog([&](QDialog&) {
        Record();
        subnet = ""; // its close box
        fSettings->bScanClick();
        subnet = "127.000.  ";
        fSettings->bScanClick();
        EXPECT_EQ(subnetShown, 2);
        EXPECT_TRUE(steps.empty());
        ExpectIdle();
    });

    // A wait typed over the up-down that is none of its values is refused before any scan.
    auto* wait = fSubnet->findChild<QSpinBox*>("udTimeout");
    ASSERT_NE(wait, nullptr);
    fSubnet->show();
    wait->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(wait->findChild<QLineEdit*>(), "7");
    fSubnet->bOKClick();
    EXPECT_NE(fSubnet->result(), QDialog::Accepted);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "'7' is not a valid wait: give 50 to 2000 msec");
    wait->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(wait->findChild<QLineEdit*>(), "150");
    fSubnet->bOKClick();
    EXPECT_EQ(fSubnet->result(), QDialog::Accepted);
    EXPECT_EQ(fSubnet->Timeout(), 150);
}

// A listener whose queue is full: connection attempts to it get no answer at all.
class SilentAddress {
public:
    explicit SilentAddress(const char* ip)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(kPrintPort);
        inet_pton(AF_INET, ip, &sa.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(listener_, 0) == 0;
        for (int k = 0; ok_ && k < 3; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            fillers_.push_back(fd);
        }
        ::usleep(50000); // the handshakes of the fillers settle
    }
    ~SilentAddress()
    {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    bool ok() const { return ok_; }

private:
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

TEST_F(NetScan, EachAddressCostsAtMostTheWait)
{
    SilentAddress silent(Net().Host(kSilentHost).c_str());
    ASSERT_TRUE(silent.ok());
    SeedAll("", "");
    CreateForms();
    waitMs = 400;
    RunDialog([&](QDialog&) {
        QElapsedTimer clock;
        std::map<std::string, qint64> spent;
        qint64 last = 0;
        Record([&](const QString& address) {
            spent[address.toStdString()] = clock.elapsed() - last;
            last = clock.elapsed();
        });
        clock.start();
        fSettings->bScanClick();
        // Refused addresses end at once, the silent one after its wait; the whole scan is far
        // below 254 waits.
        EXPECT_GE(spent[Net().Host(kSilentHost)], 350);
        EXPECT_LT(spent[Net().Host(kSilentHost)], 1500);
        EXPECT_LT(clock.elapsed(), 254 * 400 / 4);
        EXPECT_EQ(List()->topLevelItemCount(), 3);
    });
}

TEST_F(NetScan, OkDuringAScanWritesAtOnceAndClosesWhenTheScanHasEnded)
{
    SeedAll("", "");
    CreateForms();
    bool visibleAfterOk = false;
    const int result = RunDialog([&](QDialog& d) {
        Record([&](const QString& address) {
            if (address.toStdString() == Net().Host(21)) {
                QTest::mouseClick(Ctl<QPushButton>("bOK"), Qt::LeftButton);
                visibleAfterOk = d.isVisible() && fSettings->Scanning() == false;
            }
        });
        fSettings->bScanClick();
        EXPECT_EQ(steps.count(Net().Host(22)), 0u) << "the scan went on after OK";
        ExpectIdle();
    });
    EXPECT_TRUE(visibleAfterOk);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(RootString("QorNameList"), "Qor1,Qor2");
    EXPECT_EQ(RootString("QorIPList"), Net().Padded(20) + "," + Net().Padded(21));
}

} // namespace
