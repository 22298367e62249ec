// QormRemote: the remote front panel of Qormira weighing terminals.
//
//   QormRemote                      the program
//   QormRemote --screenshot DIR     connects as usual, then writes PNG pictures of the window
//                                   (one per terminal of the list, at most three) and ends
#include "remote/panel/Forms.h"
#include "remote/panel/TerminalAccess.h"

#include "core/Application.h"
#include "platform/skin/SkinFace.h"
#include "platform/skin/SkinStore.h"

#include <QDir>
#include <QTimer>

#include <cstdio>

using namespace qorm;

namespace {

void ScheduleScreenshots(const QString& dir)
{
    QDir().mkpath(dir);
    // Let a few polls fill the display, then picture each terminal in turn.
    auto shoot = std::make_shared<std::function<void(int)>>();
    *shoot = [dir, shoot](int terminal) {
        const int count = std::min<int>(3, int(fMain->TerminalIPs.size()));
        if (terminal > std::max(1, count)) {
            fMain->close();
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
    QString screenshotDir;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size())
            screenshotDir = args[++i];

    TSkinStore skins(TSkinStore::DefaultFolder());
    TQormApiAccess access;
    int result = 0;
    Guard([&] {
        CreateForms(access, skins);
        fMain->show();
        if (!screenshotDir.isEmpty())
            ScheduleScreenshots(screenshotDir);
        result = app.exec();
    });
    DestroyForms();
    return result;
}
