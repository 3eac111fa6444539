#pragma once

#include "app/core/Stamp.h"
#include "app/kit/ElidedLabel.h"
#include "app/kit/Palette.h"

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace cindervale
{

class ReceiverLink;

// A coloured badge: the kind's symbol and the text in the kind's colour on a faint capsule. It
// keeps its ideal size, except that a text longer than badges' texts are (one with a long name)
// may be cut with "…" where its row has no room for it, the whole text in the tooltip.
class StatusBadgeView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBadgeView(const StatusBadge &badge, QWidget *parent = nullptr);

    const StatusBadge &badge() const { return m_badge; }
    void setBadge(const StatusBadge &badge);
    static std::string_view symbolName(StatusBadge::Kind kind);
    // The kind's colour in the widget's appearance; the service button's dot uses it too.
    static QColor colorOf(StatusBadge::Kind kind, const QWidget *widget);
    QColor kindColor() const { return colorOf(m_badge.kind, this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Narrower than its whole text: the text ends in "…" and the tooltip holds it all.
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textWidth() const;
    QRect textBox() const;

    StatusBadge m_badge;
};

// A rounded card: content stacked 10 apart inside 16 points of padding, on a faint tint or the
// control background, with a 1-point border.
class Panel : public QFrame
{
    Q_OBJECT

public:
    Panel(std::optional<QColor> tint, bool fillHeight, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_layout; }
    // Another tint (none: the control background) for the same panel and what it holds.
    void setTint(std::optional<QColor> tint);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_tint;
    QVBoxLayout *m_layout;
};

// A key/value row: the key in a 96-point column in the secondary colour, the value in medium
// weight, an optional note in the tertiary colour, pushed to the leading edge.
class KV : public QWidget
{
    Q_OBJECT

public:
    KV(const QString &k, const QString &v, const std::optional<QString> &note = std::nullopt,
       QWidget *parent = nullptr);

    // A new value and note in the same row; no note takes no room.
    void set(const QString &v, const std::optional<QString> &note = std::nullopt);
    QString value() const;

private:
    QLabel *m_value;
    QLabel *m_note;
};

// The same key column with any content in the value column.
class KVRow : public QWidget
{
    Q_OBJECT

public:
    KVRow(const QString &k, QWidget *content, QWidget *parent = nullptr);
};

// The pane title: the selected member's name, else the app's title, in a large bold font, cut
// with "…" to the pane's width (the whole name in its tooltip).
class TitleRow : public ElidedLabel
{
    Q_OBJECT

public:
    explicit TitleRow(ReceiverLink &link, QWidget *parent = nullptr);

private:
    void refresh();

    ReceiverLink &m_link;
};

// A 9-point dot that fades between full and quarter opacity, 0.55 s each way, while shown.
class PulseDot : public QWidget
{
    Q_OBJECT

public:
    explicit PulseDot(const QColor &color, QWidget *parent = nullptr);
    void setColor(const QColor &color);

    // Screenshots and tests stop every dot at full opacity.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();
    qreal opacity() const { return m_opacity; }

    QSize sizeHint() const override { return {9, 9}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_opacity = 1.0;
    QVariantAnimation *m_animation;
};

// A list row's name column, the name over a smaller note, 150 to 230 points wide; added to the
// row's line so that it reaches its widest before the line's spacer grows.
QVBoxLayout *addNameColumn(QHBoxLayout *line, QWidget *row);

// A list row's count: semibold, right-aligned in a column 90 points wide.
QLabel *countLabel(const QString &count, QWidget *row, NamedColor::Name color);

// A pane's scrolling column: at most 980 points wide, padded 24, its rows 16 apart, the scroll
// area read by the pane's name. The column's parent widget is the page that holds every row.
struct PaneColumn
{
    QScrollArea *scroll;
    QVBoxLayout *column;
};
PaneColumn addPaneColumn(QWidget *pane, const QString &name);

} // namespace cindervale
