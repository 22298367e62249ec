// Leaving the program for another one: start a program, open a URL in the user's browser.
// Neither waits for what it started, and no shell reads the arguments.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qorm {

class IShell {
public:
    virtual ~IShell() = default;
    // Starts the program at the absolute path `program` with `arguments` in `workingFolder`
    // ("" keeps ours). Returns false when it could not be started; a relative path is refused.
    virtual bool StartProgram(const QString& program, const QStringList& arguments,
                              const QString& workingFolder) = 0;
    // Hands `url` to the desktop's handler for its scheme. Returns false when none took it.
    virtual bool OpenUrl(const QUrl& url) = 0;
};

// The desktop shell, unless a test installed its own.
IShell& Shell();
// Installs `shell` (nullptr: the desktop again) and returns the one installed before.
IShell* SetShell(IShell* shell);

class DesktopShell : public IShell {
public:
    bool StartProgram(const QString& program, const QStringList& arguments,
                      const QString& workingFolder) override;
    bool OpenUrl(const QUrl& url) override;
};

} // namespace qorm
