// The operator adds a simulated terminal in the settings dialog, and the main window, through
// the real library, shows that terminal's display.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/remote/settings/SettingsFixture.h"

#include "platform/skin/SkinLabel.h"

#include <QApplication>

#include <cstdlib>

using namespace qorm;
using namespace qorm::test;

namespace {

class SettingsEndToEnd : public WithSimulator<SettingsFixture> {
protected:
    void SetUp() override
    {
        WithSimulator::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            StartSimulator({"--terminals", "4", "--first", "127.0.0.2", "--print-ms", "0", "--heartbeat-ms", "0"}));
    }
};

TEST_F(SettingsEndToEnd, AFourthTerminalAddedInTheDialogShowsItsDisplay)
{
    SeedAll("Dock,Line,Yard", "127.000.000.002,127.000.000.003,127.000.000.004");
    CreateForms(&library);
    fMain->show();
    QApplication::processEvents(); // the show handler: load, register, identify
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");

    // The callback runs when bSettingsClick opens the dialog; it adds "Gate" as the fourth entry
    // and clicks OK.
    SetOperator([&](QDialog&) {
        auto* name = Ctl<QLineEdit>("eName");
        name->setFocus();
        QTest::keyClicks(name, "Gate");
        Type(Ctl<QLineEdit>("eIP"), "127000000005");
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(List()->topLevelItemCount(), 4);
        QTest::mouseClick(Ctl<QPushButton>("bOK"), Qt::LeftButton);
    });
    fMain->bSettingsClick();
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    // After OK the main window reloads the four addresses, and the terminal selector's maximum
    // follows.
    EXPECT_EQ(fMain->TerminalIPs.size(), 4);
    EXPECT_EQ(fMain->udQorNum->Max(), 4);

    fMain->udQorNum->SetPosition(4);
    // The title shows the address without leading zeros.
    EXPECT_EQ(fMain->lQorName->text(), "Gate - 127.0.0.5");
    const std::string display = Display("4444", "GATE SCALE", std::string(22, '0'));
    std::string escaped;
    // Spaces in the display text are sent as "\s" in the simulator command.
    for (char c : display)
        escaped += c == ' ' ? std::string("\\s") : std::string(1, c);
    // rfind with position 0 tests that the reply starts with "OK".
    ASSERT_EQ(sim.command("set 4 bd001 " + escaped).rfind("OK", 0), 0u);
    // Leaves time for the main window's poll to read the new display.
    QTest::qWait(400);
    EXPECT_EQ(fMain->lWeight->text(), "4444");
    // The display line keeps its padding to 16 characters.
    EXPECT_EQ(fMain->lDisplay->text(), "GATE SCALE      ");
    EXPECT_TRUE(errors.empty());
}

} // namespace
