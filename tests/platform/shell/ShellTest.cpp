/*
 * Tests the desktop shell in four ways. A program given by absolute path starts in the given
 * working folder and gets its arguments exactly as passed. Anything else is refused. URLs are
 * handed to Qt's desktop URL handlers. The process-wide shell can be swapped for a recorder and
 * then put back.
 */
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

namespace {

bool AppearsWithin(const QString& path, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The started program runs on its own, so this checks for the file every 10 ms and gives up
    // with false once `ms` milliseconds have passed.
    while (!QFileInfo::exists(path)) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

TEST(DesktopShell, StartsAProgramByPathInItsFolderWithoutAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qorm::DesktopShell shell;
    // Each name carries shell metacharacters, so a shell would have made extra files such as
    // "injected" or expanded the "*". When touch gets them as plain arguments, it makes exactly
    // these three files.
    const QStringList names{"a b; touch injected", "$(touch injected2)", "*"};
    ASSERT_TRUE(shell.StartProgram("/usr/bin/touch", names, dir.path()));
    for (const QString& name : names)
        EXPECT_TRUE(AppearsWithin(dir.filePath(name), 5000)) << name.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "nothing but the three names";
}

TEST(DesktopShell, RefusesWhatIsNotAnAbsolutePathToAProgram)
{
    QTemporaryDir dir;
    qorm::DesktopShell shell;
    // Bare and relative names are refused, and so is an absolute path to a file that does not
    // exist. The 50 ms pause gives any wrongly started touch time to create "made".
    EXPECT_FALSE(shell.StartProgram("touch", {"made"}, dir.path()));
    EXPECT_FALSE(shell.StartProgram("./touch", {"made"}, dir.path()));
    EXPECT_FALSE(shell.StartProgram(dir.filePath("QormTerm"), {}, dir.path()));
    QThread::msleep(50);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("made")));
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls << url; }
};

TEST(DesktopShell, OpensAUrlThroughTheDesktopHandler)
{
    UrlCatcher catcher;
    // Routes http URLs to the catcher's Open slot instead of a browser. The malformed URL makes
    // OpenUrl return false without reaching the handler, so exactly one URL gets recorded.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    qorm::DesktopShell shell;
    EXPECT_TRUE(shell.OpenUrl(QUrl("http://127.0.0.2")));
    EXPECT_FALSE(shell.OpenUrl(QUrl("http://[not valid")));
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toString(), "http://127.0.0.2");
}

TEST(ShellSeam, TestsInstallTheirOwnShell)
{
    struct Recorder : qorm::IShell {
        QStringList calls;
        bool StartProgram(const QString& p, const QStringList& a, const QString& w) override
        {
            calls << p + " " + a.join(",") + " in " + w;
            return true;
        }
        bool OpenUrl(const QUrl& url) override
        {
            calls << url.toString();
            return true;
        }
    } recorder;
    // SetShell returns the shell it replaced, and that shell is put back before the checks so
    // later tests use it again. The empty argument list joins to "", which gives the double space
    // in the expected text.
    qorm::IShell* before = qorm::SetShell(&recorder);
    qorm::Shell().StartProgram("/opt/qorm/QormTerm", {}, "/opt/qorm");
    qorm::Shell().OpenUrl(QUrl("http://127.0.0.3"));
    qorm::SetShell(before);
    EXPECT_EQ(recorder.calls, (QStringList{"/opt/qorm/QormTerm  in /opt/qorm", "http://127.0.0.3"}));
    EXPECT_NE(&qorm::Shell(), &recorder);
}

} // namespace

#include "ShellTest.moc"
