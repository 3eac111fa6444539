/*
 * Checks the small home and shell widgets one at a time: status badges, panels, the title row,
 * link buttons, session item rows, the pulse dot, joined choice buttons and check boxes. Each test
 * builds its widget alone. Where geometry or pixels matter, the widget is shown and the test waits
 * for the window to be exposed before measuring. Tests that force a language or a look set it at
 * the start, and the ones that force a language reset it at the end so later tests see the
 * default.
 */
#include "app/home/SmallViews.h"

#include "Screenshot.h"
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/home/FlowLayout.h"
#include "app/shell/LinkButton.h"
#include "app/shell/Palette.h"
#include "app/shell/Segments.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>

using namespace cindervale;
using namespace cindervale::test;

TEST(SmallViews, BadgesTakeTheirKindsSymbolAndColour)
{
    using Kind = StatusBadge::Kind;
    // Good has a symbol of its own, while warning and serious share one and differ only in colour,
    // as the checks below show.
    EXPECT_EQ(StatusBadgeView::symbolName(Kind::good), "checkmark.circle.fill");
    EXPECT_EQ(StatusBadgeView::symbolName(Kind::serious),
              StatusBadgeView::symbolName(Kind::warning));
    EXPECT_EQ(StatusBadgeView::symbolName(Kind::none), "circle.dashed");
    StatusBadgeView warning({Kind::warning, QStringLiteral("3 days ago")});
    StatusBadgeView serious({Kind::serious, QStringLiteral("3 days ago")});
    EXPECT_NE(warning.kindColor(), serious.kindColor());
    // With the same text, the kind changes the colour but not the size.
    EXPECT_EQ(warning.sizeHint(), serious.sizeHint());
    // A minimum equal to the size hint means a layout cannot shrink the badge below what its text
    // needs.
    EXPECT_EQ(warning.minimumSizeHint(), warning.sizeHint()); // never squeezed
}

TEST(SmallViews, APanelWithoutFillIsAsTallAsItsContentPlusPadding)
{
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    // The stretch added below takes all spare height, so the panel gets only its preferred height
    // instead of being stretched by the column.
    auto *panel = new Panel(std::nullopt, false, &host);
    auto *text = new QLabel(QStringLiteral("content"), panel);
    panel->contentLayout()->addWidget(text);
    column->addWidget(panel);
    column->addStretch(1);
    host.resize(400, 400);
    host.show();
    // Geometry is only final once the window is exposed, so measuring earlier would read
    // pre-layout sizes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The 32 is the total vertical padding the panel adds around its content. For example, a label
    // 17 high gives a panel 49 high.
    EXPECT_EQ(panel->height(), text->sizeHint().height() + 32);
    // The panel fills the column's width: 400 minus the layout's left and right margins.
    EXPECT_EQ(panel->width(),
              400 - column->contentsMargins().left() - column->contentsMargins().right());
}

TEST(SmallViews, TheTitleFollowsTheSelectedMember)
{
    TempDir dir;
    // Before any status arrives the title falls back to the "win.title" text.
    ReceiverLink link(dir.path().string(), nullptr);
    TitleRow title(link);
    EXPECT_EQ(title.text(), AppTexts::text("win.title"));
    // No member was selected, yet the title takes p_1's name, so applying a status is enough to
    // pick the first member.
    link.applyStatus(membersNamed({{"p_1", "妈妈"}, {"p_2", "Kid"}}));
    EXPECT_EQ(title.text(), QStringLiteral("妈妈"));
    // Selecting by id updates the title with no further call on the title itself.
    link.select("p_2");
    EXPECT_EQ(title.text(), QStringLiteral("Kid"));
}

TEST(SmallViews, ALinkButtonUnderlinesAndPointsOnlyWhenEnabled)
{
    LinkButton link(QStringLiteral("All 12 types"));
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
    hover(&link);
    EXPECT_TRUE(link.hovering());
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    unhover(&link);
    EXPECT_FALSE(link.hovering());
    EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);

    // A disabled link may still be hovered, but it must not show the hand cursor.
    link.setEnabled(false);
    hover(&link);
    EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);
    unhover(&link);
    link.setEnabled(true);
    // The link is hovered again so that hiding it happens while it is in the hovered state.
    hover(&link);
    link.hide(); // leaving the screen while hovered drops the hand
    EXPECT_FALSE(link.hovering());
    EXPECT_NE(link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(SmallViews, SessionItemsShowTwoRowsAndTheLinkOnlyWhenSomethingIsLeftOut)
{
    // English is forced so the link reads "All 30 types". It is reset at the end of the test.
    AppTexts::forceLanguage(AppLanguage::en);
    std::map<std::string, std::int64_t> many;
    // Thirty keys, Type100 to Type129, with counts 1000 down to 971.
    for (int i = 0; i < 30; ++i)
        many["Type" + std::to_string(100 + i)] = 1000 - i;
    SessionItems items(many);
    // At 360 wide, thirty items cannot all fit in two rows, so some must be hidden.
    items.resize(360, 200);
    items.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&items));
    auto *link = items.findChild<LinkButton *>();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("All 30 types"));
    EXPECT_LT(link->geometry().right(), 360);
    // A top above 0 puts the link below the first row, at the end of the second.
    EXPECT_GT(link->geometry().top(), 0); // at the end of the second row
    int shown = 0;
    int hidden = 0;
    // Only direct children are counted, and the link is skipped. A total of 30 therefore means one
    // item widget per type, shown or hidden.
    for (QWidget *child : items.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == link)
            continue;
        (child->isHidden() ? hidden : shown)++;
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(hidden, 0);
    EXPECT_EQ(shown + hidden, 30);

    // Two short items fit on one row at 360 wide, so nothing is left out.
    SessionItems few({{"StepCount", 12345}, {"HeartRate", 20}});
    few.resize(360, 100);
    few.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&few));
    EXPECT_TRUE(few.findChild<LinkButton *>()->isHidden()); // all fit: no link
    // Grouped as every other count of the app, whatever the system's locale.
    bool grouped = false;
    // Any label may hold the count, so all labels are searched for the grouped form.
    for (QLabel *label : few.findChildren<QLabel *>())
        grouped = grouped || label->text() == QStringLiteral("12,345");
    EXPECT_TRUE(grouped);
    AppTexts::forceLanguage(std::nullopt);
}

TEST(SmallViews, APulseDotIsStillWhenAnimationsAreOff)
{
    PulseDot dot(NamedColor::of(NamedColor::Name::systemGreen, nullptr));
    dot.show();
    // Waiting 100 ms gives any pulse time to change the opacity. The dot stays at full opacity.
    QTest::qWait(100);
    EXPECT_EQ(dot.opacity(), 1.0);
    EXPECT_EQ(dot.size(), QSize(9, 9));
}

// The chosen one of joined choice buttons is filled with the accent colour, follows the choice
// and the appearance, and the others keep the window's own button colour.
TEST(SmallViews, TheCheckedSegmentStandsOutInLightAndDark)
{
    LookScope look;
    look.apply({AppLanguage::en, false, "en-light"});
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    QButtonGroup group;
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(QString::number(i), &host);
        button->setCheckable(true);
        // Only button 0 starts checked. QButtonGroup is exclusive by default, so checking another
        // button unchecks it.
        button->setChecked(i == 0);
        group.addButton(button, i);
        row->addWidget(button);
    }
    // This is called once, after all buttons have joined the group. The later checks show the fill
    // then follows clicks and look changes by itself.
    markCheckedSegment(&group);
    host.show();
    const auto fill = [&](int id) { return group.button(id)->palette().color(QPalette::Button); };
    // The expected colour is recomputed on each call so it follows the host palette after the look
    // changes. darker(125) divides the accent's value by 1.25, for example 200 to 160.
    const auto expected = [&] {
        return NamedColor::color(NamedColor::Name::accent, host.palette()).darker(125);
    };
    EXPECT_EQ(fill(0), expected());
    EXPECT_EQ(fill(1), host.palette().color(QPalette::Button));
    EXPECT_EQ(group.button(0)->palette().color(QPalette::ButtonText), QColor(Qt::white));

    // The click moves the check to button 2, and the fill moves with it without calling
    // markCheckedSegment again.
    QTest::mouseClick(group.button(2), Qt::LeftButton);
    EXPECT_EQ(fill(2), expected());
    EXPECT_EQ(fill(0), host.palette().color(QPalette::Button));

    look.apply({AppLanguage::en, true, "en-dark"});
    // Pending events are processed so the new palette reaches the buttons before their colours are
    // read.
    QApplication::processEvents();
    ASSERT_TRUE(NamedColor::isDark(host.palette()));
    EXPECT_EQ(fill(2), expected());
    EXPECT_EQ(fill(1), host.palette().color(QPalette::Button));
    // In the dark look the checked fill must still differ from the plain button colour.
    EXPECT_NE(fill(2), fill(1));
}

// Check boxes keep an outline that shows against a dark window; Fusion's own vanishes there.
TEST(SmallViews, CheckBoxesStandOutAgainstADarkWindow)
{
    LookScope look;
    look.apply({AppLanguage::en, true, "en-dark"});
    QCheckBox box(QStringLiteral("I confirm"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QStyleOptionButton option;
    option.initFrom(&box);
    // The style reports where it draws the indicator for this box's options.
    const QRect indicator =
        box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    const QImage image = box.grab().toImage();
    const int window = box.palette().color(QPalette::Window).lightness();
    // The indicator's left edge at its vertical middle is where the outline is drawn.
    const int edge = image.pixelColor(indicator.left(), indicator.center().y()).lightness();
    // Lightness runs from 0 to 255. An outline more than 40 brighter than the window stays
    // visible.
    EXPECT_GT(edge - window, 40) << edge << " against " << window;
}
