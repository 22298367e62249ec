#include "remote/trend/TrendScreenshots.h"

#include "remote/trend/TfChartSettings.h"
#include "remote/trend/TfTrend.h"

#include "platform/chart/Chart.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace qorm {

namespace {

void Save(QWidget& w, const QString& file)
{
    // Transparent outside the window's shape, as the screen shows it.
    const QImage grabbed = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QImage picture(grabbed.size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setClipRegion(w.mask().isEmpty() ? QRegion(w.rect()) : w.mask());
    p.drawImage(0, 0, grabbed);
    p.end();
    if (picture.save(file))
        std::printf("%s\n", qPrintable(file));
    else
        std::fprintf(stderr, "QormRemote: cannot write %s\n", qPrintable(file));
}

constexpr int kTicks = 1800; // three minutes at the poll's 100 ms

} // namespace

void ScheduleTrendScreenshots(const QString& dir, std::function<void()> tick, std::function<void()> done)
{
    QDir().mkpath(dir);
    if (!fTrend || !fTrend->isVisible()) {
        done();
        return;
    }
    TChart& chart = fTrend->Chart();
    // A few more pens than the stored ones, so that the picture shows them apart.
    for (int item : {1, 2, 9})
        chart.Series(item).Active = true;
    chart.Series(0).Width = 2;
    // The weight axis at what the simulated scales carry, as a user would set it.
    if (auto* max = fTrend->findChild<QLineEdit*>(QStringLiteral("eMax"))) {
        max->setText(QStringLiteral("6000"));
        fTrend->eMaxExit();
    }
    if (auto* record = fTrend->findChild<QCheckBox*>(QStringLiteral("ckRecord")))
        record->setChecked(true);

    auto timer = new QTimer(fTrend);
    auto count = std::make_shared<int>(0);
    timer->setInterval(8); // the simulated loads change in real time: let some of it pass
    QObject::connect(timer, &QTimer::timeout, fTrend, [=, &chart] {
        tick();
        if (++*count < kTicks)
            return;
        timer->stop();
        timer->deleteLater();
        // The whole recording, as after scrolling out, in 2D.
        const double end = fTrend->ElapsedSeconds();
        chart.View3D.Enabled = false;
        chart.BottomAxis().SetMinMax(0, end);
        chart.Changed();
        Save(*fTrend, QDir(dir).filePath(QStringLiteral("trend-2d.png")));
        // The last minute in 3D.
        chart.View3D.Enabled = true;
        chart.BottomAxis().SetMinMax(std::max(0.0, end - 60), end);
        chart.Changed();
        Save(*fTrend, QDir(dir).filePath(QStringLiteral("trend-3d.png")));
        if (fChartSettings) {
            fChartSettings->FormShow();
            fChartSettings->show();
            QCoreApplication::processEvents();
            Save(*fChartSettings, QDir(dir).filePath(QStringLiteral("chart-settings.png")));
            fChartSettings->hide();
        }
        done();
    });
    timer->start();
}

} // namespace qorm
