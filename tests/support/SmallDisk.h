// A small file system of the test's own, to print onto until it is full: a tmpfs mounted in the
// mount namespace of a helper process and reached through that process's /proc/PID/root. The
// mount exists only in that namespace, so it goes with the helper, which ends when its input
// closes: when the test lets it go, and also when the test dies. Nothing can be left mounted.
#pragma once

#include "tests/support/RealHost.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace qorm::test {

class SmallDisk {
public:
    // With `inodes`, the file system holds at most that many files, its root folder among them.
    explicit SmallDisk(int kib, int inodes = 0)
    {
        if (!mountPoint_.isValid())
            return;
        QString options = QStringLiteral("size=%1k").arg(kib);
        if (inodes > 0)
            options += QStringLiteral(",nr_inodes=%1").arg(inodes);
        // As root a mount namespace is enough; otherwise a user namespace grants the mount.
        QStringList args{::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && echo ready && exec cat >/dev/null",
                         "sh", options, mountPoint_.path()};
        helper_.start("unshare", args);
        if (!helper_.waitForStarted(5000))
            return;
        while (!helper_.canReadLine() && helper_.waitForReadyRead(10000)) {
        }
        if (helper_.readLine().trimmed() != "ready")
            return;
        root_ = QStringLiteral("/proc/%1/root%2").arg(helper_.processId()).arg(mountPoint_.path());
    }
    ~SmallDisk()
    {
        if (helper_.state() == QProcess::NotRunning)
            return;
        helper_.closeWriteChannel();
        if (!helper_.waitForFinished(5000))
            helper_.kill();
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return !root_.isEmpty(); }
    // A file on the small file system, as this process names it.
    QString FilePath(const QString& name) const { return QDir(root_).filePath(name); }

private:
    QTemporaryDir mountPoint_;
    QProcess helper_;
    QString root_;
};

// A small file system of `kib` KiB (and at most `inodes` files) for the current test. Without one
// the test is skipped on a developer's machine without the namespaces and fails under CI, which
// has them; the caller returns when it gets none.
inline std::unique_ptr<SmallDisk> RequireSmallDisk(int kib, int inodes = 0)
{
    auto disk = std::make_unique<SmallDisk>(kib, inodes);
    if (disk->Ready())
        return disk;
    // FAIL() and GTEST_SKIP() return from a function without a result.
    [] {
        if (UnderCi())
            FAIL() << "no small file system under CI: unshare and a tmpfs mount are needed";
        GTEST_SKIP() << "no small file system here: unshare or a tmpfs mount in a namespace is not allowed";
    }();
    return nullptr;
}

} // namespace qorm::test
