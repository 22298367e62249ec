// The net scan of 127.0.0.x against simulated terminals listening on the print port 1749.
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

#include <map>

using namespace qorm;
using namespace qorm::test;

namespace {

// The simulated terminals: 127.0.0.20, .21 and .22.
const QColor kGreen(0, 128, 0), kLime(0, 255, 0);

// The dialog scans through the fake library of the panel's fixture; only the simulated
// terminals' print ports take part.
class NetScan : public WithSimulator<SettingsFixture> {
protected:
    void SetUp() override
    {
        WithSimulator::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartSimulator(
            {"--terminals", "3", "--first", "127.0.0.20", "--print-ms", "0", "--heartbeat-ms", "0"}, false));
        ASSERT_EQ(sim.printPort(), 1749);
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
        EXPECT_EQ(Entries(), "Qor1/127.000.000.020|Qor2/127.000.000.021|Qor3/127.000.000.022");
        for (const char* a : {"127.0.0.20", "127.0.0.21", "127.0.0.22"})
            ExpectFound(a);
        EXPECT_FALSE(steps["127.0.0.19"].led);
        EXPECT_FALSE(steps["127.0.0.23"].led);
        ExpectIdle();
    });
    // Found entries are not stored until OK (closed with the close box here).
    EXPECT_EQ(TRegistry::ExportText("", storePath)->size(), store->size());

    // Listed under its padded address: not again; listed in another form: added once more.
    SeedAll("Known,Other", "127.000.000.021,127.0.0.22");
    RunDialog([&](QDialog&) {
        Record();
        fSettings->bScanClick();
        EXPECT_EQ(Entries(), "Known/127.000.000.021|Other/127.0.0.22|Qor3/127.000.000.020|Qor4/127.000.000.022");
        ExpectFound("127.0.0.21");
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
        EXPECT_EQ(List()->topLevelItem(5)->text(1), "127.000.000.020");
        ExpectFound("127.0.0.21");
        ExpectFound("127.0.0.22");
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
            if (address == "127.0.0.5")
                QTimer::singleShot(0, fSettings, [] { QTest::mouseClick(Ctl<QPushButton>("bScan"), Qt::LeftButton); });
        });
        QTest::mouseClick(Ctl<QPushButton>("bScan"), Qt::LeftButton);
        EXPECT_EQ(subnetShown, 1);
        EXPECT_LE(steps.size(), 10u) << "the stop click was not handled during the scan";
        EXPECT_EQ(steps.count("127.0.0.20"), 0u);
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
        sa.sin_port = htons(1749);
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
    SilentAddress silent("127.0.0.9");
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
        EXPECT_GE(spent["127.0.0.9"], 350);
        EXPECT_LT(spent["127.0.0.9"], 1500);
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
            if (address == "127.0.0.21") {
                QTest::mouseClick(Ctl<QPushButton>("bOK"), Qt::LeftButton);
                visibleAfterOk = d.isVisible() && fSettings->Scanning() == false;
            }
        });
        fSettings->bScanClick();
        EXPECT_EQ(steps.count("127.0.0.22"), 0u) << "the scan went on after OK";
        ExpectIdle();
    });
    EXPECT_TRUE(visibleAfterOk);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(RootString("QorNameList"), "Qor1,Qor2");
    EXPECT_EQ(RootString("QorIPList"), "127.000.000.020,127.000.000.021");
}

} // namespace
