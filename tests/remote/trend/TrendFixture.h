// The trend window among the program's forms, on a store seeded with the initial content and a
// list of two terminals; the library, sounds and print dialogs are answered by the test.
#pragma once

#include "tests/remote/panel/PanelFixture.h"

#include "platform/chart/Chart.h"
#include "platform/print/PrintDialogs.h"
#include "tests/support/FakePrintDialogs.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

namespace qorm::test {

class TrendFixture : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
        Seed("Alpha,Beta", "127.000.000.002,127.000.000.003");
        access.fields["/j1/wt103"] = {0, "kg"};
        access.fields["/j2/wt103"] = {0, "lb"};
        CreateForms();
        fMain->LoadSettings();
        SetPrintDialogs(&dialogs);
    }
    void TearDown() override
    {
        SetPrintDialogs(nullptr);
        PanelFixture::TearDown();
    }

    void ShowTrend()
    {
        fMain->bTrend->SetDown(true);
        fMain->bTrendClick();
        ASSERT_TRUE(fTrend->isVisible());
    }

    template <typename T>
    T* Find(QWidget* form, const char* name)
    {
        T* c = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QCheckBox* ckRecord() { return Find<QCheckBox>(fTrend, "ckRecord"); }
    QCheckBox* ckTriggered() { return Find<QCheckBox>(fTrend, "ckTriggered"); }
    QCheckBox* ckAutoScroll() { return Find<QCheckBox>(fTrend, "ckAutoScroll"); }
    QComboBox* cbTrigger() { return Find<QComboBox>(fTrend, "cbTrigger"); }
    QSpinBox* udSpanSec() { return Find<QSpinBox>(fTrend, "udSpanSec"); }
    QSpinBox* udWeightChange() { return Find<QSpinBox>(fTrend, "udWeightChange"); }
    QLineEdit* eMax() { return Find<QLineEdit>(fTrend, "eMax"); }
    TChart& Chart() { return fTrend->Chart(); }

    // The user's Enter in the left maximum: a click into the field, then the key.
    void EnterInMax()
    {
        QTest::mouseClick(eMax(), Qt::LeftButton);
        QTest::keyClick(eMax(), Qt::Key_Return);
    }

    // The user picks a trigger source.
    void ChooseTrigger(int item)
    {
        cbTrigger()->setCurrentIndex(item);
        emit cbTrigger()->activated(item);
    }

    int StoredInt(const std::string& key, const char* name)
    {
        TRegistry reg(storePath);
        EXPECT_TRUE(reg.OpenKeyReadOnly(std::string(kRoot) + key)) << key;
        return reg.ReadInteger(name);
    }
    void Store(const std::string& key, const char* name, int value)
    {
        TRegistry reg(storePath);
        ASSERT_TRUE(reg.OpenKey(std::string(kRoot) + key, false)) << key;
        reg.WriteInteger(name, value);
    }

    FakePrintDialogs dialogs;
};

} // namespace qorm::test
