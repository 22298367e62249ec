/*
 * Routes program starts and URL opening through one replaceable IShell. Shell() returns the
 * installed one, or else a function-static DesktopShell. SetShell swaps the pointer and returns
 * the old one so that it can be restored.
 */
#include "platform/shell/Shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>

namespace qorm {

namespace {
IShell* installed = nullptr;
}

bool DesktopShell::StartProgram(const QString& program, const QStringList& arguments,
                                const QString& workingFolder)
{
    // A relative path is refused, so the program started never depends on the working folder or on
    // a search of the PATH.
    if (!QDir::isAbsolutePath(program))
        return false;
    return QProcess::startDetached(program, arguments, workingFolder);
}

bool DesktopShell::OpenUrl(const QUrl& url)
{
    return url.isValid() && QDesktopServices::openUrl(url);
}

IShell& Shell()
{
    static DesktopShell desktop;
    return installed ? *installed : desktop;
}

IShell* SetShell(IShell* shell)
{
    IShell* previous = installed;
    installed = shell;
    return previous;
}

} // namespace qorm
