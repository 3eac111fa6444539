/*
 * Builds fonts and labels from the text sizes declared in the header: a Size gives a ratio of the
 * base font's point size and, for headlines, a default weight, and label() applies it with
 * plain-text format and a named colour. The scaling helpers work in points, treating a pixel-sized
 * font as ten points. A one-pixel divider paints the separator colour at an opacity.
 */
#include "app/kit/TextStyle.h"

#include "app/kit/ElidedLabel.h"
#include "app/kit/WrapLabel.h"

#include <QFontDatabase>
#include <QPainter>
#include <algorithm>

namespace cindervale::TextStyle
{

namespace
{

class Divider : public QWidget
{
public:
    Divider(QWidget *parent, qreal opacity) : QWidget(parent), m_opacity(opacity)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is resolved on every paint, so the line follows appearance changes without
        // extra wiring.
        QPainter(this).fillRect(
            rect(), faded(NamedColor::of(NamedColor::Name::separator, this), m_opacity));
    }

private:
    qreal m_opacity;
};

// The base font's size in points; a font sized in pixels counts as ten points.
qreal pointSize(const QFont &base)
{
    return base.pointSizeF() > 0 ? base.pointSizeF() : 10;
}

} // namespace

QFont font(const QFont &base, Size size, QFont::Weight weight)
{
    QFont f = base;
    // A 13-point base at Font::caption (10/13) gives 10 points; a headline asked for Normal weight
    // becomes DemiBold.
    f.setPointSizeF(pointSize(base) * size.ratio());
    f.setWeight(size.weight(weight));
    return f;
}

QFont monospaced(const QFont &base, Size size)
{
    // Only the size comes from the base; family and weight come from the system fixed font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(pointSize(base) * size.ratio());
    return f;
}

qreal fitScale(qreal needed, qreal available, qreal minimum)
{
    // Needed 200 and available 150 give 0.75; available 100 would give 0.5, raised to the 0.6
    // minimum; a need of zero or less gives 1.
    if (needed <= available || needed <= 0)
        return 1;
    return std::max(minimum, available / needed);
}

QFont scaled(QFont font, qreal factor)
{
    // A factor of exactly 1 leaves the font untouched, so a pixel-sized font keeps its pixel size
    // and is not turned into 10 points.
    if (factor != 1)
        font.setPointSizeF(pointSize(font) * factor);
    return font;
}

namespace
{

QLabel *styled(QLabel *l, Size size, QWidget *parent, NamedColor::Name color, QFont::Weight weight)
{
    l->setTextFormat(Qt::PlainText);
    l->setFont(font(parent ? parent->font() : l->font(), size, weight));
    // The label colour is left unset so the label inherits its parent's text colour; the parent's
    // font is the base when there is a parent, else the label's own.
    if (color != NamedColor::Name::label)
        setColor(l, color);
    return l;
}

} // namespace

QLabel *label(const QString &text, Size size, QWidget *parent, NamedColor::Name color, bool wrap,
              QFont::Weight weight)
{
    auto *l = styled(new QLabel(text, parent), size, parent, color, weight);
    // The label's own size policy stays: word wrap gives it height-for-width, so layouts give
    // it the height of its lines at the width it gets (a policy set here would drop that).
    if (wrap)
        l->setWordWrap(true);
    return l;
}

QLabel *label(const QString &text, Size size, QWidget *parent, NamedColor::Name color, Fit fit,
              QFont::Weight weight)
{
    // The chosen class alone decides the fitting; styled adds only the format, font and colour.
    QLabel *l = fit == Fit::elide ? static_cast<QLabel *>(new ElidedLabel(text, parent))
                                  : new WrapLabel(text, parent);
    return styled(l, size, parent, color, weight);
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    // Both roles are set so the colour holds for widgets that draw with either one.
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void setColor(QWidget *widget, NamedColor::Name color)
{
    // Resolved once from the parent when there is one; the widget keeps that fixed colour until it
    // is called again.
    setColor(widget,
             NamedColor::of(color, widget->parentWidget() ? widget->parentWidget() : widget));
}

void setTextColor(QWidget *widget, NamedColor::Name color)
{
    // An empty palette drops any colour set earlier, so the label follows its parent again.
    if (color == NamedColor::Name::label)
        widget->setPalette(QPalette()); // nothing of its own: the parent's
    else
        setColor(widget, color);
}

void selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QColor faded(QColor color, qreal opacity)
{
    // Multiplies the existing alpha: a colour at 50% alpha faded by 0.5 ends at 25%.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QWidget *divider(QWidget *parent, qreal opacity)
{
    return new Divider(parent, opacity);
}

} // namespace cindervale::TextStyle
