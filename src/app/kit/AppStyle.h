#pragma once

#include <QProxyStyle>

namespace cindervale
{

// The platform's style with one change: in the dark appearance check boxes and radio buttons get
// a visible outline (Fusion draws it a shade darker than a dark window, where it disappears, and
// an unchecked box with it).
class AppStyle : public QProxyStyle
{
public:
    explicit AppStyle(const QString &base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;

    // Wraps the application's current style; the application owns the new one.
    static void install();
};

} // namespace cindervale
