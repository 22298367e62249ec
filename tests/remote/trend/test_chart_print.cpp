// Chart printing: the page geometry read back from the printed PDF, the paper colours, and the
// screen's colours and the recording coming back however the print ends.
#include "tests/remote/trend/TrendFixture.h"
#include "tests/remote/trend/PdfTools.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace qorm;
using namespace qorm::test;

namespace {

class ChartPrint : public TrendFixture {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        TrendFixture::SetUp();
        ASSERT_TRUE(pdfDir.isValid());
        Printer().SetPdfFolder(pdfDir.path());
        // Letter in portrait at 600 dpi, the whole paper printable.
        QPrinter& device = Printer().Device();
        device.setPageSize(QPageSize(QPageSize::Letter));
        device.setPageOrientation(QPageLayout::Portrait);
        device.setFullPage(true);
        device.setResolution(600);
        ShowTrend();
    }
    void TearDown() override
    {
        if (Printer().Printing())
            Printer().Abort();
        Printer().SetPdfFolder({});
        TrendFixture::TearDown();
    }
    QStringList Pdfs() const { return QDir(pdfDir.path()).entryList({"*.pdf"}); }

    QTemporaryDir pdfDir;
};

} // namespace

TEST_F(ChartPrint, TheLayoutOfALetterPageAt600Dpi)
{
    const TDeviceCaps caps = Printer().DeviceCaps();
    ASSERT_EQ(caps.PhysicalWidth, 5100);
    ASSERT_EQ(caps.PhysicalHeight, 6600);
    ASSERT_EQ(caps.PhysicalOffsetX, 0);
    const TChartPrintLayout l = ChartPrintLayout(caps, 1001);
    EXPECT_EQ(l.Chart.left(), 600);
    EXPECT_EQ(l.Chart.left() + l.Chart.width(), 4500);
    EXPECT_EQ(l.Chart.height(), 1560);
    EXPECT_EQ(l.Chart.top(), 2520);
    EXPECT_EQ(l.Chart.top() + l.Chart.height(), 4080);
    EXPECT_EQ(l.Header, QPoint(2550 - 500, 300));
    // Offsets move the header and the left edge, not the right edge.
    TDeviceCaps shifted = caps;
    shifted.PhysicalOffsetX = 100;
    shifted.PhysicalOffsetY = 50;
    const TChartPrintLayout s = ChartPrintLayout(shifted, 1001);
    EXPECT_EQ(s.Chart.left(), 500);
    EXPECT_EQ(s.Chart.left() + s.Chart.width(), 4500);
    EXPECT_EQ(s.Chart.height(), 1600);
    EXPECT_EQ(s.Chart.top(), 3300 - 800 - 50);
    EXPECT_EQ(s.Header, QPoint(2550 - 500 - 100, 250));
}

TEST_F(ChartPrint, ThePrintedPageShowsTheHeaderAndTheChartWhereTheyBelong)
{
    ckRecord()->setChecked(true);
    for (int i = 0; i < 30; ++i) {
        Poll(1, Display(std::to_string(i * 10000), "", std::string(22, '0')));
        fMain->UpdateTimer();
    }
    const QColor screenBack = Chart().BackWallColor, screenGrid = Chart().LeftAxis().GridColor;
    const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    Find<TSkinButton>(fTrend, "bPrint")->click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(dialogs.setups, 1);
    ASSERT_EQ(Pdfs().size(), 1);
    const QString pdf = QDir(pdfDir.path()).filePath(Pdfs()[0]);
    EXPECT_EQ(Printer().Title(), "QormRemote Chart");
    EXPECT_EQ(Printer().Font().family(), "Arial");
    EXPECT_EQ(Printer().Font().pointSize(), 12);
    EXPECT_TRUE(Tool("pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+1\\n")));

    // The header: its text, half an inch from the top (36 pt), centred on the page (306 pt).
    const QString text = Tool("pdftotext", {"-layout", pdf, "-"});
    EXPECT_TRUE(text.contains("Printed on " + today + " at ")) << text.toStdString();
    const QString boxes = Tool("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpression word("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    double headerLeft = 1e9, headerRight = 0, headerTop = -1;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        const double top = m.captured(2).toDouble();
        if (top > 100)
            continue; // the chart's own texts lie lower
        headerLeft = std::min(headerLeft, m.captured(1).toDouble());
        headerRight = std::max(headerRight, m.captured(3).toDouble());
        headerTop = headerTop < 0 ? top : std::min(headerTop, top);
    }
    ASSERT_GT(headerTop, 0) << boxes.toStdString();
    EXPECT_NEAR(headerTop, 36, 3);
    EXPECT_NEAR((headerLeft + headerRight) / 2, 306, 4);

    // The chart: its panel fills 600..4500 x 2520..4080 dots (at 150 dpi, a quarter of that).
    const QString base = QDir(pdfDir.path()).filePath("page");
    Tool("pdftoppm", {"-r", "150", "-png", "-singlefile", pdf, base});
    QImage page(base + ".png");
    ASSERT_EQ(page.size(), QSize(1275, 1650));
    // Rows and columns of the panel colour; a few such pixels at the edges of antialiased text
    // do not count.
    std::vector<int> rows(size_t(page.height())), columns(size_t(page.width()));
    int paper = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb px = page.pixel(x, y);
            if (std::abs(qRed(px) - 0x73) <= 2 && std::abs(qGreen(px) - 0x73) <= 2 && std::abs(qBlue(px) - 0x73) <= 2) {
                ++rows[size_t(y)];
                ++columns[size_t(x)];
            }
            if (qRed(px) == 0xE0 && qGreen(px) == 0xE0 && qBlue(px) == 0xE0)
                ++paper; // the back wall and the legend in their paper colour
        }
    auto firstOver = [](const std::vector<int>& v) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] > 40)
                return int(i);
        return -1;
    };
    auto lastOver = [](const std::vector<int>& v) {
        for (size_t i = v.size(); i-- > 0;)
            if (v[i] > 40)
                return int(i);
        return -1;
    };
    const int left = firstOver(columns), right = lastOver(columns), top = firstOver(rows), bottom = lastOver(rows);
    EXPECT_NEAR(left, 150, 1);
    EXPECT_NEAR(right + 1, 1125, 1);
    EXPECT_NEAR(top, 630, 1);
    EXPECT_NEAR(bottom + 1, 1020, 1);
    EXPECT_GT(paper, 10000);

    // The screen's colours and the recording are back.
    EXPECT_EQ(Chart().BackWallColor, screenBack);
    EXPECT_EQ(Chart().LeftAxis().GridColor, screenGrid);
    EXPECT_TRUE(ckRecord()->isChecked());
}

TEST_F(ChartPrint, AFailedOrCancelledPrintLeavesColoursAndRecordingAsTheyWere)
{
    ChooseTrigger(6);
    ckRecord()->setChecked(true);
    const QColor legend = Chart().LegendColor, back = Chart().BackWallColor, left = Chart().LeftWallColor,
                 floor = Chart().BottomWallColor, grid = Chart().BottomAxis().GridColor;
    auto same = [&] {
        EXPECT_EQ(Chart().LegendColor, legend);
        EXPECT_EQ(Chart().BackWallColor, back);
        EXPECT_EQ(Chart().LeftWallColor, left);
        EXPECT_EQ(Chart().BottomWallColor, floor);
        EXPECT_EQ(Chart().BottomAxis().GridColor, grid);
        EXPECT_TRUE(ckRecord()->isChecked());
    };
    // Cancelled: nothing happens, the recording was never paused.
    dialogs.answer = false;
    fMain->TriggerReference = 55;
    Find<TSkinButton>(fTrend, "bPrint")->click();
    same();
    EXPECT_EQ(fMain->TriggerReference, 55);
    EXPECT_TRUE(Pdfs().isEmpty());
    // Another document holds the printer: the message, and everything back.
    dialogs.answer = true;
    Printer().BeginDoc();
    Find<TSkinButton>(fTrend, "bPrint")->click();
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Printing in progress"});
    same();
    Printer().Abort();
    // A print while recording pauses it (the trigger reference drops to 0) and resumes it.
    const size_t points = Chart().Series(5).Count();
    Find<TSkinButton>(fTrend, "bPrint")->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(errors.empty());
    same();
    EXPECT_EQ(fMain->TriggerReference, 0);
    EXPECT_EQ(Chart().Series(5).Count(), points);
}
