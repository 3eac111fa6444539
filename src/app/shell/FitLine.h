#pragma once

#include "app/shell/Palette.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <vector>

namespace cindervale
{

// One line of texts in their own fonts and colours on a common baseline (a large value and its
// small unit). When the line is wider than its place, it shrinks as a whole down to 0.6 of its
// size; whatever still does not fit is cut at the trailing edge.
class FitLine : public QWidget
{
public:
    struct Run
    {
        QString text;
        QFont font;
        NamedColor::Name color = NamedColor::Name::label;
    };

    FitLine(std::vector<Run> runs, int spacing, QWidget *parent);

    QString text() const;
    // The scale the line is drawn at in its present width.
    qreal scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal naturalWidth() const;

    std::vector<Run> m_runs;
    int m_spacing;
};

} // namespace cindervale
