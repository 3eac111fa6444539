#include "AppTestHome.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// The app's logic tests: an event loop for the queued replies of worker threads, no display.
int main(int argc, char **argv)
{
    cindervale::test::useAppTestHome();
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
