// QormTerm: the Telnet terminal with VT100 emulation and the FTP window.
//
//   QormTerm                       the program
//   QormTerm --screenshot DIR      starts as usual (with the hand-off values), then writes
//                                  DIR/term-main.png and, with the FTP window shown,
//                                  DIR/term-ftp.png, and ends
#include "term/app/TfFTP.h"
#include "term/app/TfMain.h"
#include "term/app/TfRemFile.h"

#include "platform/core/Application.h"

#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace qorm::app;

namespace {

TfMain* fMain = nullptr;
TfFTP* fFTP = nullptr;
TfRemFile* fRemFile = nullptr;

void Save(QWidget& window, const QString& file)
{
    if (!window.grab().save(file))
        std::fprintf(stderr, "QormTerm: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

void ScheduleScreenshots(const QString& dir)
{
    QDir().mkpath(dir);
    // Once connected (or after five seconds without), a moment for the console's screen to
    // arrive and be painted; the FTP window lists while it is being shown.
    auto waited = std::make_shared<int>(0);
    auto check = std::make_shared<std::function<void()>>();
    *check = [dir, waited, check] {
        *waited += 100;
        if (!fMain->Sock.Connected() && *waited < 5000) {
            QTimer::singleShot(100, fMain, *check);
            return;
        }
        QTimer::singleShot(600, fMain, [dir] {
            Save(*fMain, QDir(dir).filePath("term-main.png"));
            fMain->bFTPClick();
            QTimer::singleShot(200, fMain, [dir] {
                Save(*fFTP, QDir(dir).filePath("term-ftp.png"));
                fFTP->close();
                fMain->close();
            });
        });
    };
    QTimer::singleShot(100, fMain, *check);
}

} // namespace

int main(int argc, char** argv)
{
    qorm::Application app(argc, argv);
    QString screenshots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
            screenshots = QString::fromLocal8Bit(argv[++i]);
    }
    int code = 0;
    qorm::Guard([&] {
        app.setApplicationName("Qorm Terminal");
        fMain = new TfMain;
        fRemFile = new TfRemFile;
        fFTP = new TfFTP(*fMain, *fRemFile);
        fMain->SetFtpWindow(fFTP);
        // Closing the main window ends the program, also while the FTP window is open.
        fFTP->setAttribute(Qt::WA_QuitOnClose, false);
        fRemFile->setAttribute(Qt::WA_QuitOnClose, false);
        fMain->show();
        // A logout or a kill closes the main window like the user does: a running fetch leaves no
        // partial file behind.
        qorm::CloseOnTerminationSignals(*fMain);
        if (!screenshots.isEmpty())
            ScheduleScreenshots(screenshots);
        code = app.exec();
    });
    delete fFTP;
    delete fRemFile;
    delete fMain;
    (void)code;
    return 0;
}
