#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace cindervale::test
{

// The screens of the offscreen platform, in points: one of 1280 × 1024 that holds the window at its
// design size with every sheet (the pictures and layouts of the view tests), and beside it a
// small one of 1280 × 720 points, as a 1080p laptop at 150 % shows, for the tests of what fits;
// then a shorter one of 1280 × 690 and a tiny one of 960 × 600. Under QT_SCALE_FACTOR the pixels
// grow with it, so the points stay the same.
inline constexpr int smallScreenWidth = 1280;
inline constexpr int smallScreenHeight = 720;

inline void useTestScreens()
{
    double scale = 1;
    if (const char *factor = std::getenv("QT_SCALE_FACTOR"); factor && std::atof(factor) > 0)
        scale = std::atof(factor);
    const auto px = [scale](int points) {
        return std::to_string(static_cast<int>(points * scale));
    };
    const std::filesystem::path config =
        std::filesystem::path(CV_BINARY_DIR) / "apphome" / ("screens-" + px(100) + ".json");
    std::filesystem::create_directories(config.parent_path());
    // Test processes start side by side: each writes its own copy and moves it in whole, so none
    // reads a file another is still writing (the programs they start read it too).
    const std::filesystem::path mine = config.string() + "." + std::to_string(::getpid());
    std::ofstream(mine) << R"({"screens": [{"name": "main", "x": 0, "y": 0, "width": )" << px(1280)
                        << R"(, "height": )" << px(1024) << R"(}, {"name": "small", "x": )"
                        << px(1280) << R"(, "y": 0, "width": )" << px(smallScreenWidth)
                        << R"(, "height": )" << px(smallScreenHeight)
                        << R"(}, {"name": "short", "x": )" << px(2560) << R"(, "y": 0, "width": )"
                        << px(1280) << R"(, "height": )" << px(690)
                        << R"(}, {"name": "tiny", "x": )" << px(3840) << R"(, "y": 0, "width": )"
                        << px(960) << R"(, "height": )" << px(600) << "}]}";
    std::filesystem::rename(mine, config);
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

// A screen by its name: "main", "small", "short" or "tiny".
inline QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// The small screen.
inline QScreen *smallScreen()
{
    return screenNamed(QStringLiteral("small"));
}

} // namespace cindervale::test
