#pragma once

#include <QAbstractButton>
#include <string>

namespace cindervale
{

// A button drawn as a link: accent colour (secondary when disabled), underlined while hovered,
// the pointing hand while hovered, dimmed to 0.55 while pressed. Without the underline it is the
// borderless button of the same look.
class LinkButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);

    // A bundled symbol before the text, in the text's colour.
    void setSymbol(std::string symbol);
    const std::string &symbol() const { return m_symbol; }
    void setUnderlinedOnHover(bool underlined) { m_underlined = underlined; }

    QSize sizeHint() const override;
    bool hovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovering(bool hovering);

    bool m_hovering = false;
    bool m_underlined = true;
    std::string m_symbol;
};

} // namespace cindervale
