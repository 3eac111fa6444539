/*
 * Builds scaled fonts and plain-text labels in named palette colours, and sends product web pages
 * through an opener that can be replaced. `font` and `monospaced` both multiply the base point
 * size by the scale, and `label` takes the parent's font when there is a parent. `openProductPage`
 * checks each URL with `Links::isProductPage` first, then calls the opener held in one
 * function-local static, which `setPageOpener` overwrites.
 */
#include "app/shell/SideStyle.h"

#include "app/core/UpdateCheck.h"

#include <QDesktopServices>
#include <QFontDatabase>

namespace cindervale
{

namespace
{

std::function<void(const QUrl &)> &pageOpener()
{
    // Built on first use and kept for the life of the process; `setPageOpener` assigns through the
    // same reference, so every later `openProductPage` call uses the replacement.
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) {
        QDesktopServices::openUrl(url);
    };
    return opener;
}

} // namespace

namespace TextStyle
{

QFont font(const QFont &base, double scale, QFont::Weight weight)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setWeight(weight);
    return f;
}

QFont monospaced(const QFont &base, double scale)
{
    // Only the size comes from `base`; family and weight are the system fixed font's. For example,
    // a 12 pt base at scale 0.85 gives a 10.2 pt fixed font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(base.pointSizeF() * scale);
    return f;
}

void setColor(QWidget *widget, NamedColor::Name color)
{
    QPalette p = widget->palette();
    // The colour is resolved against the parent when there is one, so the result follows the
    // surrounding widget's palette rather than the label's own.
    p.setColor(QPalette::WindowText,
               NamedColor::of(color, widget->parentWidget() ? widget->parentWidget() : widget));
    // Text is set to the same colour, so widgets that paint with the Text role match those that
    // use WindowText.
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    widget->setPalette(p);
}

QLabel *label(const QString &text, QWidget *parent, double scale,
              std::optional<NamedColor::Name> color, QFont::Weight weight)
{
    auto *out = new QLabel(text, parent);
    // Plain text, so markup in the text shows as written and is not rendered.
    out->setTextFormat(Qt::PlainText);
    out->setFont(font(parent ? parent->font() : out->font(), scale, weight));
    if (color)
        setColor(out, *color);
    return out;
}

} // namespace TextStyle

void openProductPage(const QUrl &url)
{
    if (Links::isProductPage(url))
        pageOpener()(url);
}

void setPageOpener(std::function<void(const QUrl &)> opener)
{
    pageOpener() = std::move(opener);
}

} // namespace cindervale
