#pragma once

#include "app/kit/Palette.h"

#include <QAbstractButton>
#include <QWidget>
#include <string_view>

namespace cindervale
{

// Small pieces only the member views use: a tinted button, a tinted note box and the sidebar's
// small icon buttons.
namespace MemberWidgets
{

// A button filled with the tint and labelled in white while it is enabled; disabled, it keeps
// the plain disabled look, so a person can tell the two apart.
void tintButton(QAbstractButton *button, const QColor &tint);

// A text on a rounded rectangle filled with the tint at 8 % opacity.
QWidget *noteBox(const QString &content, const QColor &tint, const QColor &textColour,
                 QWidget *parent);

} // namespace MemberWidgets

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
    // A name of its own for screen readers; the help is then its description.
    void setSpokenName(const QString &name);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::string m_symbol;
    NamedColor::Name m_tint;
    bool m_hovering = false;
    bool m_named = false;
};

} // namespace cindervale
