// The trend recorder against a simulated terminal through the real library: a weight trigger
// starts the recording, points arrive at the poll's rate, and the chart prints to a PDF.
#include "tests/remote/panel/SimPanelFixture.h"
#include "tests/support/FakePrintDialogs.h"
#include "tests/remote/trend/PdfTools.h"

#include "platform/chart/Chart.h"
#include "platform/print/PrintDialogs.h"
#include "platform/print/Printer.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace qorm;
using namespace qorm::test;

namespace {

class TrendEndToEnd : public SimPanelFixture {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        SimPanelFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            StartSimulator({"--terminals", "1", "--first", "127.0.0.2", "--print-ms", "0", "--heartbeat-ms", "0"}));
        TRegistry::ImportFile(QORM_SOURCE_DIR "/resources/registry/qormremote-defaults.reg", storePath);
        Seed("Dock", "127.000.000.002", 1, true);
        CreateForms(&library);
        fMain->show();
        QApplication::processEvents();
        ASSERT_EQ(fMain->lDisplay->text(), "Connected");
        ASSERT_TRUE(pdfDir.isValid());
        Printer().SetPdfFolder(pdfDir.path());
        SetPrintDialogs(&dialogs);
    }
    void TearDown() override
    {
        SetPrintDialogs(nullptr);
        Printer().SetPdfFolder({});
        SimPanelFixture::TearDown();
    }

    FakePrintDialogs dialogs;
    QTemporaryDir pdfDir;
};

} // namespace

TEST_F(TrendEndToEnd, AWeightTriggerRecordsTheSimulatedWeightAndTheChartPrints)
{
    // An empty platform, settled.
    ASSERT_EQ(sim.command("load 1 1 0").rfind("OK", 0), 0u);
    fMain->bTrend->SetDown(true);
    fMain->bTrendClick();
    ASSERT_TRUE(fTrend->isVisible());
    TChart& chart = fTrend->Chart();
    EXPECT_EQ(chart.Title, "Dock Chart");
    EXPECT_EQ(chart.LeftAxis().Title, "kg");
    // The poll shows the empty platform.
    QTRY_COMPARE_WITH_TIMEOUT(fMain->WeightValue, 0, 5000);
    auto* ckRecord = fTrend->findChild<QCheckBox*>("ckRecord");
    auto* ckTriggered = fTrend->findChild<QCheckBox*>("ckTriggered");
    auto* cbTrigger = fTrend->findChild<QComboBox*>("cbTrigger");
    cbTrigger->setCurrentIndex(0);
    emit cbTrigger->activated(0);
    ckTriggered->setChecked(true);
    const int reference = fMain->TriggerReference;
    EXPECT_EQ(reference, 0);
    QTest::qWait(300);
    EXPECT_FALSE(ckRecord->isChecked()); // a settled weight does not fire

    // A load of 2500 kg: the weight climbs and the trigger fires on its way.
    ASSERT_EQ(sim.command("load 1 1 2500").rfind("OK", 0), 0u);
    QTRY_VERIFY_WITH_TIMEOUT(ckRecord->isChecked(), 5000);
    EXPECT_FALSE(ckTriggered->isChecked());
    const TChartSeries& weight = chart.Series(0);
    QTRY_VERIFY_WITH_TIMEOUT(weight.Count() >= 10, 10000);
    // One point per tick, 0.1 s apart on the time axis, and the time axis follows.
    for (size_t i = 1; i < weight.Count(); ++i)
        ASSERT_NEAR(weight.X(i) - weight.X(i - 1), 0.1, 1e-9) << i;
    EXPECT_NEAR(fTrend->ElapsedSeconds(), weight.X(weight.Count() - 1) + 0.1, 1e-9);
    EXPECT_GT(std::abs(weight.Y(0) - reference), 100);
    EXPECT_EQ(chart.Series(5).Count(), weight.Count() + 1); // the inputs since the firing tick
    EXPECT_EQ(chart.Series(1).Count(), 0u);                 // scale A's pen is off

    // Print: header and chart on one page, recording going on afterwards. The weight axis to
    // the load and the weight's pen in a colour nothing else on the page has.
    fTrend->findChild<QLineEdit*>("eMax")->setText("3000");
    fTrend->eMaxExit();
    chart.Series(0).Color = QColor(255, 0, 0);
    chart.Series(0).Width = 3;
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    fTrend->findChild<TSkinButton*>("bPrint")->click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_FALSE(Printer().LastOutputFile().isEmpty());
    const QString pdf = Printer().LastOutputFile();
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.contains("Printed on " + today + " at ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Dock Chart"));
    EXPECT_TRUE(text.contains("kg"));
    const QString base = QDir(pdfDir.path()).filePath("page");
    Tool("pdftoppm", {"-r", "100", "-png", "-singlefile", pdf, base});
    const QImage page(base + ".png");
    ASSERT_FALSE(page.isNull());
    // The weight's line: far more red than its legend entry alone.
    int red = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb px = page.pixel(x, y);
            if (qRed(px) > 180 && qGreen(px) < 80 && qBlue(px) < 80)
                ++red;
        }
    EXPECT_GT(red, 200);
    EXPECT_TRUE(ckRecord->isChecked());
    const size_t before = weight.Count();
    QTRY_VERIFY_WITH_TIMEOUT(weight.Count() > before, 5000);
}
