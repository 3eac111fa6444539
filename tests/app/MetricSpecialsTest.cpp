/*
 * Tests pinned metric cards per member: toggles land in the settings as a sorted JSON array under
 * home.special.<member>, and pins pick that member's cards in card order. togglePin refuses to pin
 * without the member's card for the key but always unpins, and the pin button's symbol, state and
 * texts follow from pinned state and reason. The fixture keeps an ini file in a temporary
 * directory; reopen rebuilds settings and preferences over it to read what a later launch sees.
 */
#include "app/core/MetricSpecials.h"

#include "QtPrinters.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

using namespace cindervale;

namespace
{

// Cards for one member on a fixed day in the given key order, with only the key set.
MetricCards cardsOf(const std::string &member, std::vector<std::string> keys)
{
    MetricCards cards;
    cards.person_id = member;
    cards.today = "2024-05-07";
    for (std::string &key : keys) {
        MetricCard card;
        card.key = std::move(key);
        cards.cards.push_back(card);
    }
    return cards;
}

std::vector<std::string> keysOf(const std::vector<MetricCard> &cards)
{
    std::vector<std::string> keys;
    for (const MetricCard &card : cards)
        keys.push_back(card.key);
    return keys;
}

class MetricSpecialsTest : public testing::Test
{
protected:
    MetricSpecialsTest() { reopen(); }
    QString path() const { return QString::fromStdString((m_dir / "prefs.ini").string()); }
    // What a later launch reads: a fresh settings object over the same file.
    AppPreferences *reopen()
    {
        // The preferences are built over the settings object, so they are dropped before it is
        // replaced.
        m_prefs.reset();
        m_settings = std::make_unique<QSettings>(path(), QSettings::IniFormat);
        m_prefs = std::make_unique<AppPreferences>(*m_settings);
        return m_prefs.get();
    }
    // Reads the file through its own settings object, so it sees only what was synced; the tests
    // sync first.
    QString stored(const char *member)
    {
        return QSettings(path(), QSettings::IniFormat)
            .value(QStringLiteral("home.special.") + QLatin1String(member))
            .toString();
    }

    // Declared first, so the directory outlives the settings and preferences, which are destroyed
    // in reverse order.
    test::TempDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppPreferences> m_prefs;
};

} // namespace

TEST_F(MetricSpecialsTest, TogglesAreStoredSortedOnEveryChange)
{
    MetricSpecials pins = MetricSpecials::load("m1", m_prefs.get());
    EXPECT_TRUE(pins.ids().empty());
    for (const char *key : {"c", "a", "b"})
        pins.toggle(key);
    m_settings->sync();
    // Toggled in the order c, a, b, they are stored as a, b, c.
    EXPECT_EQ(stored("m1"), QStringLiteral(R"(["a","b","c"])"));
    EXPECT_EQ(MetricSpecials::load("m1", reopen()).ids(),
              (std::set<std::string, std::less<>>{"a", "b", "c"}));

    MetricSpecials again = MetricSpecials::load("m1", m_prefs.get());
    // Toggling b twice leaves the set as it was.
    again.toggle("b");
    again.toggle("b");
    EXPECT_EQ(again.ids().size(), 3u);
    for (const char *key : {"a", "b", "c"})
        again.toggle(key);
    m_settings->sync();
    // Unpinning everything stores an empty array; the entry stays.
    EXPECT_EQ(stored("m1"), QStringLiteral("[]"));
    EXPECT_EQ(stored("m2"), QString()); // another member's entry is untouched

    // A value that is not a JSON array loads as no pins.
    m_settings->setValue(QStringLiteral("home.special.m3"), QStringLiteral("StepCount"));
    EXPECT_TRUE(MetricSpecials::load("m3", m_prefs.get()).ids().empty());
}

TEST_F(MetricSpecialsTest, PinnedCardsKeepCardOrderAndOnlyTheMember)
{
    MetricSpecials pins("m1", {"StepCount", "HeartRate", "Gone"}, nullptr);
    const MetricCards mine = cardsOf("m1", {"HeartRate", "BodyMass", "StepCount"});
    // Cards come in the cards' order, not the pins' order, and a pin without a card (Gone) adds
    // nothing.
    EXPECT_EQ(keysOf(pins.cards(mine)), (std::vector<std::string>{"HeartRate", "StepCount"}));
    EXPECT_TRUE(pins.cards(cardsOf("m2", {"HeartRate", "StepCount"})).empty());
}

TEST_F(MetricSpecialsTest, PinningNeedsTheMembersCardUnpinningAlwaysWorks)
{
    const MetricCards loaded = cardsOf("m1", {"HeartRate", "StepCount"});
    const std::optional<std::string> selected = "m1";
    // Not the selected member, no cards, another member's cards, no card of the key.
    EXPECT_FALSE(togglePin(m_prefs.get(), "m2", "m1", "HeartRate", &loaded));
    EXPECT_FALSE(togglePin(m_prefs.get(), std::nullopt, "m1", "HeartRate", &loaded));
    EXPECT_FALSE(togglePin(m_prefs.get(), selected, "m1", "HeartRate", nullptr));
    const MetricCards theirs = cardsOf("m2", {"HeartRate"});
    EXPECT_FALSE(togglePin(m_prefs.get(), selected, "m1", "HeartRate", &theirs));
    EXPECT_FALSE(togglePin(m_prefs.get(), selected, "m1", "BodyMass", &loaded));
    // None of the refused attempts wrote an entry.
    EXPECT_FALSE(m_settings->contains(QStringLiteral("home.special.m1")));

    auto pinned = togglePin(m_prefs.get(), selected, "m1", "HeartRate", &loaded);
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(pinned->contains("HeartRate"));
    // A stored pin whose card has gone is still removed, also without cards.
    m_prefs->setHomeSpecial(QStringLiteral("m1"), {"HeartRate", "Gone"});
    auto unpinned = togglePin(m_prefs.get(), selected, "m1", "Gone", nullptr);
    ASSERT_TRUE(unpinned);
    EXPECT_EQ(m_prefs->homeSpecial(QStringLiteral("m1")), QStringList{"HeartRate"});
}

TEST(PinRules, ReasonsAndButton)
{
    AppTexts::forceLanguage(AppLanguage::en);
    const MetricCards loaded = cardsOf("m1", {"HeartRate"});
    const MetricCards theirs = cardsOf("m2", {"HeartRate"});
    const auto text = [](const char *key) { return std::optional(AppTexts::text(key)); };
    // activity_summary and keys outside the catalog are unsupported; no cards or another member's
    // cards give loading; the member's cards without this key give noCard; a key with a card has
    // no reason.
    EXPECT_EQ(specialUnavailableReason("activity_summary", &loaded, "m1"),
              text("home.special.unsupported"));
    EXPECT_EQ(specialUnavailableReason("NotInCatalog", &loaded, "m1"),
              text("home.special.unsupported"));
    EXPECT_EQ(specialUnavailableReason("StepCount", nullptr, "m1"), text("md.loading"));
    EXPECT_EQ(specialUnavailableReason("HeartRate", &theirs, "m1"), text("md.loading"));
    EXPECT_EQ(specialUnavailableReason("StepCount", &loaded, "m1"), text("home.special.noCard"));
    EXPECT_EQ(specialUnavailableReason("HeartRate", &loaded, "m1"), std::nullopt);

    const QString reason = AppTexts::text("home.special.noCard");
    EXPECT_EQ(PinButton::symbol(true), "xmark");
    EXPECT_EQ(PinButton::symbol(false), "plus");
    // A pinned button stays enabled despite a reason, so a pin can always be removed.
    EXPECT_FALSE(PinButton::enabled(false, reason));
    EXPECT_TRUE(PinButton::enabled(true, reason));
    EXPECT_TRUE(PinButton::enabled(false, std::nullopt));
    // Help shows the reason only while unpinned; a pinned button shows the remove help, and no
    // reason gives the add help.
    EXPECT_EQ(PinButton::help(false, reason), reason);
    EXPECT_EQ(PinButton::help(true, reason), AppTexts::text("home.special.removeHelp"));
    EXPECT_EQ(PinButton::help(false, std::nullopt), AppTexts::text("home.special.addHelp"));
    // The name uses the catalog's display name, falling back to the raw key.
    EXPECT_EQ(PinButton::accessibleName("HeartRate", QStringLiteral("x")),
              QStringLiteral("Heart Rate: x"));
    EXPECT_EQ(PinButton::accessibleName("Mystery", QStringLiteral("x")),
              QStringLiteral("Mystery: x"));
    EXPECT_EQ(PinButton::identifier("HeartRate"), QStringLiteral("metric.special.HeartRate"));
    AppTexts::forceLanguage(std::nullopt);
}
