// The settings dialog through its controls: the list and its rules, the per-terminal values
// that follow the entries, OK and the close box, and what the main window sees around it.
#include "tests/remote/settings/SettingsFixture.h"

#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

using namespace qorm;
using namespace qorm::test;

namespace {

// Six addresses, paired by place with the names A to F, so a seeded list fills every one of the
// six entries the dialog shows.
const char* const kSixIPs = "127.000.000.002,127.000.000.003,127.000.000.004,127.000.000.005,"
                            "127.000.000.006,127.000.000.007";

// The tests run inside RunDialog's callback while the dialog is shown, and reach its controls by
// object name through Ctl.
class SettingsDialog : public SettingsFixture {
protected:
    static QLineEdit* NameEdit() { return Ctl<QLineEdit>("eName"); }
    static QLineEdit* IPEdit() { return Ctl<QLineEdit>("eIP"); }
    static QPushButton* Button(const char* name) { return Ctl<QPushButton>(name); }
    static void ClickOK() { QTest::mouseClick(Button("bOK"), Qt::LeftButton); }
    // Types as the operator would. The name goes in with the keyboard so that any filtering of
    // typed characters applies. The digits go into the masked address edit. Return in the name
    // edit then asks for the add, which the dialog may refuse.
    static void AddByKeys(const QString& name, const QString& digits)
    {
        NameEdit()->clear();
        NameEdit()->setFocus();
        QTest::keyClicks(NameEdit(), name);
        Type(IPEdit(), digits);
        QTest::keyClick(NameEdit(), Qt::Key_Return);
    }
    // The in-place editor of a list entry or a grid cell, while it is open.
    static QLineEdit* Editor(QAbstractItemView* view, const QModelIndex& index)
    {
        // The cast yields null both when no editor is open and when the open widget is no
        // QLineEdit, and the tests read null as "no editor".
        return qobject_cast<QLineEdit*>(view->indexWidget(index));
    }
};

// Names and addresses pair by index, and only as many entries appear as the shorter list allows.
// Entries() joins each "name/address" with "|". For example, "A,,B" against three addresses gives
// an entry with an empty name in second place.
TEST_F(SettingsDialog, TheStoredListsBecomeOneEntryPerNameWithItsAddress)
{
    struct Case {
        const char* names;
        const char* ips;
        const char* entries;
    } cases[] = {
        {"A,B", "127.000.000.002,10.1.2.3", "A/127.000.000.002|B/10.1.2.3"},
        {"A,B,", "1.1.1.1,2.2.2.2,", "A/1.1.1.1|B/2.2.2.2"}, // a trailing "," adds nothing
        {"A,,B", "1.1.1.1,2.2.2.2,3.3.3.3", "A/1.1.1.1|/2.2.2.2|B/3.3.3.3"},
        {"A,B,C", "1.1.1.1,2.2.2.2", "A/1.1.1.1|B/2.2.2.2"}, // a name without an address
        {"A", "1.1.1.1,2.2.2.2", "A/1.1.1.1"},               // an address without a name
        {"", "", ""},
    };
    // Each case seeds a fresh store and builds new forms, and DestroyForms at the end of the case
    // keeps one case's dialog from leaking into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        SeedAll(c.names, c.ips);
        CreateForms();
        RunDialog([&](QDialog&) {
            // Row 0 holds the grid's headers and rows 1 to 4 are numbered in column 0; GridColumn
            // reads rows 1 to 4 of one column, with inputs in 1 and outputs in 2.
            EXPECT_EQ(Entries(), c.entries);
            // Terminal 1's values are shown, the grid waits for a selection.
            EXPECT_EQ(GridColumn(1), (std::array<std::string, 4>{"A1", "A2", "A3", "A4"}));
            EXPECT_EQ(GridColumn(2), (std::array<std::string, 4>{"Ao1", "Ao2", "Ao3", "Ao4"}));
            // The poll interval and the print port are terminal 1's stored values, shown even
            // before any entry is chosen.
            EXPECT_EQ(Ctl<QSpinBox>("udUpdFrq")->value(), 100);
            EXPECT_EQ(Ctl<QLineEdit>("ePrnPort")->text(), "2000");
            EXPECT_FALSE(Grid()->isEnabled());
            EXPECT_EQ(Grid()->item(0, 1)->text(), "Inputs");
            EXPECT_EQ(Grid()->item(4, 0)->text(), "4");
        });
        // Each message the dialog reports lands in `errors`, so an empty vector means no message
        // box was raised.
        EXPECT_TRUE(errors.empty());
        DestroyForms();
    }
}

TEST_F(SettingsDialog, EnterAddsATypedTerminalWithDefaultValuesAndRefusesRepeats)
{
    SeedAll("Dock,Line", "127.000.000.002,127.000.000.003");
    CreateForms();
    RunDialog([&](QDialog&) {
        // "+" with an incomplete address is a character of the name.
        NameEdit()->setFocus();
        // With no complete address, '+' is not an add key and stays in the name; bAdd waits for a
        // complete address.
        QTest::keyClicks(NameEdit(), "Ga+te");
        EXPECT_EQ(NameEdit()->text(), "Ga+te");
        EXPECT_FALSE(Button("bAdd")->isEnabled());

        // The new entry is third, so a set of defaults is inserted at position 3; D and E shift
        // down, and F, pushed past position 6, is dropped.
        AddByKeys("Gate", "010001002003");
        EXPECT_EQ(Entries(), "Dock/127.000.000.002|Line/127.000.000.003|Gate/010.001.002.003");
        EXPECT_EQ(Positions(), "ABdCDE"); // a gap at 3 with the defaults, F is gone
        EXPECT_EQ(GridColumn(1), (std::array<std::string, 4>{"In 1", "In 2", "In 3", "In 4"}));
        EXPECT_TRUE(NameEdit()->text().isEmpty());
        // After an add, the address edit is back to its empty mask, with blanks where the digits
        // were.
        EXPECT_EQ(MaskedText(*IPEdit()), "   .   .   .   ");
        EXPECT_FALSE(Button("bAdd")->isEnabled());

        // The same address again ("+" in the address edit), or no name: refused quietly.
        NameEdit()->setText("Again");
        // The address repeats the one just added; bAdd is enabled by the edits being complete, not
        // by the address being new.
        Type(IPEdit(), "010001002003");
        EXPECT_TRUE(Button("bAdd")->isEnabled());
        // '+' in the address edit is the add key there, and the repeat is refused without a
        // message.
        QTest::keyClick(IPEdit(), '+');
        NameEdit()->clear();
        // A new address but an empty name: Return in the address edit refuses it too.
        Type(IPEdit(), "010001002004");
        QTest::keyClick(IPEdit(), Qt::Key_Return);
        EXPECT_EQ(List()->topLevelItemCount(), 3);
        EXPECT_EQ(Positions(), "ABdCDE");
        // OK writes the names and the addresses as two comma-joined texts, in list order.
        ClickOK();
    });
    EXPECT_EQ(RootString("QorNameList"), "Dock,Line,Gate");
    EXPECT_EQ(RootString("QorIPList"), "127.000.000.002,127.000.000.003,010.001.002.003");
    EXPECT_TRUE(errors.empty());
}

// Six entries is the limit: the sixth disables the name and address edits and bAdd.
TEST_F(SettingsDialog, TheSixthEntryLocksTheEditsAcrossShowingsUntilOneIsRemoved)
{
    SeedAll("A,B,C,D,E", "127.000.000.002,127.000.000.003,127.000.000.004,127.000.000.005,127.000.000.006");
    CreateForms();
    RunDialog([&](QDialog&) {
        AddByKeys("F", "127000000007");
        EXPECT_EQ(List()->topLevelItemCount(), 6);
        EXPECT_FALSE(Button("bAdd")->isEnabled());
        EXPECT_FALSE(NameEdit()->isEnabled());
        EXPECT_FALSE(IPEdit()->isEnabled());
    }); // close box
    // The close box dropped the sixth entry, yet this showing starts with the edits disabled, and
    // only a delete enables them.
    RunDialog([&](QDialog&) {
        EXPECT_EQ(List()->topLevelItemCount(), 5);
        EXPECT_FALSE(NameEdit()->isEnabled());
        EXPECT_FALSE(IPEdit()->isEnabled());
        Select(4);
        QTest::keyClick(List(), Qt::Key_Delete);
        EXPECT_EQ(List()->topLevelItemCount(), 4);
        EXPECT_TRUE(NameEdit()->isEnabled());
        EXPECT_TRUE(IPEdit()->isEnabled());
    });
}

TEST_F(SettingsDialog, DeletingSelectedEntriesKeepsEveryOtherTerminalsValues)
{
    SeedAll("A,B,C,D,E,F", kSixIPs);
    CreateForms();
    RunDialog([&](QDialog&) {
        // The Delete key without a selection only reloads the grid (entry 1).
        QTest::keyClick(List(), Qt::Key_Delete);
        EXPECT_EQ(List()->topLevelItemCount(), 6);
        // Two non-adjacent entries are deleted together; each removal shifts the later terminals'
        // values up and leaves defaults at position 6.
        List()->topLevelItem(1)->setSelected(true);
        List()->topLevelItem(3)->setSelected(true);
        QTest::keyClick(List(), Qt::Key_Delete);
        EXPECT_EQ(Entries(), "A/127.000.000.002|C/127.000.000.004|E/127.000.000.006|F/127.000.000.007");
        EXPECT_EQ(Positions(), "ACEFdd");
        ClickOK();
    });
    EXPECT_EQ(RootString("QorNameList"), "A,C,E,F");
    // OK keeps the values where the deletes moved them.
    EXPECT_EQ(Positions(), "ACEFdd");
}

TEST_F(SettingsDialog, MovesExchangeTheValuesAndKeepTheGridEdits)
{
    SeedAll("A,B,C", "127.000.000.002,127.000.000.003,127.000.000.004");
    CreateForms();
    RunDialog([&](QDialog&) {
        // Selecting an entry enables the grid and loads that terminal's labels.
        Select(1);
        EXPECT_TRUE(Grid()->isEnabled());
        EXPECT_EQ(GridColumn(1)[0], "B1");
        // Row 1, column 1 is the first input label; the edit is not stored yet.
        Grid()->item(1, 1)->setText("Bx");
        // Ctrl+Up stores the shown grid edit into B's values before swapping them with A's, so
        // "Bx" travels with B to position 1.
        QTest::keyClick(List(), Qt::Key_Up, Qt::ControlModifier);
        EXPECT_EQ(Entries(), "B/127.000.000.003|A/127.000.000.002|C/127.000.000.004");
        EXPECT_EQ(tv::ReadPosition(1)->InputLabels, "Bx,B2,B3,B4");
        EXPECT_EQ(*tv::ReadPosition(2), Letter('A'));
        EXPECT_EQ(GridColumn(1)[0], "Bx");
        // The move buttons follow the selected entry, which is now the first one.
        EXPECT_FALSE(Button("bUp")->isEnabled());
        EXPECT_TRUE(Button("bDn")->isEnabled());

        // Up on the first and down on the last change nothing, even with the buttons off.
        QTest::keyClick(List(), Qt::Key_Up, Qt::ControlModifier);
        Select(2);
        QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(Entries(), "B/127.000.000.003|A/127.000.000.002|C/127.000.000.004");
        // Position 1 holds B with an edited label, which Positions cannot show as a letter, so
        // only positions 2 to 6 are compared.
        EXPECT_EQ(Positions().substr(1), "ACDEF");

        Select(0);
        // bDn does what Ctrl+Down does: it swaps A's and B's values back, and "Bx" moves with B to
        // position 2.
        QTest::mouseClick(Button("bDn"), Qt::LeftButton);
        EXPECT_EQ(Entries(), "A/127.000.000.002|B/127.000.000.003|C/127.000.000.004");
        EXPECT_EQ(*tv::ReadPosition(1), Letter('A'));
        EXPECT_EQ(tv::ReadPosition(2)->InputLabels, "Bx,B2,B3,B4");
        ClickOK();
    });
    EXPECT_EQ(RootString("QorNameList"), "A,B,C");
    // OK leaves the values where the moves put them.
    EXPECT_EQ(tv::ReadPosition(2)->InputLabels, "Bx,B2,B3,B4");
}

TEST_F(SettingsDialog, AnAddressPartAbove255IsRefusedWithAMessageAndNothingStored)
{
    SeedAll("A,B", "127.000.000.002,127.000.000.003");
    CreateForms();
    RunDialog([&](QDialog& d) {
        const struct {
            const char* digits;
            const char* shown;
        } refused[] = {
            {"999999999999", "999.999.999.999"},
            {"127000000256", "127.000.000.256"},
            {"300001001001", "300.001.001.001"},
        };
        // Each part is checked on its own; any part over 255 refuses the whole address with one
        // message, quoted in its dotted, zero-padded form.
        for (const auto& r : refused) {
            SCOPED_TRACE(r.shown);
            // Clearing `errors` first makes the count of one apply to this address alone.
            errors.clear();
            AddByKeys("Far", r.digits);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string("'") + r.shown + "' is not a valid address: give each part 0 to 255");
            EXPECT_EQ(Entries(), "A/127.000.000.002|B/127.000.000.003");
            EXPECT_EQ(Positions(), "ABCDEF");
            // The typed text stays to be corrected.
            EXPECT_EQ(MaskedText(*IPEdit()).toStdString(), r.shown);
            EXPECT_EQ(NameEdit()->text(), "Far");
        }
        errors.clear();
        // 255 in every part is the top of the range and is taken without a message.
        AddByKeys("Top", "255255255255");
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(Entries(), "A/127.000.000.002|B/127.000.000.003|Top/255.255.255.255");
        ClickOK();
        // A valid OK closes the dialog.
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(RootString("QorIPList"), "127.000.000.002,127.000.000.003,255.255.255.255");
}

TEST_F(SettingsDialog, APortOutside1To65535IsRefusedWithAMessageAndNothingStored)
{
    SeedAll("A,B", "127.000.000.002,127.000.000.003");
    CreateForms();
    RunDialog([&](QDialog& d) {
        auto* port = Ctl<QLineEdit>("ePrnPort");
        // Both ends fail: 0 and negatives below the range, 65536 and larger above it, including a
        // number too long for 32 bits.
        for (const char* typed : {"70000", "65536", "0", "-1", "99999999999"}) {
            SCOPED_TRACE(typed);
            const std::string message = std::string("'") + typed + "' is not a valid port: give 1 to 65535";
            // OK stores nothing and the dialog stays open.
            Select(0);
            port->setText(typed);
            // The grid edit shows that a refused store keeps unsaved edits on screen rather than
            // discarding them.
            Grid()->item(1, 1)->setText("Changed");
            errors.clear();
            // OK validates the port before it writes anything, so the refusal leaves the dialog
            // open.
            ClickOK();
            EXPECT_TRUE(d.isVisible());
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], message);
            // Choosing another entry stores nothing either and keeps the shown entry.
            errors.clear();
            // Leaving an entry stores its shown values first, so a bad port also blocks the change
            // of selection: entry 0 stays current with its texts.
            Select(1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], message);
            EXPECT_EQ(List()->indexOfTopLevelItem(List()->currentItem()), 0);
            EXPECT_EQ(port->text().toStdString(), typed);
            EXPECT_EQ(GridColumn(1)[0], "Changed");
            EXPECT_EQ(Positions(), "ABCDEF");
            // Nothing reaches the store: the stored addresses and every terminal's values are
            // unchanged.
            EXPECT_EQ(RootString("QorIPList"), "127.000.000.002,127.000.000.003");
        }
        // Moving the entry would store the shown values too: refused the same way.
        errors.clear();
        QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(Entries(), "A/127.000.000.002|B/127.000.000.003");
        EXPECT_EQ(Positions(), "ABCDEF");

        // The ends of the range are ports.
        errors.clear();
        // 65535 passes, and leaving entry 0 stores it into terminal 1 along with the "Changed"
        // label.
        port->setText("65535");
        Select(1);
        EXPECT_EQ(tv::ReadPosition(1)->LPrintPort, 65535);
        port->setText("1");
        // Entry 1 is now shown, so OK stores port 1 into terminal 2.
        ClickOK();
        EXPECT_TRUE(errors.empty()) << errors.front();
    });
    EXPECT_EQ(tv::ReadPosition(2)->LPrintPort, 1);
    EXPECT_EQ(tv::ReadPosition(1)->InputLabels, "Changed,A2,A3,A4");
}

// The subnet dialog is driven directly through SetSubnetText and bOKClick, without the settings
// dialog around it.
TEST_F(SettingsDialog, ASubnetPartAbove255IsRefusedWithAMessage)
{
    SeedAll("", "");
    CreateForms();
    fSubnet->show();
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"999.999.999", false},
        {"192.168.256", false},
        {"256.000.000", false},
        {"255.255.255", true},
        {"127.000.000", true},
        {"127.000.  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        errors.clear();
        // The result is reset so that an acceptance from the previous case cannot pass for this
        // one.
        fSubnet->setResult(0);
        fSubnet->SetSubnetText(c.text);
        fSubnet->bOKClick();
        EXPECT_EQ(fSubnet->result() == QDialog::Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(errors.empty()) << errors.front();
            // An accepted subnet hides the dialog, so it is shown again for the next case.
            fSubnet->show();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], std::string("'") + c.text + "' is not a valid subnet: give each part 0 to 255");
            EXPECT_TRUE(fSubnet->isVisible());
        }
    }
    fSubnet->hide();
}

TEST_F(SettingsDialog, NoCommaReachesANameOrALabelWhereverItIsTyped)
{
    SeedAll("Dock,Line", "127.000.000.002,127.000.000.003");
    CreateForms();
    RunDialog([&](QDialog&) {
        NameEdit()->setFocus();
        // The comma is dropped as it is typed, and the rest of the text joins up.
        QTest::keyClicks(NameEdit(), "Yard,West");
        EXPECT_EQ(NameEdit()->text(), "YardWest");
        NameEdit()->clear();

        // The grid, once an entry is selected.
        Select(0);
        // Row 2, column 1 is the second input label.
        const QModelIndex cell = Grid()->model()->index(2, 1);
        Grid()->edit(cell);
        QLineEdit* cellEditor = Editor(Grid(), cell);
        ASSERT_NE(cellEditor, nullptr);
        cellEditor->selectAll();
        QTest::keyClicks(cellEditor, "Door,Gate");
        QTest::keyClick(cellEditor, Qt::Key_Return);
        QApplication::processEvents(); // the editor commits from a queued call
        EXPECT_EQ(Grid()->item(2, 1)->text(), "DoorGate");

        // In-place editing of a name (F2): no "," and at most 13 characters.
        QTest::keyClick(List(), Qt::Key_F2);
        const QModelIndex name = List()->model()->index(0, 0);
        QLineEdit* nameEditor = Editor(List(), name);
        ASSERT_NE(nameEditor, nullptr);
        nameEditor->selectAll();
        QTest::keyClicks(nameEditor, "Warehouse,North-East");
        QTest::keyClick(nameEditor, Qt::Key_Return);
        QApplication::processEvents();
        // With the comma dropped, only the first 13 characters stay: "Warehouse" has 9 and "Nort"
        // 4.
        EXPECT_EQ(List()->topLevelItem(0)->text(0), "WarehouseNort");

        // F2 without a focused entry opens nothing.
        List()->setCurrentItem(nullptr);
        QTest::keyClick(List(), Qt::Key_F2);
        for (int row = 0; row < List()->topLevelItemCount(); ++row)
            EXPECT_EQ(Editor(List(), List()->model()->index(row, 0)), nullptr) << row;
        ClickOK();
    });
    EXPECT_EQ(RootString("QorNameList"), "WarehouseNort,Line");
    // The cell edit was stored into terminal 1's input labels at OK.
    EXPECT_EQ(tv::ReadPosition(1)->InputLabels, "A1,DoorGate,A3,A4");
}

TEST_F(SettingsDialog, ADoubleClickTakesAnEntryBackIntoTheEdits)
{
    SeedAll("A,B,C", "127.000.000.002,10.1.2.3,127.000.000.004");
    CreateForms();
    RunDialog([&](QDialog&) {
        Select(1);
        // The centre of entry 1's row, in viewport coordinates, which the mouse events expect.
        const QPoint at = List()->visualItemRect(List()->topLevelItem(1)).center();
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(NameEdit()->text(), "B");
        EXPECT_EQ(MaskedText(*IPEdit()), "010.001.002.003");
        // The entry leaves the list, and its values leave position 2; the later ones shift up and
        // position 6 gets defaults.
        EXPECT_EQ(Entries(), "A/127.000.000.002|C/127.000.000.004");
        EXPECT_EQ(Positions(), "ACDEFd");
        EXPECT_TRUE(Button("bAdd")->isEnabled());
        // Added back at the end, with the defaults: its old values went with it.
        QTest::keyClick(NameEdit(), Qt::Key_Return);
        EXPECT_EQ(Entries(), "A/127.000.000.002|C/127.000.000.004|B/010.001.002.003");
        // Added as the third entry, it gets defaults inserted at position 3; the defaults at
        // position 6 are pushed out.
        EXPECT_EQ(Positions(), "ACdDEF");
    });
}

TEST_F(SettingsDialog, OkWritesTheListTheSwitchesAndTheShownTerminalsValues)
{
    // The last two arguments seed the current terminal number and the keypad switch; the keypad's
    // part is borne out by the close-box test.
    SeedAll("A,B,C", "127.000.000.002,127.000.000.003,127.000.000.004", 2, false);
    CreateForms();
    fMain->LoadSettings();
    ASSERT_EQ(fMain->udQorNum->Position(), 2);
    const int result = RunDialog([&](QDialog&) {
        Select(2);
        Grid()->item(1, 1)->setText("Scale");
        // Emptying the fourth output label leaves a trailing separator: "Co1,Co2,Co3,".
        Grid()->item(4, 2)->setText("");
        Ctl<QSpinBox>("udUpdFrq")->setValue(350);
        // "abc" is no number, so it passes the check and is stored as the default port 1749.
        Ctl<QLineEdit>("ePrnPort")->setText("abc");
        Ctl<QCheckBox>("ckKeypad")->setChecked(true);
        Ctl<QCheckBox>("ckHints")->setChecked(false);
        // Unchecking hints turns them off in the open dialogs at once, before OK.
        EXPECT_FALSE(ShowHints(fSettings));
        EXPECT_FALSE(ShowHints(fChartSettings));
        // The subnet dialog's timeout is written as NetScanTimeout when OK is clicked here.
        fSubnet->SetTimeout(300);
        ClickOK();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(RootString("QorNameList"), "A,B,C");
    EXPECT_EQ(RootString("QorIPList"), "127.000.000.002,127.000.000.003,127.000.000.004");
    EXPECT_EQ(RootInteger("CurrentQorNumber"), 2);
    EXPECT_EQ(RootInteger("NetScanTimeout"), 300);
    EXPECT_EQ(RootInteger("ShowHints"), 0);
    EXPECT_EQ(RootInteger("KeypadEnabled"), 1);
    // The fields are, in order, input labels, output labels, poll interval and print port.
    EXPECT_EQ(*tv::ReadPosition(3), (tv::TTerminalValues{"Scale,C2,C3,C4", "Co1,Co2,Co3,", 350, 1749}));
    // Only the shown terminal's values are written, so positions 1 and 2 still hold their letters.
    EXPECT_EQ(Positions().substr(0, 2), "AB");

    // An empty list is written as two empty texts.
    RunDialog([&](QDialog&) {
        // Every entry is selected, and one Delete empties the list.
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            List()->topLevelItem(i)->setSelected(true);
        QTest::keyClick(List(), Qt::Key_Delete);
        ClickOK();
    });
    EXPECT_EQ(RootString("QorNameList"), "");
    EXPECT_EQ(RootString("QorIPList"), "");
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsDialog, TheCloseBoxPutsBackTheKeypadThePollAndEveryMovedValue)
{
    // Runs once with the keypad off and once with it on, so that restoring each state is checked.
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        SeedAll("A,B,C", "127.000.000.002,127.000.000.003,127.000.000.004", 1, before);
        CreateForms();
        fMain->LoadSettings();
        // The poll timer only runs with the keypad on, so it is started to match.
        if (before)
            fMain->Update->start();
        ASSERT_EQ(fMain->b5->isEnabled(), before);
        // The whole store before the dialog opens, for comparison after the close box.
        const auto store = TRegistry::ExportText("", storePath);
        fMain->lDisplay->setText("Connect failed");
        RunDialog([&](QDialog&) {
            EXPECT_EQ(fMain->lDisplay->text(), "Editing Settings");
            EXPECT_FALSE(fMain->b5->isEnabled());
            EXPECT_FALSE(fMain->Update->isActive());
            // Each step changes the store while the dialog is open: an add, a delete, a move, and
            // a grid edit stored by leaving its entry.
            Ctl<QCheckBox>("ckKeypad")->setChecked(!before);
            AddByKeys("D", "127000000005");
            Select(0);
            QTest::keyClick(List(), Qt::Key_Delete);
            Select(1);
            QTest::keyClick(List(), Qt::Key_Up, Qt::ControlModifier);
            Select(1);
            Grid()->item(1, 1)->setText("edited");
            Select(0);
            ASSERT_NE(Positions(), "ABCDEF");
        });
        EXPECT_EQ(fMain->b5->isEnabled(), before);
        EXPECT_EQ(fMain->eInput->isReadOnly(), !before);
        EXPECT_EQ(fMain->Update->isActive(), before);
        EXPECT_EQ(fMain->lDisplay->text(), "Connect failed");
        EXPECT_EQ(Positions(), "ABCDEF");
        // Only the window position, which the dialog stores when it opens, may differ.
        auto withoutPosition = [](std::string text) {
            for (const char* name : {"\"LeftPosition\"", "\"TopPosition\""}) {
                const size_t at = text.find(name);
                if (at != std::string::npos)
                    text.erase(at, text.find('\n', at) - at);
            }
            return text;
        };
        // Apart from the window position, the close box restores the store exactly, including the
        // moved values and the lists.
        EXPECT_EQ(withoutPosition(*TRegistry::ExportText("", storePath)), withoutPosition(*store));
        EXPECT_TRUE(errors.empty());
        DestroyForms();
    }
}

TEST_F(SettingsDialog, TheCloseBoxLeavesWhatAnotherProgramStoredMeanwhile)
{
    SeedAll("A,B,C", "127.000.000.002,127.000.000.003,127.000.000.004");
    CreateForms();
    // Another program's import: output labels for terminal 1 of the stored list, which the
    // dialog has just moved, and input labels for terminal 5, which it never touched.
    const QString import = dir.filePath("outside.reg");
    {
        QFile f(import);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::string text = "REGEDIT4\n\n";
        // The import sets only position 1's output labels and position 5's input labels.
        text += "[HKEY_LOCAL_MACHINE\\" + tv::PositionKey(1) + "]\n\"OutputLabels\"=\"X1,X2,X3,X4\"\n\n";
        text += "[HKEY_LOCAL_MACHINE\\" + tv::PositionKey(5) + "]\n\"InputLabels\"=\"Y1,Y2,Y3,Y4\"\n";
        f.write(text.c_str());
    }
    RunDialog([&](QDialog&) {
        Select(1);
        QTest::keyClick(List(), Qt::Key_Up, Qt::ControlModifier);
        ASSERT_EQ(Positions().substr(0, 2), "BA");
        QProcess tool;
        // The import runs as a separate process while the dialog is open and after its swap of
        // positions 1 and 2.
        tool.start(QStringLiteral(QORM_BIN_DIR "/qormreg"), {QStringLiteral("import"), import});
        ASSERT_TRUE(tool.waitForFinished(10000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    });
    // The dialog's move is undone; the imported values stay.
    tv::TTerminalValues first = Letter('A'), fifth = Letter('E');
    first.OutputLabels = "X1,X2,X3,X4";
    fifth.InputLabels = "Y1,Y2,Y3,Y4";
    EXPECT_EQ(tv::ReadPosition(1), first);
    EXPECT_EQ(tv::ReadPosition(2), Letter('B'));
    EXPECT_EQ(tv::ReadPosition(5), fifth);
    EXPECT_EQ(Positions().substr(2, 2), "CD");
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsDialog, OkIsRefusedAfterAShowThatCouldNotLoad)
{
    SeedAll("A,B", "127.000.000.002,127.000.000.003");
    // Without NetScanTimeout the dialog's load fails as it is shown.
    ASSERT_NO_FATAL_FAILURE(DeleteValue(kRoot, "NetScanTimeout"));
    CreateForms();
    RunDialog([&](QDialog& d) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "Failed to get data for 'NetScanTimeout'");
        // The failed load leaves the list empty.
        EXPECT_EQ(List()->topLevelItemCount(), 0);
        // OK after a failed load is refused with its own message, so an empty list cannot
        // overwrite the stored one.
        ClickOK();
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[1].find("could not be loaded"), std::string::npos) << errors[1];
    });
    EXPECT_EQ(RootString("QorNameList"), "A,B");
    EXPECT_EQ(RootString("QorIPList"), "127.000.000.002,127.000.000.003");

    // Once the store is whole again, the next showing loads and OK works.
    WriteRoot("NetScanTimeout", 100);
    const int result = RunDialog([&](QDialog&) { ClickOK(); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(SettingsDialog, AFailedWriteAtOkIsReportedAndTheDialogStaysOpen)
{
    SeedAll("A", "127.000.000.002");
    CreateForms();
    const int result = RunDialog([&](QDialog& d) {
        AddByKeys("B", "127000000003");
        // A read-only store makes OK's first write fail.
        ASSERT_EQ(::chmod(storePath.c_str(), 0400), 0);
        ClickOK();
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        ASSERT_EQ(errors.size(), 1u);
        // The write fails before the list is reached; the dialog stays open and unaccepted.
        EXPECT_EQ(errors[0], "Failed to set data for 'InputLabels'"); // the shown terminal's, first
        // Write access is restored, and the second OK stores the list with B.
        ASSERT_EQ(::chmod(storePath.c_str(), 0600), 0);
        ClickOK();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(RootString("QorNameList"), "A,B");
}

TEST_F(SettingsDialog, ThePollIntervalStaysAtOrAboveTheStoredMinimum)
{
    SeedAll("A", "127.000.000.002");
    // The stored minimum and step set the spin box's minimum and single step.
    WriteRoot("MinimumRefreshInterval", 250);
    WriteRoot("RefreshIntervalIncrement", 50);
    CreateForms();
    RunDialog([&](QDialog&) {
        QSpinBox* interval = Ctl<QSpinBox>("udUpdFrq");
        EXPECT_EQ(interval->minimum(), 250);
        EXPECT_EQ(interval->singleStep(), 50);
        EXPECT_EQ(interval->value(), 250); // terminal 1 holds 100
        // Stepping down from the minimum stays at the minimum.
        interval->stepDown();
        EXPECT_EQ(interval->value(), 250);
        // Typed below the minimum: not taken.
        interval->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(interval->findChild<QLineEdit*>(), "120");
        ClickOK();
    });
    EXPECT_GE(tv::ReadPosition(1)->RefreshInterval, 250);
}

TEST_F(SettingsDialog, TheMainWindowWaitsWhileOpenAndReconnectsAfterOk)
{
    SeedAll("A", "127.000.000.002");
    CreateForms();
    // With terminal 1 identified, FormShow connects and starts the poll timer.
    Identify(1, "SCALE-1", "QORM");
    fMain->FormShow();
    ASSERT_EQ(fMain->lDisplay->text(), "Connected");
    ASSERT_TRUE(fMain->Update->isActive());
    // The dialog stores this position when it opens, as the callback checks.
    fMain->move(33, 44);
    // Clearing the log makes Count see only what this settings session causes.
    log.clear();
    // The callback runs when bSettingsClick opens the dialog. While it runs, the main window shows
    // blanks and the editing text, and keeps its keypad off.
    SetOperator([&](QDialog&) {
        EXPECT_FALSE(fMain->Update->isActive());
        EXPECT_EQ(fMain->lWeight->text(), "-------");
        EXPECT_EQ(fMain->lDisplay->text(), "Editing Settings");
        EXPECT_FALSE(fMain->b5->isEnabled());
        EXPECT_TRUE(fMain->eInput->isReadOnly());
        EXPECT_EQ(RootInteger("LeftPosition"), 33);
        EXPECT_EQ(RootInteger("TopPosition"), 44);
        AddByKeys("B", "127000000003");
        ClickOK();
    });
    fMain->bSettingsClick();
    // OK: the main window reloads and registers the new list.
    EXPECT_EQ(Count("register 1 127.000.000.002,127.000.000.003 2"), 1);
    EXPECT_EQ(fMain->lDisplay->text(), "Connected");
    EXPECT_TRUE(fMain->Update->isActive());
    EXPECT_EQ(fMain->pos(), QPoint(33, 44));
}

} // namespace
