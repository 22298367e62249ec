// The application is asked to quit while a synchronous call waits in its nested loop: the call
// ends at once with "426 Timeout", the request is aborted, and the program's own loop ends.
// (A program of its own: an application quits only once.)
#include "term/ftp/FtpClient.h"
#include "tests/term/ftp/LoopNet.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

using namespace qorm::ftp;
using namespace qorm::ftp::test;

TEST(ApplicationExit, QuitDuringAWaitEndsTheCall)
{
    LoopNet net;
    const uint16_t port = net.Listen(); // accepts, never greets
    TFtpClient cli(net.Platform());
    cli.SetHostName("127.0.0.1");
    cli.SetPort(std::to_string(port));
    cli.SetUserName("anonymous");
    cli.SetPassWord(DefaultAnonymousPassword);

    bool returned = false;
    bool result = true;
    int64_t took = -1;
    QTimer::singleShot(0, [&] {
        const int64_t start = net.Platform().TickMs();
        result = cli.Connect();
        took = net.Platform().TickMs() - start;
        returned = true;
    });
    // Once the connection stands, the user closes the program.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (net.Accepted(port))
            QCoreApplication::quit();
    });
    poll.start(10);
    // The test never hangs: the loop ends after 20 s whatever happens.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    const int rc = QCoreApplication::exec();

    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(returned);
    EXPECT_FALSE(result);
    EXPECT_LT(took, 5000); // long before the 15-second time-out
    EXPECT_EQ(cli.ErrorMessage(), "426 Timeout");
    EXPECT_EQ(cli.StatusCode(), 426);
    EXPECT_FALSE(cli.Connected());
    EXPECT_EQ(cli.State(), ftpReady);
}
