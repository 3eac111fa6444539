/*
 * Shows the medical tab for the member selected in the receiver link: a title row, then a body
 * that rebuild() replaces whole each time the state changes. load() clears the result, shows a
 * spinner and reads the member's records from the shared MedicalSource on a worker thread. The
 * finished result either shows an empty state or becomes the summary panel, a panel of pinned
 * indicators and the items panel. Pinned IDs come from preferences per member and change through
 * toggleSpecial, which saves them and rebuilds; open() shows a MedicalDetailSheet for one
 * indicator.
 */
#include "app/medical/MedicalPane.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "app/medical/MedicalDetailSheet.h"
#include "app/medical/MedicalViews.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

namespace
{

class EmptyState : public QWidget
{
public:
    explicit EmptyState(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("medical.empty"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(10);
        column->addWidget(TextStyle::label(AppTexts::text("medical.noData"), Font::title3, this,
                                           Name::label, false, QFont::Bold));
        column->addWidget(TextStyle::label(AppTexts::text("medical.noDataBody"), Font::body, this,
                                           Name::secondaryLabel, true));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRounded(p, QRectF(rect()), 12, NamedColor::primary(this, 0.35 * 0.18));
    }
};

QProgressBar *spinner(QWidget *parent)
{
    auto *busy = new QProgressBar(parent);
    // A range of 0 to 0 makes the bar a busy indicator with no progress.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(120);
    return busy;
}

} // namespace

MedicalPane::MedicalPane(ReceiverLink &link, AppPreferences *preferences,
                         std::shared_ptr<const MedicalSource> source, QWidget *parent)
    : QWidget(parent), m_link(link), m_preferences(preferences), m_source(std::move(source))
{
    setObjectName(QStringLiteral("pane.medical"));
    m_column = addPaneColumn(this, MainTabs::title(MainTab::medical)).column;
    QWidget *page = m_column->parentWidget();
    m_column->addWidget(new TitleRow(m_link, page));
    m_column->addStretch(1);

    // Selection and status changes both land here, but a load runs only before the first load or
    // when the selected member's id differs from the one last loaded, so a status change for the
    // same member keeps what is shown.
    auto memberChanged = [this] {
        const auto member = m_link.selectedMember();
        const std::optional<std::string> id =
            member ? std::optional<std::string>(member->id) : std::nullopt;
        if (!m_started || id != m_loadedFor)
            load();
    };
    connect(&m_link, &ReceiverLink::selectionChanged, this, memberChanged);
    connect(&m_link, &ReceiverLink::statusChanged, this, memberChanged);
    load();
}

MedicalPane::Shown MedicalPane::shown() const
{
    // A result wins over an error; neither means a load is still running.
    if (m_result)
        return Shown::loaded;
    return m_error ? Shown::empty : Shown::loading;
}

std::optional<QString> MedicalPane::memberKey() const
{
    const auto member = m_link.selectedMember();
    return member ? std::optional<QString>(QString::fromStdString(member->id)) : std::nullopt;
}

void MedicalPane::load()
{
    m_started = true;
    const auto member = m_link.selectedMember();
    // The member id is recorded at the start, so memberChanged can tell later whether the
    // selection moved.
    m_loadedFor = member ? std::optional<std::string>(member->id) : std::nullopt;
    const std::optional<std::string> name =
        member ? std::optional<std::string>(member->name) : std::nullopt;
    // Clearing both and rebuilding shows the spinner while the worker runs.
    m_result.reset();
    m_error.reset();
    rebuild();
    // Each load takes a new generation; a watcher finishing with an older one returns without
    // touching state, so when the member changes mid-load only the newest load's result is shown.
    const std::uint64_t generation = ++m_generation;
    auto *watcher = new QFutureWatcher<std::optional<MedicalSource::LoadResult>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        auto result = watcher->result();
        // An empty optional from the source becomes the no-data error and the empty state.
        if (!result) {
            m_error = AppTexts::text("medical.noData");
        } else {
            m_result = std::move(result);
            // Pinned IDs are reread from preferences for the member selected at this moment,
            // replacing those of the previous member.
            m_specialIDs.clear();
            if (m_preferences)
                for (const QString &id : m_preferences->medicalSpecial(memberKey()))
                    m_specialIDs.insert(id.toStdString());
        }
        rebuild();
        Q_EMIT loaded();
    });
    // The worker gets its own copies of the source pointer and the name and never touches the
    // pane.
    watcher->setFuture(QtConcurrent::run([source = m_source, name] { return source->load(name); }));
}

void MedicalPane::open(const MedicalIndicator &indicator)
{
    // An open sheet is closed before another is made, so one detail sheet shows at a time.
    if (m_detail)
        m_detail->close();
    m_detail = new MedicalDetailSheet(indicator, window());
    m_detail->present();
}

void MedicalPane::toggleSpecial(const MedicalIndicator &indicator)
{
    const std::string id = indicator.id();
    // erase returns zero when the id was absent, and the id is then added, so the call flips the
    // indicator's pin.
    if (!m_specialIDs.erase(id))
        m_specialIDs.insert(id);
    if (m_preferences) {
        // The whole set is saved for the current member, not just the changed id.
        QStringList ids;
        for (const std::string &s : m_specialIDs)
            ids << QString::fromStdString(s);
        m_preferences->setMedicalSpecial(memberKey(), ids);
    }
    rebuild();
}

void MedicalPane::rebuild()
{
    // The items panel's mode is read before the body is deleted, so the chosen view survives a
    // rebuild; with no panel it is cards.
    MedicalItemsPanel::Mode mode = MedicalItemsPanel::Mode::cards;
    if (m_items)
        mode = m_items->mode();
    // Deleting the body deletes the panels inside it, so their pointers are cleared at once.
    delete m_body;
    m_items = nullptr;
    m_pinned = nullptr;
    QWidget *page = m_column->parentWidget();
    m_body = new QWidget(page);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Index 1 puts the body after the title row and before the stretch.
    m_column->insertWidget(1, m_body);

    if (!m_result) {
        if (m_error) {
            column->addWidget(new EmptyState(m_body));
        } else {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(40, 40, 40, 40);
            row->addStretch(1);
            row->addWidget(spinner(m_body));
            row->addStretch(1);
            column->addLayout(row);
        }
        return;
    }

    const MedicalData &records = m_result->data;
    const auto all = records.allIndicators();
    auto *summary = new Panel(std::nullopt, false, m_body);
    summary->setObjectName(QStringLiteral("medical.summary"));
    // Hovering the summary shows the path the records were read from.
    summary->setToolTip(
        AppTexts::text("medical.sourceHelp", {QString::fromStdString(m_result->path)}));
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon =
        symbolLabel("cross.case.fill", NamedColor::of(Name::secondaryLabel, this), 16, summary);
    head->addWidget(icon);
    head->addWidget(TextStyle::label(AppTexts::text("medical.source"), Font::headline, summary));
    head->addStretch(1);
    head->addWidget(TextStyle::label(
        AppTexts::text("medical.summary",
                       {QString::number(static_cast<qulonglong>(records.examDates.size())),
                        QString::number(static_cast<qulonglong>(all.size()))}),
        Font::caption, summary, Name::secondaryLabel));
    summary->contentLayout()->addLayout(head);
    QStringList dates;
    for (const std::string &d : records.examDates)
        dates << QString::fromStdString(d);
    summary->contentLayout()->addWidget(
        TextStyle::label(AppTexts::text("medical.dates", {dates.join(QStringLiteral(" · "))}),
                         Font::caption, summary, Name::secondaryLabel, true));
    column->addWidget(summary);

    auto openAction = [this](const MedicalIndicator &ind) { open(ind); };
    auto toggleAction = [this](const MedicalIndicator &ind) {
        // The panels are rebuilt by the toggle; let the click finish first.
        QMetaObject::invokeMethod(
            this, [this, ind] { toggleSpecial(ind); }, Qt::QueuedConnection);
    };
    // The pinned panel appears only when Medical::pinned returns indicators for the current IDs.
    const auto pinned = Medical::pinned(records, m_specialIDs);
    if (!pinned.empty()) {
        auto *panel = new Panel(std::nullopt, false, m_body);
        panel->setObjectName(QStringLiteral("medical.pinned"));
        auto *title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(
            TextStyle::label(AppTexts::text("medical.special.title"), Font::headline, panel), 0,
            Qt::AlignBaseline);
        QLabel *count = TextStyle::label(
            AppTexts::text("medical.special.sub",
                           {QString::number(static_cast<qulonglong>(pinned.size()))}),
            Font::caption, panel, Name::secondaryLabel);
        count->setObjectName(QStringLiteral("medical.pinned.count"));
        title->addWidget(count, 0, Qt::AlignBaseline);
        title->addStretch(1);
        panel->contentLayout()->addLayout(title);
        panel->contentLayout()->addWidget(
            new MedicalCardsView(pinned, m_specialIDs, openAction, toggleAction, panel));
        column->addWidget(panel);
        m_pinned = panel;
    }
    m_items = new MedicalItemsPanel(records, m_specialIDs, openAction, toggleAction, m_body);
    if (mode != MedicalItemsPanel::Mode::cards)
        m_items->setMode(mode);
    column->addWidget(m_items);
}

} // namespace cindervale
