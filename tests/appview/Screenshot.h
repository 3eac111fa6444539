#pragma once

#include "LayoutCheck.h"
#include "QtWait.h"
#include "app/core/AppTexts.h"
#include "app/kit/Palette.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace cindervale::test
{

// Where the screenshot tests put their pictures.
inline QString screenshotFolder()
{
    const QString path = QStringLiteral(CV_BINARY_DIR "/screenshots");
    QDir().mkpath(path);
    return path;
}

// The places of a widget and everything in it.
inline std::vector<QRect> layoutOf(const QWidget &widget)
{
    std::vector<QRect> places{widget.geometry()};
    for (const QWidget *child : widget.findChildren<QWidget *>())
        places.push_back(child->isVisible() ? child->geometry() : QRect());
    return places;
}

// Wrapped texts take their heights over a few turns of the event loop: the layout has settled
// when nothing in the widget has moved for 50 ms (at most 2 s). A busy machine cuts a turn short
// of the events it posted (a layout request climbs one parent at a time): those are sent before
// the widget is looked at, so a half-done layout never counts as settled.
inline void settle(QWidget &widget)
{
    std::vector<QRect> last = layoutOf(widget);
    for (int turn = 0; turn < 40; ++turn) {
        waitFor([] { return false; }, 50);
        for (int round = 0; round < 20; ++round)
            QCoreApplication::sendPostedEvents();
        std::vector<QRect> now = layoutOf(widget);
        if (now == last)
            break;
        last = std::move(now);
    }
}

// The widget's picture once its layout has settled.
inline QPixmap settledGrab(QWidget &widget)
{
    settle(widget);
    return widget.grab();
}

// A picture is taken only of a sound layout: each fault fails the test that takes it.
inline void expectLaidOut(const QWidget &widget)
{
    for (const std::string &fault : layoutFaults(widget))
        ADD_FAILURE() << "in " << widget.metaObject()->className() << " '"
                      << widget.objectName().toStdString() << "': " << fault;
}

// The window with an open sheet's own picture laid over it at its place, once the layout of
// both has settled and passed the layout check.
inline QImage picture(QWidget &window, QWidget *sheet)
{
    const QPixmap base = settledGrab(window);
    expectLaidOut(window);
    if (!sheet)
        return base.toImage();
    // A sheet is a window of its own, whose layout settles apart from the window's.
    settle(*sheet);
    expectLaidOut(*sheet);
    const QRect sheetRect(sheet->geometry().topLeft() - window.geometry().topLeft(), sheet->size());
    const QRect all = QRect(QPoint(0, 0), window.size()).united(sheetRect);
    // In the screen's pixels (two to a point under QT_SCALE_FACTOR=2).
    const qreal ratio = base.devicePixelRatio();
    QImage out(all.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(-all.topLeft(), base);
    // The window behind dims a little, as it does under a sheet.
    painter.fillRect(QRect(-all.topLeft(), window.size()), QColor(0, 0, 0, 40));
    painter.drawPixmap(sheetRect.topLeft() - all.topLeft(), sheet->grab());
    return out;
}

inline void saveScreenshot(const QImage &image, const QString &name)
{
    const QString path = screenshotFolder() + QStringLiteral("/") + name + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

struct Look
{
    AppLanguage language;
    bool dark;
    const char *name;
};

inline constexpr Look looks[] = {
    {AppLanguage::zh, false, "zh-light"},
    {AppLanguage::zh, true, "zh-dark"},
    {AppLanguage::en, false, "en-light"},
    {AppLanguage::en, true, "en-dark"},
};

// Puts a look in force for the test's lifetime of the object, and back afterwards.
class LookScope
{
public:
    LookScope() : m_palette(QApplication::palette()) {}
    ~LookScope()
    {
        AppTexts::forceLanguage(std::nullopt);
        QApplication::setPalette(m_palette);
    }
    void apply(const Look &look)
    {
        AppTexts::forceLanguage(look.language);
        QApplication::setPalette(NamedColor::palette(look.dark));
    }

private:
    QPalette m_palette;
};

} // namespace cindervale::test
