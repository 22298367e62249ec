// A print in a process of its own, for what a test cannot do to itself: be killed in the middle of
// a document, print as another user, print where the file system makes no unnamed files.
//
//   qorm_print_child FILE PAGES [--pause-after N] [--as UID:GID] [--no-unnamed-files]
//
// Prints PAGES pages ("page N NET 1000 kg") to FILE as one document. With --pause-after it says
// "printed N" after page N and waits until its input closes (a test kills it there). --as drops
// to that user and group first; --no-unnamed-files refuses O_TMPFILE as a file system without
// it does. Ends saying "printed" (exit 0) or the printer's error (exit 1); 2: bad use.
#include "platform/print/Printer.h"

#include <QApplication>
#include <QPageSize>
#include <QPrinter>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace qorm;

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif
// The bit of O_TMPFILE that is its own (the C library's O_TMPFILE includes O_DIRECTORY).
constexpr unsigned kUnnamedFileBit = 020000000;

// Every open that asks for an unnamed file fails with EOPNOTSUPP.
bool RefuseUnnamedFiles()
{
    if (kArch == 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFileBit, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static_assert((O_TMPFILE & ~O_DIRECTORY) == kUnnamedFileBit);
    const sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: qorm_print_child FILE PAGES [--pause-after N] [--as UID:GID] [--no-unnamed-files]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const char* file = argv[1];
    const int pages = std::atoi(argv[2]);
    int pauseAfter = 0;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pause-after") && i + 1 < argc) {
            pauseAfter = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--as") && i + 1 < argc) {
            unsigned uid = 0, gid = 0;
            if (std::sscanf(argv[++i], "%u:%u", &uid, &gid) != 2)
                return Usage();
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                std::perror("qorm_print_child: dropping to the user");
                return 2;
            }
        } else if (!std::strcmp(argv[i], "--no-unnamed-files")) {
            if (!RefuseUnnamedFiles()) {
                std::perror("qorm_print_child: refusing unnamed files");
                return 2;
            }
        } else {
            return Usage();
        }
    }
    if (pages < 1)
        return Usage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TPrinter printer;
    printer.Device().setOutputFormat(QPrinter::PdfFormat);
    printer.Device().setPageSize(QPageSize(QPageSize::A5));
    printer.Device().setOutputFileName(QString::fromLocal8Bit(file));
    try {
        printer.BeginDoc();
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                printer.NewPage();
            printer.Canvas().drawText(100, 100, QStringLiteral("page %1 NET 1000 kg").arg(page));
            if (page == pauseAfter) {
                std::printf("printed %d\n", page);
                std::fflush(stdout);
                char c;
                while (::read(STDIN_FILENO, &c, 1) > 0) {
                }
            }
        }
        printer.EndDoc();
    } catch (const EPrinter& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::printf("printed\n");
    return 0;
}
