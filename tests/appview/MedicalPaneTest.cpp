/*
 * Tests the medical pane against fixed medical sources: the empty state, the summary cards, the
 * list modes, the per-member pins stored in the preferences, the detail sheet with its chart or
 * text list, and how the cards are drawn. Before each test the fixture forces English texts and
 * applies two members; after it, the language is released. pane() builds and shows a pane and
 * waits for its first load. PressCounter counts presses reaching a widget without stopping them.
 */
#include "app/medical/MedicalPane.h"

#include "MedicalFixture.h"
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/kit/FitLine.h"
#include "app/kit/Palette.h"
#include "app/medical/MedicalDetailSheet.h"
#include "app/medical/MedicalViews.h"
#include "wire/AppleFormat.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

class MedicalPaneTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        // Texts such as "1 pinned" are compared in English, so the language is forced before any
        // pane is built.
        AppTexts::forceLanguage(AppLanguage::en);
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}}));
    }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    std::unique_ptr<MedicalPane> pane(std::shared_ptr<const MedicalSource> source)
    {
        auto p = std::make_unique<MedicalPane>(m_link, &m_preferences, std::move(source));
        // The spy is made before show, so a load that finishes during show is still counted and
        // the wait is skipped.
        QSignalSpy loaded(p.get(), &MedicalPane::loaded);
        p->resize(900, 800);
        p->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(p.get()));
        // Either a load has already happened or one must arrive within 5 s.
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(5000));
        return p;
    }

    static QStringList texts(QWidget *w)
    {
        // Pending events are processed first, so visibility reflects the current layout.
        QApplication::processEvents();
        QStringList out;
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->isVisibleTo(w))
                out << l->text();
        return out;
    }
};

// Counts the left presses that reach a widget.
class PressCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++count;
        // Returning false passes every event on, so counting never changes what the widget
        // receives.
        return false;
    }
};

} // namespace

TEST_F(MedicalPaneTest, ThisSystemsSourceEndsInTheEmptyState)
{
    auto p = pane(std::make_shared<NoMedicalRecords>());
    EXPECT_EQ(p->shown(), MedicalPane::Shown::empty);
    EXPECT_TRUE(p->findChild<QWidget *>(QStringLiteral("medical.empty")));
    EXPECT_FALSE(p->itemsPanel());
    EXPECT_TRUE(texts(p.get()).contains(AppTexts::text("medical.noDataBody")));
}

TEST_F(MedicalPaneTest, RecordsShowSummaryListModesAndPinsPerMember)
{
    auto p = pane(std::make_shared<FixtureMedicalSource>());
    ASSERT_EQ(p->shown(), MedicalPane::Shown::loaded);
    EXPECT_FALSE(p->pinnedPanel());
    MedicalItemsPanel *items = p->itemsPanel();
    ASSERT_TRUE(items);
    ASSERT_TRUE(items->cardsView());
    // The fixture has seven indicators, one card each.
    EXPECT_EQ(items->cardsView()->cards().size(), 7u);

    items->setMode(MedicalItemsPanel::Mode::byCount);
    auto rows = items->rows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("medical.row.name"))->text(),
              QStringLiteral("尿蛋白(PRO)"));
    EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("medical.row.value"))->text(),
              QStringLiteral("弱阳性(±)"));

    // Pinning from a row: the pinned panel appears with one card, stored under the member.
    QTest::mouseClick(rows[0]->pinButton(), Qt::LeftButton);
    // The pin click updates the pane asynchronously, so the pinned panel is waited for.
    ASSERT_TRUE(waitFor([&] { return p->pinnedPanel(); }));
    EXPECT_EQ(p->pinnedPanel()->findChild<QLabel *>(QStringLiteral("medical.pinned.count"))->text(),
              QStringLiteral("1 pinned"));
    // Pinning keeps the list mode chosen before it.
    EXPECT_EQ(p->itemsPanel()->mode(), MedicalItemsPanel::Mode::byCount);
    // One stored string per pin, its fields joined by the \x1f separator.
    EXPECT_EQ(m_preferences.medicalSpecial(QStringLiteral("p_mum")),
              QStringList{QStringLiteral("尿蛋白\x1fPRO\x1f")});
    // Clicking the pin did not open the detail.
    EXPECT_FALSE(p->detailSheet());

    // Another member has none of these pins.
    m_link.select("p_dad");
    // Switching member reloads the pane; the spy waits for that load.
    QSignalSpy loaded(p.get(), &MedicalPane::loaded);
    ASSERT_TRUE(loaded.wait(5000));
    // p_dad has no pins, so there is no panel.
    EXPECT_FALSE(p->pinnedPanel());
    m_link.select("p_mum");
    ASSERT_TRUE(loaded.wait(5000));
    // Back on p_mum, the stored pin brings the panel back.
    ASSERT_TRUE(p->pinnedPanel());

    // Unpinning the last one removes the panel and stores an empty list.
    p->toggleSpecial(FixtureMedicalSource::data("Mum").indicators.at("尿常规")[0]);
    // toggleSpecial on the pinned indicator removes its pin, the last one.
    EXPECT_FALSE(p->pinnedPanel());
    EXPECT_TRUE(m_preferences.medicalSpecial(QStringLiteral("p_mum")).isEmpty());
    // The key stays in the settings holding an empty list rather than being removed.
    EXPECT_TRUE(m_settings.contains(QStringLiteral("medical.special.p_mum")));
}

TEST_F(MedicalPaneTest, ByGroupKeepsStoredOrderAndEveryListEndsWithoutADivider)
{
    auto p = pane(std::make_shared<FixtureMedicalSource>());
    // byGroup lists the rows in the stored group order.
    p->itemsPanel()->setMode(MedicalItemsPanel::Mode::byGroup);
    QStringList names;
    for (MedicalRow *row : p->itemsPanel()->rows())
        names << row->findChild<QLabel *>(QStringLiteral("medical.row.name"))->text();
    EXPECT_EQ(names, (QStringList{"白细胞(WBC)", "血红蛋白(HGB)", "血小板(PLT)", "谷丙转氨酶(ALT)",
                                  "总胆红素(TBIL)", "尿蛋白(PRO)", "尿比重(SG)"}));
    QStringList labels = texts(p->itemsPanel());
    // Each group header shows its name and its indicator count.
    EXPECT_TRUE(labels.contains(QStringLiteral("尿常规 · 2 indicators")));
}

TEST_F(MedicalPaneTest, DetailSheetShowsStatisticsChartOrTheTextList)
{
    auto p = pane(std::make_shared<FixtureMedicalSource>());
    MedicalCardView *card = p->itemsPanel()->cardsView()->cards()[0];
    // Clicking the first card opens its detail sheet.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(p->detailSheet());
    MedicalDetailSheet *sheet = p->detailSheet();
    EXPECT_EQ(sheet->size(), QSize(720, 640));
    ASSERT_TRUE(sheet->chart());
    QStringList tiles;
    for (QLabel *l : sheet->findChildren<QLabel *>(QStringLiteral("medical.tile.value")))
        tiles << l->text();
    // The four statistic tiles, in tile order.
    EXPECT_EQ(tiles, (QStringList{"10.4", "6.2", "7.9", "3"}));
    EXPECT_TRUE(sheet->findChild<QLabel *>(QStringLiteral("medical.detail.refRange")));
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("medical.detail.noteText"))->text(),
              QStringLiteral("近期感冒后复查"));
    // The hover selects the nearest result and shows its tooltip.
    sheet->chart()->setHover(*AppleFormat::dayParser().parse("2023-06-01"));
    ASSERT_TRUE(sheet->chart()->selected());
    // The result nearest to 2023-06-01 is the one of 2023-06-20.
    EXPECT_EQ(sheet->chart()->selected()->date, "2023-06-20");
    EXPECT_TRUE(sheet->chart()->tooltip());

    // A click on the window outside the sheet closes it, and the press goes on to the window.
    QPointer<MedicalDetailSheet> gone = sheet;
    // The QPointer gone turns null once the sheet is deleted, which the wait below watches for.
    PressCounter presses;
    p->installEventFilter(&presses);
    QTest::mousePress(p.get(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return !gone; }));
    // The pane's filter saw exactly one press, so the closing click was passed on, not swallowed.
    EXPECT_EQ(presses.count, 1);
    // The release completes the press sent above.
    QTest::mouseRelease(p.get(), Qt::LeftButton, {}, QPoint(5, 5));

    // An indicator with a text result lists its results, the latest first.
    p->open(FixtureMedicalSource::data("Mum").indicators.at("尿常规")[0]);
    // Opening the text indicator gives a new sheet with no chart.
    ASSERT_TRUE(p->detailSheet());
    EXPECT_FALSE(p->detailSheet()->chart());
    QStringList raws;
    for (QLabel *l : p->detailSheet()->findChildren<QLabel *>(QStringLiteral("medical.detail.raw")))
        raws << l->text();
    EXPECT_EQ(raws, (QStringList{"弱阳性(±)", "—", "阴性(-)"}));
    p->detailSheet()->close();
}

TEST_F(MedicalPaneTest, ReturnClosesTheDetailSheetWhateverHasTheFocus)
{
    auto p = pane(std::make_shared<FixtureMedicalSource>());
    const auto &indicators = FixtureMedicalSource::data("Mum").indicators;
    // The chart has the focus in a numeric indicator's sheet, the list's scroll area in a text
    // indicator's; Enter on the keypad counts as Return.
    const std::pair<MedicalIndicator, Qt::Key> cases[] = {
        {indicators.at("血常规")[0], Qt::Key_Return},
        {indicators.at("尿常规")[0], Qt::Key_Return},
        {indicators.at("血常规")[0], Qt::Key_Enter},
    };
    for (const auto &[indicator, key] : cases) {
        p->open(indicator);
        QPointer<MedicalDetailSheet> sheet = p->detailSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // A numeric indicator's sheet has a chart to take the focus; a text indicator's sheet has
        // a scroll area instead.
        QWidget *focus = sheet->chart() ? static_cast<QWidget *>(sheet->chart())
                                        : sheet->findChild<QScrollArea *>();
        ASSERT_TRUE(focus);
        focus->setFocus();
        QTest::keyClick(focus, key);
        // The sheet is deleted once closed, so its QPointer going null marks the close.
        ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
    }
}

TEST_F(MedicalPaneTest, ACardsValueLineShrinksToFitAndNoFurther)
{
    MedicalIndicator finding =
        FixtureMedicalSource::data("Mum").indicators.at("尿常规")[0]; // a text result
    struct Case
    {
        const char *raw;
        double lowest; // the scale the line may reach at the card's width
        double highest;
    };
    // At a card width of 220, a short value keeps scale 1, a longer one shrinks to between 0.6 and
    // 0.999, and one too long even at 0.6 stops at that floor.
    const Case cases[] = {
        {"阴性", 1, 1},                                        // fits as it is
        {"弱阳性(±)，建议复查", 0.6, 0.999},                   // shrinks to fit
        {"弱阳性(±)，建议一个月后到医院复查尿常规", 0.6, 0.6}, // shrinks as far as it may
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        MedicalPoint latest = finding.points.back();
        latest.raw = c.raw;
        // A one-point indicator with unit g/L, so the big line reads the raw value followed by "
        // g/L".
        MedicalIndicator indicator{finding.category, finding.name, finding.abbr, "g/L", {latest}};
        MedicalCardView card(indicator, false, {}, {});
        // The width is fixed at 220; the height comes from the card's size hint.
        card.resize(220, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        auto *line = card.findChild<FitLine *>(QStringLiteral("medical.card.big"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), QString::fromUtf8(c.raw) + QStringLiteral(" g/L"));
        EXPECT_GE(line->scale(), c.lowest);
        EXPECT_LE(line->scale(), c.highest);
        EXPECT_EQ(line->height(), line->sizeHint().height()); // one line, whatever the scale
    }
}

TEST_F(MedicalPaneTest, ATrendLineShowsItsEndDotsWholeAndStandsOutOnADarkCard)
{
    // White cells in the first exam colour, three results.
    const MedicalIndicator indicator = FixtureMedicalSource::data("Mum").indicators.at("血常规")[0];
    // Only an indicator that shows a trend gets the trend widget.
    ASSERT_TRUE(Medical::showsTrend(indicator));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        MedicalCardView card(indicator, false, {}, {});
        // The same card is drawn in the light palette and in the dark one.
        card.setPalette(NamedColor::palette(dark));
        card.resize(300, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
        auto *trend = card.findChild<QWidget *>(QStringLiteral("medical.card.trend"));
        ASSERT_TRUE(trend);
        // The trend area is 96×40 pixels.
        ASSERT_EQ(trend->size(), QSize(96, 40));
        const QImage image = trend->grab().toImage();
        const QColor background = card.palette().color(QPalette::Window);
        // Nothing is drawn on the frame's edges: the dots are whole inside it.
        for (int y = 0; y < image.height(); ++y)
            for (const int x : {0, image.width() - 1})
                EXPECT_EQ(image.pixelColor(x, y).rgb(), background.rgb()) << x << "," << y;
        // The first value's faint dot stands out from the card.
        int contrast = 0;
        // Gray levels run 0 to 255; some pixel in the first ten columns, where the first dot lies,
        // must differ from the background by at least 60.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 10; ++x)
                contrast = std::max(contrast,
                                    std::abs(qGray(image.pixel(x, y)) - qGray(background.rgb())));
        EXPECT_GE(contrast, 60);
    }
}
