/*
 * Builds the widget for each main tab and the pairing pane. makePane picks a pane by tab: the
 * pairing pane with no cancel action, the home pane, the workout, medical, sessions and log panes,
 * or, for a tab with no pane of its own, a placeholder card under a title. makePairingPane keeps
 * its pane in step with the link: one lambda turns the link's current session and member list into
 * what the pane shows, and it runs once at once and again on every session or status signal. The
 * pane is passed as the connection context, so the connections end when it is deleted.
 */
#include "app/window/Panes.h"

#include "app/core/AppTexts.h"
#include "app/core/ReceiverLink.h"
#include "app/home/HomePane.h"
#include "app/kit/Palette.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/medical/MedicalPane.h"
#include "app/members/PairingPane.h"
#include "app/window/LogPane.h"
#include "app/window/SyncLogPane.h"
#include "app/window/UpdateBanner.h"
#include "app/workouts/WorkoutPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

// The text key of the description in a tab's placeholder card. Pair, and any tab the switch does
// not list, fall out of it to the same last key.
std::string_view paneKey(MainTab tab)
{
    switch (tab) {
    case MainTab::data:
        return "pane.data";
    case MainTab::medical:
        return "pane.medical";
    case MainTab::workouts:
        return "pane.workouts";
    case MainTab::sessions:
        return "pane.sessions";
    case MainTab::log:
        return "pane.log";
    case MainTab::pair:
        break;
    }
    return "pane.pair";
}

// A wrapping label in the secondary label colour, looked up through `parent` when it is made.
QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, NamedColor::of(NamedColor::Name::secondaryLabel, parent));
    label->setPalette(p);
    return label;
}

// What a pane will show, under its title, in a card.
QWidget *placeholder(MainTab tab, QWidget *title, QWidget *parent)
{
    // The object name joins "pane." to the tab's raw value, so tests and lookups can find a
    // placeholder by its tab.
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("pane.") +
                        QString::fromLatin1(MainTabs::rawValue(tab).data()));
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    // The title arrives without a parent; taking it here makes the pane own it and delete it with
    // itself.
    title->setParent(pane);
    column->addWidget(title);
    auto *card = new Panel(std::nullopt, false, pane);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    // A 20-point tab symbol in the accent colour leads the card's bold heading.
    auto *icon = symbolLabel(MainTabs::symbol(tab), NamedColor::of(NamedColor::Name::accent, pane),
                             20, card);
    heading->addWidget(icon);
    auto *name = new QLabel(MainTabs::title(tab), card);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    heading->addWidget(name);
    heading->addStretch(1);
    card->contentLayout()->addLayout(heading);
    auto *what = new QLabel(AppTexts::text(paneKey(tab)), card);
    what->setWordWrap(true);
    card->contentLayout()->addWidget(what);
    // Every placeholder ends with the same shared "coming later" line under its own description.
    card->contentLayout()->addWidget(secondary(AppTexts::text("pane.comingLater"), card));
    column->addWidget(card);
    column->addStretch(1);
    return pane;
}

QLabel *plainTitle(const QString &text)
{
    auto *label = new QLabel(text);
    QFont large = label->font();
    // Twice the default size, bold: a 13-point font becomes 26 points.
    large.setPointSizeF(large.pointSizeF() * 2.0);
    large.setBold(true);
    label->setFont(large);
    return label;
}

} // namespace

QWidget *makePane(MainTab tab, ReceiverLink &link, AppPreferences *preferences, QWidget *parent,
                  MainTabRouter *router, UpdateChecker *updates)
{
    // No cancel action is given, so this pairing pane has no divider or cancel button.
    if (tab == MainTab::pair)
        return makePairingPane(link, nullptr, parent);
    if (tab == MainTab::data) {
        // The banner factory stays empty without a checker. With one, it keeps the raw pointer, so
        // the checker has to outlive every call of the factory.
        HomePane::Banner banner;
        if (updates)
            banner = [updates](QWidget *column) { return new UpdateBanner(*updates, column); };
        return new HomePane(link, preferences, router, banner, parent);
    }
    if (tab == MainTab::workouts)
        return new WorkoutPane(link, preferences, parent);
    // Each medical pane gets a new shared NoMedicalRecords source of its own.
    if (tab == MainTab::medical)
        return new MedicalPane(link, preferences, std::make_shared<NoMedicalRecords>(), parent);
    if (tab == MainTab::sessions)
        return new SyncLogPane(link, parent);
    if (tab == MainTab::log)
        return new LogPane(link.dataRoot(), parent);
    // The cast gives both branches of the conditional one type. Member tabs get a TitleRow bound
    // to the link, other tabs a plain large title.
    QWidget *title = MainTabs::isMemberTab(tab) ? static_cast<QWidget *>(new TitleRow(link))
                                                : plainTitle(MainTabs::title(tab));
    return placeholder(tab, title, parent);
}

QWidget *makePairingPane(ReceiverLink &link, std::function<void()> onCancel, QWidget *parent)
{
    auto *pane = new PairingPane(std::move(onCancel), parent);
    // The lambda keeps the link by reference, so the link has to outlive the pane. A missing
    // session gives no PairingShown; the flag says whether any member exists yet.
    auto follow = [pane, &link] {
        std::optional<PairingShown> shown;
        if (const auto &session = link.session())
            shown =
                PairingShown{session->code, session->url, session->intent, session->target_name};
        pane->setSession(shown, !link.status().members.empty());
    };
    QObject::connect(&link, &ReceiverLink::sessionChanged, pane, follow);
    QObject::connect(&link, &ReceiverLink::statusChanged, pane, follow);
    // One call at once, so the pane shows the current state before any signal arrives.
    follow();
    // The session is asked for only after the connections are in place, with the pane as the
    // request's context.
    link.loadSession(pane);
    return pane;
}

} // namespace cindervale
