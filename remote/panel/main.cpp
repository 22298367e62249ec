// QormRemote: the remote front panel of Qormira weighing terminals.
//
//   QormRemote                      the program
//   QormRemote --screenshot DIR     connects as usual, then writes PNG pictures of the window
//                                   (one per terminal of the list, at most three), then of
//                                   the trend recorder, and ends
//   QormRemote --screenshot-settings DIR
//                                   connects as usual, then pictures the settings dialog and a
//                                   net scan of 127.0.0.x in progress, and ends
//   QormRemote --screenshot-vprint DIR
//                                   the virtual printer docked beside the main window, with
//                                   the tickets of a few seconds, as DIR/vprint-docked.png
#include "remote/panel/Forms.h"
#include "remote/panel/TerminalAccess.h"
#include "remote/panel/TfMain.h"
#include "remote/settings/SettingsScreenshots.h"
#include "remote/trend/TrendScreenshots.h"
#include "remote/vprint/VPrintScreenshot.h"

#include "platform/core/Application.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinStore.h"

#include <QDir>
#include <QPainter>
#include <QTimer>

#include <cstdio>

using namespace qorm;

namespace {

// A window as the screen shows it: transparent outside its shape.
QImage ShapedPicture(QWidget& window)
{
    if (&window == fMain)
        return fMain->FacePicture(Qt::transparent);
    QImage picture = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRegion shape = window.mask().isEmpty() ? QRegion(window.rect()) : window.mask();
    QImage alpha(picture.size(), QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    QPainter p(&alpha);
    p.setClipRegion(shape);
    p.drawImage(0, 0, picture);
    return alpha;
}

void ScheduleScreenshots(const QString& dir)
{
    QDir().mkpath(dir);
    // Let a few polls fill the display, then picture each terminal in turn.
    auto shoot = std::make_shared<std::function<void(int)>>();
    *shoot = [dir, shoot](int terminal) {
        const int count = std::min<int>(3, int(fMain->TerminalIPs.size()));
        if (terminal > std::max(1, count)) {
            // The trend recorder's pictures, then the end.
            fMain->udQorNum->SetPosition(1);
            fMain->bTrend->SetDown(true);
            fMain->bTrendClick();
            ScheduleTrendScreenshots(dir, [] { fMain->UpdateTimer(); }, [] { fMain->close(); });
            return;
        }
        if (terminal > 1)
            fMain->udQorNum->SetPosition(terminal);
        QTimer::singleShot(1500, fMain, [dir, shoot, terminal] {
            const QString file = QDir(dir).filePath(QStringLiteral("main-terminal%1.png").arg(terminal));
            if (!fMain->FacePicture(Qt::transparent).save(file))
                std::fprintf(stderr, "QormRemote: cannot write %s\n", qPrintable(file));
            else
                std::printf("%s\n", qPrintable(file));
            (*shoot)(terminal + 1);
        });
    };
    QTimer::singleShot(500, fMain, [shoot] { (*shoot)(1); });
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Qormira Remote"));
    app.setQuitOnLastWindowClosed(false);
    QString screenshotDir, settingsShotDir, vprintShotDir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size())
            screenshotDir = args[++i];
        else if (args[i] == QLatin1String("--screenshot-settings") && i + 1 < args.size())
            settingsShotDir = args[++i];
        else if (args[i] == QLatin1String("--screenshot-vprint") && i + 1 < args.size())
            vprintShotDir = args[++i];

    TSkinStore skins(TSkinStore::DefaultFolder());
    TQormApiAccess access;
    int result = 0;
    Guard([&] {
        CreateForms(access, skins);
        fMain->show();
        if (!screenshotDir.isEmpty())
            ScheduleScreenshots(screenshotDir);
        if (!settingsShotDir.isEmpty())
            ScheduleSettingsScreenshots(settingsShotDir, [] { fMain->close(); });
        if (!vprintShotDir.isEmpty())
            ScheduleVPrintScreenshot(
                *fMain, QDir(vprintShotDir).filePath(QStringLiteral("vprint-docked.png")),
                [] { fMain->bShowPrint->SetDown(true); fMain->bShowPrintClick(); },
                ShapedPicture,
                [] { fMain->close(); });
        result = app.exec();
    });
    DestroyForms();
    return result;
}
