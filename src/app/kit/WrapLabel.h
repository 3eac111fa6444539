#pragma once

#include <QLabel>

class QTextLayout;

namespace cindervale
{

// A label of plain text that wraps at word boundaries, and within a word only where the word
// alone is wider than the line (a long name without spaces), so that no text makes what holds it
// wider; its height follows its width.
class WrapLabel : public QLabel
{
public:
    explicit WrapLabel(const QString &text = {}, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the text out in lines of the width; its height.
    qreal lay(QTextLayout &layout, qreal width) const;
    qreal widestWord() const;
    int extraWidth() const;
    int extraHeight() const;
};

} // namespace cindervale
