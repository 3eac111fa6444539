#include "app/kit/TextStyle.h"

#include "ViewFixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace cindervale;
using namespace cindervale::test;

// A wrapping label in a list of a fixed width is as tall as its lines at that width: a narrow
// list must not clip lines, a wide one must not leave blank lines under the text, and a list
// just tall enough for it needs no scroll bar.
TEST(TextStyle, AWrappingLabelIsAsTallAsItsLinesAtTheWidthItGets)
{
    const QString text = QStringLiteral(
        "Humidity is what the watch recorded at the start of the workout; indoor workouts and "
        "older watches leave it out, so some rows have none. 湿度是手表在训练开始时记录的。");
    for (const int width : {160, 420, 900}) {
        SCOPED_TRACE(width);
        QScrollArea scroll;
        scroll.setFrameShape(QFrame::NoFrame);
        scroll.setWidgetResizable(true);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QLabel *label = TextStyle::label(text, TextStyle::Font::caption, list,
                                         NamedColor::Name::secondaryLabel, true);
        auto *below = new QWidget(list);
        below->setFixedHeight(10);
        column->addWidget(label);
        column->addWidget(below);
        scroll.setWidget(list);
        const int lines = QFontMetrics(label->font())
                              .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text)
                              .height();
        scroll.resize(width, lines + 10);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
        QApplication::processEvents();

        EXPECT_EQ(label->width(), width);
        EXPECT_EQ(label->height(), lines);
        EXPECT_EQ(below->y(), lines);
        EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0);
    }
}
