#pragma once

#include <QLabel>

namespace cindervale
{

// A name cut with "…" to the width of `chars` average characters of the font, for the places
// that cannot cut a text themselves (menus, message boxes); they show the whole name in a tooltip.
QString elidedName(const QString &name, const QFont &font, int chars = 40);

// One line of plain text cut with "…" at the trailing edge to the width it is given, so a long
// text (a member's name) never widens what holds it. While the text is cut its tooltip shows the
// whole text, above the label's own note when it has one; the accessible name stays the whole text.
class ElidedLabel : public QLabel
{
public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    // The tooltip of the label whatever its width (shown under the whole text while it is cut).
    void setNote(const QString &note);
    bool elided() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshTip();

    QString m_note;
};

} // namespace cindervale
