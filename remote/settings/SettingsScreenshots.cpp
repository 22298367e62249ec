#include "remote/settings/SettingsScreenshots.h"

#include "remote/panel/TfMain.h"
#include "remote/settings/TfSettings.h"
#include "remote/settings/TfSubnet.h"

#include "platform/core/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace qorm {

namespace {

void Save(const QImage& picture, const QString& file)
{
    if (picture.isNull() || !picture.save(file))
        std::fprintf(stderr, "QormRemote: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// Shows a dialog as the modal loop would, long enough to paint it.
void Present(QDialog& dialog)
{
    dialog.show();
    for (int k = 0; k < 5; ++k)
        QCoreApplication::processEvents();
}

} // namespace

void ScheduleSettingsScreenshots(const QString& dir, std::function<void()> done)
{
    QDir().mkpath(dir);
    QTimer::singleShot(1000, fMain, [dir, done] {
        // The dialogs are answered here in place of the operator.
        SetModalRunner([dir](QDialog& dialog) {
            if (&dialog == fSubnet) {
                fSubnet->SetSubnetText(QStringLiteral("127.000.000"));
                fSubnet->SetTimeout(200);
                Present(dialog);
                Save(dialog.grab().toImage(), QDir(dir).filePath(QStringLiteral("netscan-subnet.png")));
                dialog.hide();
                return int(QDialog::Accepted);
            }
            Present(dialog);
            Save(dialog.grab().toImage(), QDir(dir).filePath(QStringLiteral("settings.png")));
            // The scan: picture it at the last find before the tenth address, then stop it.
            auto picture = std::make_shared<QImage>();
            fSettings->OnScanStep = [picture](const QString& address) {
                if (fSettings->findChild<QWidget*>(QStringLiteral("shLED"))->isVisible() || picture->isNull())
                    *picture = fSettings->grab().toImage();
                if (address == QLatin1String("127.0.0.10"))
                    fSettings->bScanClick(); // the stop click
            };
            fSettings->bScanClick();
            fSettings->OnScanStep = nullptr;
            Save(*picture, QDir(dir).filePath(QStringLiteral("netscan.png")));
            dialog.hide();
            return int(QDialog::Rejected);
        });
        fSettings->ShowModal();
        SetModalRunner({});
        done();
    });
}

} // namespace qorm
