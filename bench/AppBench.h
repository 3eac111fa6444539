#pragma once

// The main of the app's view benches: Qt's offscreen platform, the Fusion style and the English
// texts, so that every run paints the same thing. These benches link the app, never the store.

#include "app/core/AppTexts.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace cindervale::bench
{

inline int runAppBenchmarks(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    AppTexts::forceLanguage(AppLanguage::en);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace cindervale::bench
