// The seam's binding to Qt watches the application for its end. The watch must go with the
// application it watches (nothing left behind when the application goes first), and a later
// application gets a watch of its own.
#include "platform/net/NetPlatform.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace qorm;

namespace {

std::unique_ptr<QCoreApplication> MakeApp()
{
    static int argc = 1;
    static char name[] = "net_platform_test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

TEST(NetPlatform, WatchGoesWithTheApplicationAndComesBackForTheNext)
{
    auto app = MakeApp();
    const QObjectList before = app->children();
    auto platform = std::make_unique<TNetPlatform>();
    QObjectList added = app->children();
    for (QObject* o : before)
        added.removeAll(o);
    ASSERT_EQ(added.size(), 1) << "the watch is not a child of the application";
    QPointer<QObject> watch = added.front();
    EXPECT_FALSE(platform->Terminating());

    app.reset(); // the application ends first, as at program exit
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(platform->Terminating());

    // A later application: the platform watches it again.
    app = MakeApp();
    QCoreApplication::processEvents();
    const QObjectList second = app->children();
    platform->ProcessEvents(0);
    EXPECT_FALSE(platform->Terminating());
    EXPECT_EQ(app->children().size(), second.size() + 1);
    platform.reset(); // and takes its watch with it
    EXPECT_EQ(app->children(), second);
}

} // namespace
