// The chart settings dialog on the trend window's chart: live changes, the ten-pen limit, OK
// storing for the terminal, Cancel putting the chart back.
#include "tests/remote/trend/TrendFixture.h"

#include "remote/trend/TfChartSettings.h"

#include <QColorDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

using namespace qorm;
using namespace qorm::test;

namespace {

class ChartSettings : public TrendFixture {
protected:
    void SetUp() override
    {
        TrendFixture::SetUp();
        ShowTrend();
    }
    // Runs the dialog: `inside` works its controls while it is up; colour dialogs answer
    // `pick` (or are cancelled when it is invalid).
    int Run(const std::function<void(QDialog&)>& inside)
    {
        SetModalRunner([this, inside](QDialog& d) {
            if (auto* color = qobject_cast<QColorDialog*>(&d)) {
                ++colorDialogs;
                if (!pick.isValid())
                    return int(QDialog::Rejected);
                color->setCurrentColor(pick);
                return int(QDialog::Accepted);
            }
            inside(d);
            return d.result();
        });
        return fChartSettings->ShowModal();
    }
    QListWidget* ckbVars() { return Find<QListWidget>(fChartSettings, "ckbVars"); }
    void Toggle(int item, bool on) { ckbVars()->item(item)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    void Click(const char* name) { Find<QPushButton>(fChartSettings, name)->click(); }
    // A mouse button released over a colour box.
    void ReleaseOver(const char* name)
    {
        QWidget* box = Find<QWidget>(fChartSettings, name);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(3, 3), box->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(box, &up);
    }

    QColor pick;
    int colorDialogs = 0;
};

} // namespace

TEST_F(ChartSettings, AtMostTenPensAreDrawn)
{
    Run([&](QDialog&) {
        // Pens 1, 6-9 are on by the initial content; five more make ten.
        for (int item : {1, 2, 3, 4, 9})
            Toggle(item, true);
        EXPECT_EQ(fChartSettings->ActivePens(), 10);
        EXPECT_TRUE(Chart().Series(9).Active); // live
        Toggle(10, true);
        EXPECT_EQ(ckbVars()->item(10)->checkState(), Qt::Unchecked);
        EXPECT_FALSE(Chart().Series(10).Active);
        EXPECT_EQ(fChartSettings->ActivePens(), 10);
        // One off, then the eleventh goes on.
        Toggle(1, false);
        EXPECT_FALSE(Chart().Series(1).Active);
        Toggle(10, true);
        EXPECT_TRUE(Chart().Series(10).Active);
        Click("bOK");
    });
    EXPECT_EQ(StoredInt("\\Qor1\\ChartPens\\Pen2", "Active"), 0);
    EXPECT_EQ(StoredInt("\\Qor1\\ChartPens\\Pen11", "Active"), 1);
    EXPECT_EQ(StoredInt("\\Qor1\\ChartPens\\Pen12", "Active"), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ChartSettings, CancelPutsBackEverythingChangedLive)
{
    TChart& chart = Chart();
    const QColor weight = chart.Series(0).Color, scaleA = chart.Series(1).Color, back = chart.BackWallColor;
    const QColor gridColor = chart.LeftAxis().GridColor;
    pick = QColor(10, 200, 30);
    const int result = Run([&](QDialog&) {
        Find<QSpinBox>(fChartSettings, "UpDown1")->setValue(4);
        Find<QSpinBox>(fChartSettings, "UpDown2")->setValue(3); // an inactive pen too
        Toggle(1, true);
        Toggle(0, false);
        ReleaseOver("Shape1");
        ReleaseOver("Shape2");
        ReleaseOver("shBack");
        ReleaseOver("shLGrid");
        Find<QCheckBox>(fChartSettings, "ckLGrid")->setChecked(false);
        Find<QCheckBox>(fChartSettings, "ckBGrid")->setChecked(false);
        Find<QCheckBox>(fChartSettings, "ck3DView")->setChecked(true);
        // All of it shows at once.
        EXPECT_EQ(chart.Series(0).Width, 4);
        EXPECT_EQ(chart.Series(0).Color, pick);
        EXPECT_EQ(chart.Series(1).Color, pick);
        EXPECT_TRUE(chart.Series(1).Active);
        EXPECT_FALSE(chart.Series(0).Active);
        EXPECT_EQ(chart.BackWallColor, pick);
        EXPECT_EQ(chart.LeftAxis().GridColor, pick);
        EXPECT_FALSE(chart.LeftAxis().GridVisible);
        EXPECT_FALSE(chart.BottomAxis().GridVisible);
        EXPECT_TRUE(chart.View3D.Enabled);
        Click("bCancel");
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(colorDialogs, 4);
    EXPECT_EQ(chart.Series(0).Width, 1);
    EXPECT_EQ(chart.Series(1).Width, 1);
    EXPECT_EQ(chart.Series(0).Color, weight);
    EXPECT_EQ(chart.Series(1).Color, scaleA); // an inactive pen's colour too
    EXPECT_TRUE(chart.Series(0).Active);
    EXPECT_FALSE(chart.Series(1).Active);
    EXPECT_EQ(chart.BackWallColor, back);
    EXPECT_EQ(chart.LeftAxis().GridColor, gridColor);
    EXPECT_TRUE(chart.LeftAxis().GridVisible);
    EXPECT_TRUE(chart.BottomAxis().GridVisible);
    EXPECT_FALSE(chart.View3D.Enabled);
    // Nothing was stored.
    EXPECT_EQ(StoredInt("\\Qor1\\ChartPens\\Pen1", "Width"), 1);
    EXPECT_EQ(StoredInt("\\Qor1", "3DViewEnabled"), 0);
    // The close box is a Cancel too.
    Run([&](QDialog& d) {
        Find<QCheckBox>(fChartSettings, "ck3DView")->setChecked(true);
        d.reject();
    });
    EXPECT_FALSE(chart.View3D.Enabled);
}

TEST_F(ChartSettings, OkStoresForTheTerminalSelectedAtThatMoment)
{
    pick = QColor(0x12, 0x34, 0x56);
    const int result = Run([&](QDialog&) {
        ReleaseOver("Shape3");  // scale B, not drawn: its colour is stored all the same
        ReleaseOver("shBottom");
        Find<QSpinBox>(fChartSettings, "UpDown6")->setValue(2);
        Find<QCheckBox>(fChartSettings, "ck3DView")->setChecked(true);
        Find<QCheckBox>(fChartSettings, "ckBGrid")->setChecked(false);
        fMain->udQorNum->SetPosition(2);
        Click("bOK");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(StoredInt("\\Qor2\\ChartPens\\Pen3", "Color"), 0x563412);
    EXPECT_EQ(StoredInt("\\Qor2\\ChartPens\\Pen3", "Active"), 0);
    EXPECT_EQ(StoredInt("\\Qor2\\ChartPens\\Pen6", "Width"), 2);
    EXPECT_EQ(StoredInt("\\Qor2", "3DBottomWallColor"), 0x563412);
    EXPECT_EQ(StoredInt("\\Qor2", "3DViewEnabled"), 1);
    EXPECT_EQ(StoredInt("\\Qor2\\ChartGrids\\Bottom", "Visible"), 0);
    EXPECT_EQ(StoredInt("\\Qor1", "3DViewEnabled"), 0);
    // A cancelled colour dialog changes nothing.
    pick = QColor();
    Run([&](QDialog&) {
        ReleaseOver("Shape1");
        Click("bOK");
    });
    EXPECT_EQ(StoredInt("\\Qor2\\ChartPens\\Pen1", "Color"), 0xC0C0C0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ChartSettings, OpeningAppliesTheStoredWidthsGridsAnd3D)
{
    Store("\\Qor1\\ChartPens\\Pen1", "Width", 3);
    Store("\\Qor1\\ChartGrids\\Left", "Visible", 0);
    Store("\\Qor1\\ChartPens\\Pen2", "Color", 0x00FFFF);
    TChart& chart = Chart();
    ASSERT_EQ(chart.Series(0).Width, 1);
    // The chart was put in 3D without storing it; the store says 2D.
    chart.View3D.Enabled = true;
    Run([&](QDialog&) {
        EXPECT_EQ(chart.Series(0).Width, 3);
        EXPECT_FALSE(chart.LeftAxis().GridVisible);
        EXPECT_FALSE(chart.View3D.Enabled);
        // Colour boxes show the store without touching the chart.
        EXPECT_NE(chart.Series(1).Color, QColor(255, 255, 0));
        EXPECT_EQ(ckbVars()->item(0)->checkState(), Qt::Checked);
        Click("bOK");
    });
    // A pen key without a colour: the opening stops there with the store's message.
    ASSERT_NO_FATAL_FAILURE(DeleteValue(std::string(kRoot) + "\\Qor1\\ChartPens\\Pen4", "Color"));
    Find<TSkinButton>(fTrend, "bSettings")->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed to get data for 'Color'");
}

// Each background colour box shows its colour on its own element of the chart and on no other.
TEST_F(ChartSettings, EachColourBoxSetsItsOwnElement)
{
    TChart& chart = Chart();
    auto colours = [&] {
        return std::vector<QColor>{chart.BackWallColor, chart.LeftWallColor, chart.BottomWallColor,
                                   chart.LeftAxis().GridColor, chart.BottomAxis().GridColor};
    };
    const struct {
        const char* box;
        size_t element; // in the order of colours()
    } cases[] = {{"shBack", 0}, {"shLeft", 1}, {"shBottom", 2}, {"shLGrid", 3}, {"shBGrid", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        pick = QColor(0x11, 0x22 + int(c.element), 0x33);
        const std::vector<QColor> before = colours();
        Run([&](QDialog&) {
            ReleaseOver(c.box);
            const std::vector<QColor> after = colours();
            for (size_t i = 0; i < after.size(); ++i)
                EXPECT_EQ(after[i], i == c.element ? pick : before[i]) << "element " << i;
            Click("bCancel");
        });
    }
    EXPECT_TRUE(errors.empty());
}
