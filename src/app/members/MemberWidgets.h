#pragma once

#include "app/kit/Palette.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <optional>
#include <string_view>

class QTimer;

namespace cindervale
{

// Small pieces the member views share: text styles, a symbol with a text, a divider, a tinted
// note box, a busy indicator and the sidebar's small icon buttons.
namespace MemberWidgets
{

enum class Size
{
    caption2,
    caption,
    callout,
    body,
    headline,
    title3,
    title2,
    title,
};
QFont font(const QFont &base, Size size, bool bold = false);

// A label in a text style and a named colour (the palette's text colour without one).
QLabel *text(const QString &content, Size size, std::optional<NamedColor::Name> colour,
             QWidget *parent, bool wrap = true);

// A symbol followed by a text.
QWidget *symbolText(std::string_view symbol, const QString &content, Size size,
                    const QColor &colour, QWidget *parent, bool wrap = true);

QWidget *divider(QWidget *parent);

// A button filled with the tint and labelled in white while it is enabled; disabled, it keeps
// the plain disabled look, so a person can tell the two apart.
void tintButton(QAbstractButton *button, const QColor &tint);

// A text on a rounded rectangle filled with the tint at 8 % opacity.
QWidget *noteBox(const QString &content, const QColor &tint, const QColor &textColour,
                 QWidget *parent);

} // namespace MemberWidgets

// An indeterminate progress indicator: a ring with a turning arc (still while animations are
// off, for screenshots).
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 90;
    QTimer *m_timer;
};

// The sidebar's small icon button: a 16-point symbol in its tint with 3 points of padding, a
// faint rounded highlight while hovered (stronger while pressed) and 0.4 opacity when disabled.
class HoverIconButton : public QAbstractButton
{
    Q_OBJECT

public:
    HoverIconButton(std::string_view symbol, const QString &help, NamedColor::Name tint,
                    QWidget *parent = nullptr);

    QSize sizeHint() const override { return {22, 22}; }
    bool hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::string m_symbol;
    NamedColor::Name m_tint;
    bool m_hovering = false;
};

} // namespace cindervale
