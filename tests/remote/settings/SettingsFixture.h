// The settings dialog among the program's windows (the panel's fixture: private store, fake
// library), with its controls found by name and the modal dialogs answered by the test.
#pragma once

#include "tests/remote/panel/PanelFixture.h"

#include "remote/settings/DialogControls.h"
#include "remote/settings/TerminalStore.h"
#include "remote/settings/TerminalValues.h"
#include "remote/settings/TfSettings.h"
#include "remote/settings/TfSubnet.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <ostream>

namespace qorm::terminal_values {
// A failed comparison shows the values, not their bytes.
inline void PrintTo(const TTerminalValues& v, std::ostream* os)
{
    *os << "{" << v.InputLabels << " | " << v.OutputLabels << " | " << v.RefreshInterval << " | " << v.LPrintPort << "}";
}
} // namespace qorm::terminal_values

namespace qorm::test {

namespace tv = terminal_values;

class SettingsFixture : public PanelFixture {
protected:
    // The initial content with the terminal list, each position holding the values of its
    // letter (position 1 'A', ...).
    void SeedAll(const std::string& names, const std::string& ips, int current = 1, bool keypad = true)
    {
        std::string reg = RootSeed(names, ips, current, keypad);
        reg += "\"NetScanTimeout\"=" + RegDword(50) + "\n";
        reg += "\"MinimumRefreshInterval\"=" + RegDword(100) + "\n\"RefreshIntervalIncrement\"=" + RegDword(25) + "\n\n";
        for (int p = 1; p <= 6; ++p) {
            const tv::TTerminalValues v = Letter(char('A' + p - 1));
            reg += "[HKEY_LOCAL_MACHINE\\" + tv::PositionKey(p) + "]\n";
            reg += "\"InputLabels\"=\"" + v.InputLabels + "\"\n\"OutputLabels\"=\"" + v.OutputLabels + "\"\n";
            reg += "\"RefreshInterval\"=" + RegDword(v.RefreshInterval) + "\n\"LPrintPort\"=" + RegDword(v.LPrintPort) + "\n";
            reg += "\"HeartbeatMessage\"=\"\"\n\n";
        }
        QFile::remove(QString::fromStdString(storePath));
        ImportRegText(reg, dir.filePath("seed.reg").toStdString(), storePath);
    }
    static tv::TTerminalValues Letter(char c)
    {
        const std::string l(1, c);
        return {l + "1," + l + "2," + l + "3," + l + "4", l + "o1," + l + "o2," + l + "o3," + l + "o4",
                100 + (c - 'A') * 25, 2000 + (c - 'A')};
    }
    // The positions as letters: 'd' the defaults, '?' anything else.
    static std::string Positions()
    {
        std::string s;
        for (int p = 1; p <= 6; ++p) {
            const auto v = tv::ReadPosition(p);
            char c = '?';
            if (v && *v == tv::TTerminalValues{})
                c = 'd';
            for (char l = 'A'; v && l <= 'F'; ++l)
                if (*v == Letter(l))
                    c = l;
            s += c;
        }
        return s;
    }
    std::string RootString(const std::string& name)
    {
        TRegistry reg(storePath);
        EXPECT_TRUE(reg.OpenKeyReadOnly(kRoot));
        return reg.ReadString(name);
    }
    int RootInteger(const std::string& name)
    {
        TRegistry reg(storePath);
        EXPECT_TRUE(reg.OpenKeyReadOnly(kRoot));
        return reg.ReadInteger(name);
    }

    template <typename T = QWidget>
    static T* Ctl(const char* name)
    {
        T* w = fSettings->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QTreeWidget* List() { return Ctl<QTreeWidget>("lvIPs"); }
    static QTableWidget* Grid() { return Ctl<QTableWidget>("Grid"); }

    // The entries as "name/ip" joined by "|".
    static std::string Entries()
    {
        std::string s;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) {
            if (i)
                s += '|';
            s += List()->topLevelItem(i)->text(0).toStdString() + "/" + List()->topLevelItem(i)->text(1).toStdString();
        }
        return s;
    }
    static std::array<std::string, 4> GridColumn(int column)
    {
        std::array<std::string, 4> cells;
        for (int r = 1; r <= 4; ++r)
            cells[size_t(r - 1)] = Grid()->item(r, column)->text().toStdString();
        return cells;
    }

    // Shows the settings dialog while `operate` plays the operator: the dialog ends with OK when
    // the operator's OK closed it, else with its close box. The net-scan dialog is answered
    // with `subnet` and `waitMs` (an empty subnet: its close box).
    int RunDialog(const std::function<void(QDialog&)>& operate)
    {
        SetOperator(operate);
        return fSettings->ShowModal();
    }
    // The same, for a dialog that the main window opens.
    void SetOperator(const std::function<void(QDialog&)>& operate)
    {
        SetModalRunner([this, operate](QDialog& d) {
            if (&d == fSubnet) {
                ++subnetShown;
                if (subnet.empty())
                    return int(QDialog::Rejected);
                fSubnet->SetSubnetText(QString::fromStdString(subnet));
                fSubnet->SetTimeout(waitMs);
                return int(QDialog::Accepted);
            }
            d.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
            operate(d);
            const int result = d.result() == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
            d.hide();
            return result;
        });
    }

    // Types into an edit from its first position.
    static void Type(QLineEdit* edit, const QString& keys)
    {
        edit->setFocus();
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, keys);
    }
    // Makes the entry the list's focused and only selected one, as a click does.
    static void Select(int index)
    {
        List()->setCurrentItem(List()->topLevelItem(index));
    }

    std::string subnet = "127.000.000";
    int waitMs = 200;
    int subnetShown = 0;
};

} // namespace qorm::test
