/*
 * Chains two timers: 800 ms after the call it runs `open`, then 3500 ms later, if the printer
 * window is up, it paints both windows into one transparent image the size of the union of their
 * frames, each at its offset from that union's corner, and saves it, printing the path or an
 * error; `done` runs on every path. Both timers use the main window as context, so they are
 * cancelled if it is destroyed first.
 */
#include "remote/vprint/VPrintScreenshot.h"

#include "remote/vprint/TfVPrint.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace qorm {

void ScheduleVPrintScreenshot(QWidget& mainWindow, const QString& file, std::function<void()> open,
                              std::function<QImage(QWidget&)> picture, std::function<void()> done)
{
    QPointer<QWidget> main(&mainWindow);
    QTimer::singleShot(800, &mainWindow, [main, file, open, picture, done] {
        open();
        QTimer::singleShot(3500, main, [main, file, picture, done] {
            if (fVPrint && fVPrint->isVisible()) {
                const QRect both = main->frameGeometry().united(fVPrint->frameGeometry());
                QImage shot(both.size(), QImage::Format_ARGB32);
                // The union can include corners that neither window covers, for example when the
                // two windows differ in height; these stay transparent.
                shot.fill(Qt::transparent);
                QPainter p(&shot);
                p.drawImage(main->pos() - both.topLeft(), picture(*main));
                p.drawImage(fVPrint->pos() - both.topLeft(), picture(*fVPrint));
                p.end();
                QDir().mkpath(QFileInfo(file).absolutePath());
                if (shot.save(file))
                    std::printf("%s\n", qPrintable(file));
                else
                    std::fprintf(stderr, "QormRemote: cannot write %s\n", qPrintable(file));
            } else {
                std::fprintf(stderr, "QormRemote: the virtual printer did not open\n");
            }
            done();
        });
    });
}

} // namespace qorm
