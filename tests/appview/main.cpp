#include "AppTestHome.h"
#include "TestScreens.h"
#include "app/kit/AppStyle.h"
#include "app/kit/SmallViews.h"

#include <QApplication>
#include <gtest/gtest.h>

// The app's views on Qt's offscreen platform, with animations off so pictures are stable.
int main(int argc, char **argv)
{
    cindervale::test::useAppTestHome();
    cindervale::test::useTestScreens();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    cindervale::AppStyle::install();
    cindervale::PulseDot::setAnimationsEnabled(false);
    return RUN_ALL_TESTS();
}
