// The shared printer prints real PDF files; poppler's tools read them back.
#include "platform/print/Printer.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qorm;

namespace {

QString PdfInfo(const QString& file)
{
    QProcess p;
    p.start("pdfinfo", {file});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString Field(const QString& info, const QString& name)
{
    for (const QString& line : info.split('\n'))
        if (line.startsWith(name + ":"))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdfinfo").isEmpty())
            GTEST_SKIP() << "poppler-utils missing";
        ASSERT_TRUE(dir.isValid());
        printer.SetPdfFolder(dir.path());
    }
    QTemporaryDir dir;
    TPrinter printer;
};

} // namespace

TEST_F(PrinterTest, DocumentsGoToNumberedPdfFilesWithTheKeptTitleAndFont)
{
    printer.SetTitle("Scale Chart");
    QFont courier("DejaVu Sans Mono");
    courier.setPointSize(8);
    printer.SetFont(courier);

    printer.BeginDoc();
    EXPECT_TRUE(printer.Printing());
    printer.Canvas().drawText(100, 100, "first page");
    printer.NewPage();
    printer.Canvas().drawText(100, 100, "second page");
    printer.EndDoc();
    const QString first = printer.LastOutputFile();

    // A second document keeps the title and font without setting them again.
    printer.BeginDoc();
    EXPECT_EQ(printer.Canvas().font().family(), courier.family());
    EXPECT_EQ(printer.Canvas().font().pointSize(), 8);
    printer.Canvas().drawText(100, 100, "again");
    printer.EndDoc();
    const QString second = printer.LastOutputFile();

    EXPECT_TRUE(first.endsWith("print-001.pdf")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("print-002.pdf")) << second.toStdString();
    const QString info1 = PdfInfo(first), info2 = PdfInfo(second);
    EXPECT_EQ(Field(info1, "Pages"), "2");
    EXPECT_EQ(Field(info2, "Pages"), "1");
    EXPECT_EQ(Field(info1, "Title"), "Scale Chart");
    EXPECT_EQ(Field(info2, "Title"), "Scale Chart");
}

TEST_F(PrinterTest, AnOpenDocumentRefusesEveryOtherStart)
{
    printer.BeginDoc();
    try {
        printer.BeginDoc();
        FAIL() << "a second document started";
    } catch (const EPrinter& e) {
        EXPECT_STREQ(e.what(), "Printing in progress");
    }
    EXPECT_TRUE(printer.Printing()); // the first document goes on
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    EXPECT_THROW(printer.Canvas(), EPrinter);
    EXPECT_THROW(printer.NewPage(), EPrinter);
}

TEST_F(PrinterTest, DeviceCapsDescribeThePageInDeviceUnits)
{
    printer.Device().setPageSize(QPageSize(QPageSize::A4));
    const TDeviceCaps caps = printer.DeviceCaps();
    EXPECT_EQ(caps.LogPixelsX, 300);
    EXPECT_EQ(caps.LogPixelsY, 300);
    // A4 at 300 dpi is 2480 x 3508 dots; the printable area lies inside the paper.
    EXPECT_NEAR(caps.PhysicalWidth, 2480, 2);
    EXPECT_NEAR(caps.PhysicalHeight, 3508, 2);
    EXPECT_GE(caps.PhysicalOffsetY, 0);
    EXPECT_LE(caps.PhysicalOffsetY + caps.VertRes, caps.PhysicalHeight);
    EXPECT_LE(caps.PhysicalOffsetX + caps.HorzRes, caps.PhysicalWidth);
}

TEST_F(PrinterTest, FormPrintingPutsTheWidgetImageOnThePage)
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "pdftoppm missing";
    QWidget form;
    form.resize(200, 100);
    form.setAutoFillBackground(true);
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    form.setPalette(pal);
    PrintWidget(printer, form);
    EXPECT_FALSE(printer.Printing());
    const QString pdf = printer.LastOutputFile();
    QProcess p;
    p.start("pdftoppm", {"-r", "30", "-png", "-singlefile", pdf, dir.filePath("page")});
    ASSERT_TRUE(p.waitForFinished(20000));
    QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    // At 30 dpi the 200 x 100 screen pixels (96 dpi) cover about 62 x 31 pixels from the
    // printable area's corner: red inside, white well outside.
    const int ox = printer.DeviceCaps().PhysicalOffsetX * 30 / 300;
    const int oy = printer.DeviceCaps().PhysicalOffsetY * 30 / 300;
    const QColor inside = page.pixelColor(ox + 20, oy + 10);
    const QColor outside = page.pixelColor(ox + 150, oy + 150);
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    EXPECT_GT(outside.green(), 200);
}
