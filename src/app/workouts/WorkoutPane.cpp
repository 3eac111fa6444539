/*
 * Builds the workouts tab and keeps it in step with the selected member's workout list. The
 * KeyedLoad over m_list fetches through ReceiverLink::loadWorkouts while the pane is visible, with
 * render as its update callback. render asks ShapeKeeper whether the body's shape (the state plus
 * the member or the error) changed. It rebuilds the body through buildBody only when told to, and
 * otherwise refreshes the loaded list in place through showList, which fills the activity picker,
 * the totals and the rows. Rows are made rowBatch at a time, and buildRows appends more as the
 * scroll bar nears its end; m_expanded carries which workouts had their details open across
 * refreshes and rebuilds.
 */
#include "app/workouts/WorkoutPane.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/core/Stamp.h"
#include "app/core/WorkoutTexts.h"
#include "app/kit/Accessible.h"
#include "app/kit/ColumnsLayout.h"
#include "app/kit/InPlace.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"
#include "app/workouts/WorkoutRow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>
#include <nlohmann/json.hpp>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

namespace
{

// Empty when the link has no member selected. This id feeds the load key, the fetch and render's
// choice of state.
std::optional<std::string> selectedID(const ReceiverLink &link)
{
    const auto member = link.selectedMember();
    return member ? std::optional<std::string>(member->id) : std::nullopt;
}

// Puts a caption and the combo side by side in a margin-free box and reparents the combo into it,
// so the combo may be created without a parent. The caption is tied to the combo for
// accessibility. AdjustToContents lets the combo's size hint follow its widest entry, which
// PickerRow sums.
QWidget *picker(const QString &title, QComboBox *combo, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *label = new QLabel(title, box);
    row->addWidget(label);
    combo->setParent(box);
    Accessible::labelPicker(combo, label);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(combo);
    return box;
}

// The three pickers side by side when they fit the width, else one under another.
class PickerRow : public QWidget
{
public:
    explicit PickerRow(QWidget *parent)
        : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(16);
        m_layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The picker is kept in m_pickers as well as in the layout because resizeEvent sums their size
    // hints.
    void add(QWidget *picker)
    {
        m_layout->addWidget(picker);
        m_pickers.push_back(picker);
    }

protected:
    // Sums the pickers' hinted widths plus 16 between each pair. For example, pickers of 200, 180
    // and 220 need 600 + 32 = 632: at a width of 632 they stay in a row, and at 631 they stack
    // with 10 between them. With no pickers the sum is -16, which always fits.
    void resizeEvent(QResizeEvent *event) override
    {
        int needed = 16 * (static_cast<int>(m_pickers.size()) - 1);
        for (QWidget *p : m_pickers)
            needed += p->sizeHint().width();
        const bool fits = needed <= width();
        m_layout->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_layout->setSpacing(fits ? 16 : 10);
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout *m_layout;
    std::vector<QWidget *> m_pickers;
};

// A headline with its symbol in front.
QWidget *iconHeadline(const QString &text, std::string_view symbol, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = symbolLabel(symbol, NamedColor::of(Name::label, parent), 16, box);
    row->addWidget(icon);
    row->addWidget(TextStyle::label(text, Font::headline, box));
    row->addStretch(1);
    return box;
}

} // namespace

// The load gets three callbacks: the selected member id, render for its updates, and the fetch,
// which asks the link for the request's member and hands the reply on. ShapeKeeper is given render
// as its callback too.
WorkoutPane::WorkoutPane(ReceiverLink &link, AppPreferences *preferences, QWidget *parent)
    : QWidget(parent), m_link(link), m_preferences(preferences),
      m_load(m_list, {[this] { return selectedID(m_link); }, [this] { render(); },
                      [this](const WorkoutList::Request &request, auto reply) {
                          m_link.loadWorkouts(request.memberID, this, std::move(reply));
                      }}),
      m_shape(new ShapeKeeper([this] { render(); }, this))
{
    setObjectName(QStringLiteral("pane.workouts"));
    const PaneColumn pane = addPaneColumn(this, MainTabs::title(MainTab::workouts));
    m_scroll = pane.scroll;
    QScrollArea *scroll = m_scroll;
    m_column = pane.column;
    // The constructor adds the header row, the intro and then a stretch to this column; buildBody
    // later inserts the body at index 2 of it.
    QWidget *page = m_column->parentWidget();

    auto *header = new QHBoxLayout;
    header->addWidget(new TitleRow(m_link, page));
    header->addStretch(1);
    auto *refreshButton = new QPushButton(AppTexts::text("workouts.refresh"), page);
    refreshButton->setObjectName(QStringLiteral("workouts.refresh"));
    refreshButton->setIcon(Symbols::icon("arrow.clockwise", NamedColor::of(Name::label, this), 14));
    connect(refreshButton, &QPushButton::clicked, this, &WorkoutPane::refresh);
    header->addWidget(refreshButton);
    m_column->addLayout(header);
    m_column->addWidget(TextStyle::label(AppTexts::text("workouts.intro"), Font::body, page,
                                         Name::secondaryLabel, true));
    m_column->addStretch(1);

    // Both scroll-bar signals lead to buildRows. Scrolling moves the end of the built rows closer,
    // and a range change (rows added, or the viewport resized) can leave less than a screenful
    // below.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &WorkoutPane::buildRows);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &WorkoutPane::buildRows);
    // Each of these link signals can alter the member, the overview time or the service state that
    // make up the key. reloadIfKeyChanged recomputes the key and hands it to the load.
    for (auto signal : {&ReceiverLink::selectionChanged, &ReceiverLink::statusChanged,
                        &ReceiverLink::overviewChanged, &ReceiverLink::serviceRunningChanged})
        connect(&m_link, signal, this, &WorkoutPane::reloadIfKeyChanged);
    // A unit change only rewrites texts through showUnits. Nothing is rebuilt and the scroll
    // position stays.
    if (m_preferences)
        connect(m_preferences, &AppPreferences::unitsSystemChanged, this, &WorkoutPane::showUnits);
    // This first render runs before any load, so the body shows whatever state m_list reports for
    // the current member.
    render();
}

WorkoutPane::~WorkoutPane() = default;

// Raises m_list.refresh before recomputing the key, so the load sees a different key from the last
// one even when the member and overview are unchanged.
void WorkoutPane::refresh()
{
    ++m_list.refresh;
    reloadIfKeyChanged();
}

// The load's remembered key is forgotten before the check, so coming back on screen fetches again
// even if nothing changed while the pane was hidden.
void WorkoutPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_load.forget();
    reloadIfKeyChanged();
}

void WorkoutPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The load belongs to the pane on screen: a reply after it left is dropped.
    m_list.cancel();
    m_load.forget();
}

void WorkoutPane::reloadIfKeyChanged()
{
    // While hidden no key is computed. Changes that arrive then are picked up by the check in
    // showEvent.
    if (!isVisible())
        return;
    const auto overview = m_link.overview();
    // The overview's generated_at time is part of the key, so a newer overview of the same member
    // leads to a fresh fetch.
    const auto key = m_list.key(
        selectedID(m_link), overview ? std::optional<double>(overview->generated_at) : std::nullopt,
        m_link.serviceRunning());
    m_load.reloadIfChanged(key);
}

// The combos are created without a parent, and picker reparents them. Period entries carry the
// span's raw int, and environment entries carry the environment's raw string, added in the order
// of allWorkoutEnvironments.
QWidget *WorkoutPane::filters(QWidget *parent)
{
    auto *panel = new Panel(std::nullopt, false, parent);
    panel->setObjectName(QStringLiteral("workouts.filters"));
    auto *pickers = new PickerRow(panel);
    m_period = new QComboBox;
    m_period->setObjectName(QStringLiteral("workouts.period"));
    for (WorkoutList::Period p : MetricDetail::allSpans)
        m_period->addItem(WorkoutList::periodTitle(p), static_cast<int>(p));
    m_period->setCurrentIndex(m_period->findData(static_cast<int>(m_list.period)));

    // Its entries follow the loaded list (showActivities).
    m_activity = new QComboBox;
    m_activity->setObjectName(QStringLiteral("workouts.activity"));

    m_environment = new QComboBox;
    m_environment->setObjectName(QStringLiteral("workouts.environment"));
    for (WorkoutEnvironment e : allWorkoutEnvironments)
        m_environment->addItem(
            WorkoutList::environmentTitle(e),
            QString::fromLatin1(rawValue(e).data(), static_cast<qsizetype>(rawValue(e).size())));
    m_environment->setCurrentIndex(static_cast<int>(m_list.environment));

    pickers->add(picker(AppTexts::text("workouts.period"), m_period, pickers));
    pickers->add(picker(AppTexts::text("workouts.activity"), m_activity, pickers));
    pickers->add(picker(AppTexts::text("workouts.environment"), m_environment, pickers));
    panel->contentLayout()->addWidget(pickers);
    panel->contentLayout()->addWidget(TextStyle::label(AppTexts::text("workouts.environmentNote"),
                                                       Font::caption, panel, Name::secondaryLabel,
                                                       true));

    // A filter only changes what is shown; the list follows once the picker's signal has ended.
    auto later = [this](auto change) {
        QMetaObject::invokeMethod(
            this,
            [this, change] {
                change();
                render();
            },
            Qt::QueuedConnection);
    };
    connect(m_period, &QComboBox::activated, this, [this, later](int index) {
        // The raw value is read now, so the change applied later does not read the combo again.
        const int raw = m_period->itemData(index).toInt();
        later([this, raw] { m_list.period = *MetricDetail::spanFromRawValue(raw); });
    });
    connect(m_activity, &QComboBox::activated, this, [this, later](int index) {
        // The first entry's empty code stands for all activities.
        const std::string code = m_activity->itemData(index).toString().toStdString();
        later([this, code] { m_list.activity = code; });
    });
    connect(m_environment, &QComboBox::activated, this, [this, later](int index) {
        later([this, index] {
            // The index maps back through allWorkoutEnvironments, which is the order the entries
            // were added in.
            m_list.environment = allWorkoutEnvironments[static_cast<std::size_t>(index)];
        });
    });
    return panel;
}

// Builds the wanted item data: an empty code for all activities, then each code from
// m_list.activities. It compares this with the combo's entries and refills only on a difference.
// For example, codes {"", run, swim} against a combo holding the same three entries leave it
// untouched, and the open popup keeps its items.
void WorkoutPane::showActivities()
{
    std::vector<QString> codes{QString()};
    for (const std::string &code : m_list.activities())
        codes.push_back(QString::fromStdString(code));
    bool same = m_activity->count() == static_cast<int>(codes.size());
    for (int i = 0; same && i < m_activity->count(); ++i)
        same = m_activity->itemData(i).toString() == codes[static_cast<std::size_t>(i)];
    if (!same) {
        m_activity->clear();
        m_activity->addItem(AppTexts::text("workouts.allActivities"), QString());
        const AppLanguage language = AppTexts::language();
        for (std::size_t i = 1; i < codes.size(); ++i)
            m_activity->addItem(WorkoutTexts::activityName(codes[i].toStdString(), language),
                                codes[i]);
    }
    // A selected activity the list no longer holds stays selected and matches no entry.
    m_activity->setCurrentIndex(m_activity->findData(QString::fromStdString(m_list.activity)));
}

// The four value labels start empty and are reached through workoutValueView's out-parameter.
// showList writes the count, duration and energy, and showUnits writes the distance.
QWidget *WorkoutPane::summary(QWidget *parent)
{
    auto *panel = new Panel(std::nullopt, false, parent);
    panel->setObjectName(QStringLiteral("workouts.summary"));
    panel->contentLayout()->addWidget(
        TextStyle::label(AppTexts::text("workouts.summary"), Font::headline, panel));
    auto *grid = new QWidget(panel);
    auto *cells = new ColumnsLayout(150, 0, 8, 12, grid);
    cells->addWidget(workoutValueView(AppTexts::text("workouts.count"), {}, grid, &m_summaryCount));
    cells->addWidget(
        workoutValueView(AppTexts::text("workouts.duration"), {}, grid, &m_summaryDuration));
    cells->addWidget(
        workoutValueView(AppTexts::text("workouts.distance"), {}, grid, &m_summaryDistance));
    cells->addWidget(
        workoutValueView(AppTexts::text("workouts.activeEnergy"), {}, grid, &m_summaryEnergy));
    panel->contentLayout()->addWidget(grid);
    panel->contentLayout()->addWidget(TextStyle::label(
        AppTexts::text("workouts.summaryNote"), Font::caption, panel, Name::secondaryLabel, true));
    return panel;
}

// When none is true the panel says there are no workouts at all; otherwise it says that none match
// the filters.
QWidget *WorkoutPane::emptyPanel(bool none, QWidget *parent)
{
    auto *panel = new Panel(std::nullopt, false, parent);
    panel->setObjectName(QStringLiteral("workouts.emptyPanel"));
    panel->contentLayout()->addWidget(iconHeadline(
        AppTexts::text(none ? "workouts.empty" : "workouts.noMatches"), "figure.walk", panel));
    panel->contentLayout()->addWidget(
        TextStyle::label(AppTexts::text(none ? "workouts.emptyBody" : "workouts.noMatchesBody"),
                         Font::body, panel, Name::secondaryLabel, true));
    return panel;
}

void WorkoutPane::render()
{
    const std::optional<std::string> member = selectedID(m_link);
    // The shape string is the state's number, plus the member id when loaded or the error text
    // when failed. For example, loading member A and then member B gives two shapes and a rebuild,
    // while a refetch of A keeps the built body.
    const WorkoutList::Shown state = m_list.shown(member);
    // The same member's list stays as it is built: a reload, a sync or a filter changes its texts
    // and its rows in place, so the keyboard's place, a press and the open details outlive it.
    QString shape = QString::number(static_cast<int>(state));
    if (state == WorkoutList::Shown::loaded)
        shape += QString::fromStdString(m_list.data()->person_id);
    else if (state == WorkoutList::Shown::failed)
        shape += *m_list.error();
    const ShapeKeeper::Verdict verdict = m_shape->check(shape, m_body);
    if (verdict == ShapeKeeper::Verdict::wait)
        return;
    // The open state of every built row is recorded before anything changes, so makeRow can reopen
    // the details of rows that are rebuilt or made anew.
    for (const WorkoutRow *row : m_rows)
        if (row->detailsExpanded())
            m_expanded.insert(row->workout().workout_id());
        else
            m_expanded.erase(row->workout().workout_id());
    if (verdict == ShapeKeeper::Verdict::build)
        buildBody(state);
    // Only the loaded state has contents to refresh; the other states are complete once built.
    if (state == WorkoutList::Shown::loaded)
        showList();
    Q_EMIT updated();
}

void WorkoutPane::buildBody(WorkoutList::Shown state)
{
    // Deleting the body deletes the rows, pickers, value labels and empty panel under it, so every
    // pointer into it is reset. A zero m_emptyKind makes showList create a fresh empty panel if
    // one is needed.
    delete m_body;
    m_rows.clear();
    m_shown.clear();
    m_listBox = nullptr;
    m_rowList = nullptr;
    m_records = nullptr;
    m_empty = nullptr;
    m_emptyKind = 0;
    m_summaryCount = m_summaryDuration = m_summaryDistance = m_summaryEnergy = nullptr;
    m_period = m_activity = m_environment = nullptr;
    QWidget *page = m_column->parentWidget();
    m_body = new QWidget(page);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_column->insertWidget(2, m_body);

    switch (state) {
    case WorkoutList::Shown::loaded: {
        column->addWidget(filters(m_body));
        column->addWidget(summary(m_body));
        m_records = TextStyle::label({}, Font::headline, m_body);
        m_records->setObjectName(QStringLiteral("workouts.records"));
        column->addWidget(m_records);
        m_listBox = new QWidget(m_body);
        m_rowList = new QVBoxLayout(m_listBox);
        m_rowList->setContentsMargins(0, 0, 0, 0);
        m_rowList->setSpacing(12);
        column->addWidget(m_listBox);
        break;
    }
    case WorkoutList::Shown::failed: {
        auto *panel = new Panel(std::nullopt, false, m_body);
        panel->setObjectName(QStringLiteral("workouts.failed"));
        panel->contentLayout()->addWidget(
            iconHeadline(AppTexts::text("workouts.loadFailed"), "exclamationmark.triangle", panel));
        QLabel *error =
            TextStyle::label(*m_list.error(), Font::caption, panel, Name::secondaryLabel, true);
        TextStyle::selectable(error);
        panel->contentLayout()->addWidget(error);
        column->addWidget(panel);
        break;
    }
    case WorkoutList::Shown::noMember:
        column->addWidget(TextStyle::label(AppTexts::text("home.noMembers"), Font::body, m_body,
                                           Name::secondaryLabel, true));
        break;
    case WorkoutList::Shown::loading: {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(40, 40, 40, 40);
        auto *busy = new QProgressBar(m_body);
        busy->setObjectName(QStringLiteral("workouts.loading"));
        // A range of 0 to 0 shows the bar as busy, with no progress value.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(120);
        row->addStretch(1);
        row->addWidget(busy);
        row->addStretch(1);
        column->addLayout(row);
        break;
    }
    }
    // A child added to a shown widget would only appear on the next pass of the event loop.
    if (page->isVisible())
        m_body->show();
}

void WorkoutPane::showList()
{
    // The member id of the loaded list, not of the current selection, is what the rows hand to
    // their heart-rate sheets.
    m_shownMember = m_list.data()->person_id;
    showActivities();
    // The shown workouts are filtered against the current time, which the period filter needs.
    m_shown = m_list.shownWorkouts(nowSeconds());
    std::set<std::string> listed;
    for (const WorkoutEntry &w : m_shown)
        listed.insert(w.workout_id());
    // Ids of workouts no longer shown are dropped, so m_expanded holds only listed workouts.
    std::erase_if(m_expanded, [&](const std::string &id) { return !listed.count(id); });

    // The distance total is left to showUnits at the end, because its text depends on the unit
    // system.
    m_summaryCount->setText(AppTexts::groupedNumber(static_cast<qint64>(m_shown.size())));
    m_summaryDuration->setText(
        WorkoutValue::format(WorkoutList::total(m_shown, &WorkoutEntry::duration_min),
                             AppTexts::text("workouts.minutes")));
    m_summaryEnergy->setText(WorkoutValue::format(
        WorkoutList::total(m_shown, &WorkoutEntry::active_energy_kcal), QStringLiteral("kcal")));
    m_records->setText(AppTexts::text("workouts.records",
                                      {QString::number(static_cast<qulonglong>(m_shown.size()))}));
    m_records->setVisible(!m_shown.empty());
    m_listBox->setVisible(!m_shown.empty());
    // The panel of an empty list says whether there is nothing at all or nothing that matches.
    const int empty = m_shown.empty() ? (m_list.data()->workouts.empty() ? 1 : 2) : 0;
    if (empty != m_emptyKind) {
        delete m_empty;
        m_empty = nullptr;
        m_emptyKind = empty;
        if (empty) {
            m_empty = emptyPanel(empty == 1, m_body);
            // The empty panel is appended to the body's layout, after the list box, which is
            // hidden while the list is empty.
            m_body->layout()->addWidget(m_empty);
            if (m_body->isVisible())
                m_empty->show();
        }
    }
    showRows();
    showUnits();
}

WorkoutRow *WorkoutPane::makeRow(const WorkoutEntry &workout, DisplayUnits::System units)
{
    auto *row = new WorkoutRow(workout, m_link, m_shownMember, units, m_listBox);
    if (m_expanded.count(workout.workout_id()))
        row->setDetailsExpanded(true);
    return row;
}

void WorkoutPane::showRows()
{
    // As many rows as were built before (a batch at least), each kept while its workout is
    // listed as it was; more come as the list is scrolled down (buildRows).
    const DisplayUnits::System units = DisplayUnits::current(m_preferences);
    std::map<std::string, WorkoutRow *> built;
    for (WorkoutRow *row : m_rows)
        built.emplace(row->workout().workout_id(), row);
    // The count is the shown total capped at the larger of the built rows and rowBatch. For
    // example, 75 built and 40 shown gives 40 rows, and 10 built and 200 shown gives 30.
    const std::size_t count = std::min(m_shown.size(), std::max(m_rows.size(), rowBatch));
    std::vector<WorkoutRow *> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A built row is reused only when its workout serialises to the same JSON as the new
        // entry; a changed entry gets a fresh row. A reused map entry is set to null, so a
        // repeated id gets a new row rather than the same widget twice.
        const auto it = built.find(m_shown[i].workout_id());
        if (it != built.end() && it->second &&
            nlohmann::json(it->second->workout()) == nlohmann::json(m_shown[i])) {
            rows.push_back(it->second);
            it->second = nullptr; // taken
        } else {
            rows.push_back(makeRow(m_shown[i], units));
        }
    }
    // Rows that are not carried over are deleted. Kept rows survive with their open details and
    // focus.
    const std::set<WorkoutRow *> kept(rows.begin(), rows.end());
    for (WorkoutRow *row : m_rows)
        if (!kept.count(row))
            delete row;
    // The layout lists them in the new order.
    while (m_rowList->count() > 0)
        delete m_rowList->takeAt(m_rowList->count() - 1);
    for (WorkoutRow *row : rows) {
        m_rowList->addWidget(row);
        // A row added under an already visible list box would stay hidden without this call.
        if (m_listBox->isVisible())
            row->show();
    }
    m_rows = std::move(rows);
}

void WorkoutPane::showUnits()
{
    // Only the texts change: the rows, their open details and the scroll position stay.
    const DisplayUnits::System units = DisplayUnits::current(m_preferences);
    // The label is null until a loaded body exists, so a unit change can arrive with no distance
    // to update.
    if (m_summaryDistance)
        m_summaryDistance->setText(WorkoutValue::distance(
            WorkoutList::total(m_shown, &WorkoutEntry::distance_km), units, AppTexts::language()));
    for (WorkoutRow *row : m_rows)
        row->setUnits(units);
}

void WorkoutPane::buildRows()
{
    // Nothing is done without a built list, or when every shown workout already has a row.
    if (!m_rowList || m_rows.size() >= m_shown.size())
        return;
    // For example, with a maximum of 5000, a value of 4300 and a 600-pixel viewport, 700 pixels
    // lie below and nothing is built; at a value of 4500 only 500 remain and up to 30 rows are
    // added.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // The first batch always; then another whenever less than a screenful lies below.
    if (!m_rows.empty() && bar->maximum() - bar->value() > m_scroll->viewport()->height())
        return;
    const DisplayUnits::System units = DisplayUnits::current(m_preferences);
    // The end is capped at the shown count, so the last batch may be shorter than rowBatch.
    const std::size_t end = std::min(m_shown.size(), m_rows.size() + rowBatch);
    for (std::size_t i = m_rows.size(); i < end; ++i) {
        WorkoutRow *row = makeRow(m_shown[i], units);
        m_rowList->addWidget(row);
        if (m_listBox->isVisible())
            row->show();
        m_rows.push_back(row);
    }
}

} // namespace cindervale
