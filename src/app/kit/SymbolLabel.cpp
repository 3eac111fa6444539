#include "app/kit/SymbolLabel.h"

#include "app/kit/Symbols.h"
#include "app/kit/WrapLabel.h"

#include <QHBoxLayout>

namespace cindervale
{

QLabel *symbolLabel(std::string_view symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setSymbol(label, symbol, color, size);
    return label;
}

void setSymbol(QLabel *label, std::string_view symbol, const QColor &color, int size)
{
    label->setPixmap(Symbols::pixmap(symbol, color, size, label->devicePixelRatioF()));
}

QWidget *symbolText(std::string_view symbol, const QString &text, TextStyle::Size size,
                    const QColor &color, QWidget *parent, bool wrap)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = TextStyle::font(parent ? parent->font() : row->font(), size);
    // As tall as a line of the text, so the symbol's strokes read at caption sizes too.
    QLabel *icon = symbolLabel(symbol, color, QFontMetrics(font).height(), row);
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // A wrapped text may hold a name of any length: it wraps within a word too long for its line.
    QLabel *label = wrap ? new WrapLabel(text, row) : new QLabel(text, row);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The text starts at the top beside the symbol, however tall the row is laid out (a label
    // centres its text in its height by default, which drops it below the symbol).
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::setColor(label, color);
    layout->addWidget(label, 1);
    return row;
}

} // namespace cindervale
