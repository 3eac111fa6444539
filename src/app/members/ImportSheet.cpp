/*
 * Runs a four-step import in a sheet: choose a zip file by dropping it or browsing, preview the
 * inspected file, follow the running import, and show how it ended. The step is not stored: step()
 * derives it each time from m_started, m_startedAt, the link's import job and whether a preview
 * exists. refresh() asks ShapeKeeper whether the step's shape string has changed, builds a fresh
 * step view only on a build verdict, and then pushes the current values into the widgets kept in
 * m_parts through the update methods. inspect() stages the chosen file with ArchiveStager and then
 * asks the link to inspect the staged path; start() asks the link to import that path. Staged
 * copies are recorded in m_copies and removed when the sheet is destroyed, except the one handed
 * to the import.
 */
#include "app/members/ImportSheet.h"

#include "app/core/AppTexts.h"
#include "app/core/ArchiveStaging.h"
#include "app/core/MemberRules.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/InPlace.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "app/members/MemberWidgets.h"
#include "platform/Utf8Text.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace cindervale
{

namespace Member = TextStyle::Member;
using Name = NamedColor::Name;
using Step = ImportSheetModel::Step;
namespace Model = ImportSheetModel;

namespace
{

// The dashed drop target of the choose step; it takes the first of the dropped files.
class DropZone : public QWidget
{
public:
    // The callback receives the local path of the first dropped file.
    DropZone(std::function<void(const std::string &)> dropped, QWidget *parent)
        : QWidget(parent), m_dropped(std::move(dropped))
    {
        setObjectName(QStringLiteral("imp.dropZone"));
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = NamedColor::of(Name::secondaryLabel, this);
        // The border uses 40% of the label colour's own alpha.
        colour.setAlphaF(colour.alphaF() * 0.4f);
        QPen pen(colour, 1.5);
        pen.setDashPattern({4.0, 4.0}); // 6 points at a 1.5 pen
        painter.setPen(pen);
        // The rectangle is inset by half the 1.5 pen width, so the whole stroke lies inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Accepting only when URLs are present means any other drag is refused and dropEvent never
        // runs for it.
        if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QList<QUrl> urls = event->mimeData()->urls();
        if (urls.isEmpty())
            return;
        // The drop is accepted even when the first item is not a local file; it then ends with no
        // effect.
        event->acceptProposedAction();
        // Only the first item; one that is no local file is ignored.
        if (urls.first().isLocalFile())
            m_dropped(urls.first().toLocalFile().toStdString());
    }

private:
    std::function<void(const std::string &)> m_dropped;
};

QPushButton *button(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // With auto-default off, focus does not make a button the default; Return reaches only the
    // button bindKeys names.
    b->setAutoDefault(false);
    // A long label would touch the border; give it the room a short one has.
    b->setMinimumWidth(b->sizeHint().width() + 12);
    return b;
}

void prominent(QPushButton *b)
{
    // The minimum width is computed again after the bold font is set, because bold widens the
    // label.
    MemberWidgets::tintButton(b, NamedColor::of(Name::accent, b));
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    b->setMinimumWidth(b->sizeHint().width() + 12);
}

} // namespace

StepDots::StepDots(int current, QWidget *parent) : QWidget(parent), m_current(current)
{
    setObjectName(QStringLiteral("imp.dots"));
    // The size is fixed once; the dot count never changes.
    setFixedSize(sizeHint());
}

void StepDots::setCurrent(int current)
{
    // Setting the same step skips the repaint.
    if (current == m_current)
        return;
    m_current = current;
    update();
}

void StepDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    // Four dots, one per step: the current one is 22 wide, the others 8, with gaps of 6. With
    // current 1 the widths are 8, 22, 8, 8 at x 0, 14, 42, 56; dots 0 and 1 are accent, and 2 and
    // 3 are secondary at a quarter of its alpha.
    for (int i = 0; i < 4; ++i) {
        const qreal w = i == m_current ? 22 : 8;
        QColor fill = i <= m_current ? NamedColor::of(Name::accent, this)
                                     : NamedColor::of(Name::secondaryLabel, this);
        if (i > m_current)
            fill.setAlphaF(fill.alphaF() * 0.25f);
        paintCapsule(painter, QRectF(x, 0, w, 8), fill);
        x += w + 6;
    }
}

// Imports are staged in a folder under the link's data root; the ShapeKeeper gets refresh() as its
// callback.
ImportSheet::ImportSheet(ReceiverLink &link, std::optional<std::string> initialPath,
                         QWidget *parent)
    : QWidget(parent), m_link(link), m_imports(ArchiveStaging::importsFolder(link.dataRoot())),
      m_layout(new QVBoxLayout(this)), m_shape(new ShapeKeeper([this] { refresh(); }, this))
{
    setObjectName(QStringLiteral("importSheet"));
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto *header = new QHBoxLayout;
    m_title =
        TextStyle::label({}, Member::title2, this, NamedColor::Name::label, TextStyle::Fit::elide);
    m_title->setFont(TextStyle::font(font(), Member::title2, QFont::Bold));
    m_title->setObjectName(QStringLiteral("imp.title"));
    header->addWidget(m_title, 1);
    m_dots = new StepDots(0, this);
    header->addWidget(m_dots, 0, Qt::AlignVCenter);
    m_layout->addLayout(header);
    m_stepLayout = new QVBoxLayout;
    m_stepLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(m_stepLayout);
    m_errorLine = symbolText("exclamationmark.triangle.fill", {}, Member::callout,
                             NamedColor::of(Name::systemRed, this), this);
    m_errorLine->setObjectName(QStringLiteral("imp.error"));
    m_errorLine->hide();
    m_layout->addWidget(m_errorLine);

    // Job changes do nothing to this sheet until it has started its own import.
    connect(&m_link, &ReceiverLink::importJobChanged, this, [this] {
        if (m_started)
            refresh();
    });
    // A new selection changes the member name in the title and in the preview's identity checks.
    connect(&m_link, &ReceiverLink::selectionChanged, this, &ImportSheet::refresh);
    refresh();
    // The queued call runs from the event loop, after the constructor and present() have returned,
    // so the sheet is up before staging begins.
    if (initialPath)
        QMetaObject::invokeMethod(
            this, [this, p = *initialPath] { inspect(p); }, Qt::QueuedConnection);
}

ImportSheet::~ImportSheet()
{
    // Only inspected, never imported: nobody else will remove these copies.
    for (const std::string &copy : m_copies)
        if (copy != m_startedCopy)
            ArchiveStaging::removeStaged(copy, m_imports);
}

Sheet *ImportSheet::present(ReceiverLink &link, QWidget *window,
                            std::optional<std::string> initialPath)
{
    auto *sheet = new Sheet(window, QSize(width, 300), true);
    sheet->setObjectName(QStringLiteral("importSheetWindow"));
    auto *layout = new QVBoxLayout(sheet->content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new ImportSheet(link, std::move(initialPath), sheet->content());
    layout->addWidget(content);
    // Each dismiss from a step's buttons closes the sheet window.
    connect(content, &ImportSheet::dismiss, sheet, &QWidget::close);
    sheet->followContentHeight(200);
    sheet->present();
    return sheet;
}

Step ImportSheet::step() const
{
    // Derived on every call from the flags and the link's job, so it never falls out of step with
    // them.
    return Model::step(m_started, m_startedAt, m_link.importJob(), m_preview.has_value());
}

QString ImportSheet::memberName() const
{
    auto member = m_link.selectedMember();
    // With no member selected the name is an empty string.
    return member ? QString::fromStdString(member->name) : QString();
}

void ImportSheet::inspect(const std::string &source)
{
    // A new inspection clears the old error and sets the fraction to 0, so the text reads as
    // staging at 0% before the first progress report.
    m_error.reset();
    m_inspecting = true;
    m_stagingFraction = 0;
    refresh();
    // The stager is parented to the sheet; each handler below calls deleteLater because it runs
    // inside the stager's own signal.
    auto *stager = new ArchiveStager(source, m_imports, this);
    connect(stager, &ArchiveStager::progress, this, [this](double fraction) {
        m_stagingFraction = fraction;
        refresh();
    });
    connect(stager, &ArchiveStager::failed, this, [this, stager](const QString &message) {
        stager->deleteLater();
        m_error = message;
        m_inspecting = false;
        // Clearing the fraction hides the bar and sends the text back to its plain form.
        m_stagingFraction.reset();
        refresh();
    });
    connect(stager, &ArchiveStager::staged, this, [this, stager, source](const QString &staged) {
        stager->deleteLater();
        m_stagingFraction.reset();
        const std::string path = staged.toStdString();
        // A staged path equal to the source is not recorded, so the destructor never removes the
        // user's own file.
        if (path != source)
            m_copies.push_back(path);
        refresh();
        // Inspecting ends on either reply. On success m_previewCount goes up so the shape changes
        // and the preview view is rebuilt even when a preview was already showing, and the
        // mismatch confirmation is cleared for the new file.
        m_link.inspectImport(path, this, [this, path](LinkReply<ImportPreview> reply) {
            m_inspecting = false;
            if (!reply.ok()) {
                m_error = reply.error;
            } else {
                m_preview = std::move(reply.value);
                ++m_previewCount;
                m_path = path;
                m_mismatchConfirmed = false;
            }
            refresh();
        });
    });
    stager->start();
}

void ImportSheet::start()
{
    // With no inspected path, or a start already pending, this does nothing; a second click or
    // Return sends no second request.
    if (!m_path || m_starting)
        return;
    m_error.reset();
    m_starting = true;
    // Seconds since the epoch as a double, one of the inputs of step().
    m_startedAt = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const std::string path = *m_path;
    refresh();
    // The routes choice is read once here; toggling it later does not change this request.
    m_link.startImport(path, m_withRoutes, this, [this, path](std::optional<QString> failure) {
        m_starting = false;
        if (failure) {
            m_error = failure;
        } else {
            m_started = true;
            m_startedCopy = path; // the receiver removes it when the import ends
        }
        refresh();
    });
}

void ImportSheet::browse()
{
    auto *dialog = new QFileDialog(window(), AppTexts::text("imp.panel"));
    dialog->setObjectName(QStringLiteral("imp.panel"));
    // The dialog deletes itself when closed, so nothing here keeps or frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Zip (*.zip)"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty())
        dialog->setDirectory(downloads);
    // open() returns at once; the choice arrives later through fileSelected.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString &file) { inspect(file.toStdString()); });
    // Closing the dialog may leave the keyboard with no window or with the main window: the
    // sheet takes it back, so that Return reaches its buttons.
    connect(dialog, &QDialog::finished, this, [this] { window()->activateWindow(); });
    dialog->open();
}

void ImportSheet::bindKeys(QAbstractButton *onReturn, QAbstractButton *onEscape)
{
    // The sheet's own keys reach these buttons also while its window behind has the keyboard.
    // A disabled button does nothing: Return alone never starts what the button forbids.
    if (auto *sheet = qobject_cast<Sheet *>(window())) {
        sheet->setDefaultButton(onReturn, false);
        sheet->setEscapeButton(onEscape);
    }
}

QString ImportSheet::shape() const
{
    // What the step's view holds: the step, and for each step what it lists.
    const auto &job = m_link.importJob();
    // The shape string changes exactly when the step's view has to be built again.
    switch (step()) {
    case Step::choose:
        return QStringLiteral("choose");
    case Step::preview:
        return QStringLiteral("preview %1").arg(m_previewCount);
    case Step::running:
        // The running shape changes when the job first appears, because runningView builds its
        // badges and bar only once a job exists.
        return QStringLiteral("running %1 %2").arg(job.has_value()).arg(m_withRoutes);
    case Step::done:
        // The stage and whether an error exists are the two things doneView branches on.
        return QStringLiteral("done %1 %2")
            .arg(job ? static_cast<int>(job->stage) : -1)
            .arg(job && job->error.has_value());
    }
    return {};
}

void ImportSheet::refresh()
{
    const Step current = step();
    // wait returns with nothing changed; build makes a new view; any other verdict only updates
    // the current one.
    const ShapeKeeper::Verdict verdict = m_shape->check(shape(), m_view);
    if (verdict == ShapeKeeper::Verdict::wait)
        return;
    // The title and the window title follow the selected member on every refresh.
    m_title->setText(AppTexts::text("imp.title", {memberName()}));
    window()->setWindowTitle(m_title->text());
    // The step's value is the dot index; StepDots draws four.
    m_dots->setCurrent(static_cast<int>(current));
    if (verdict == ShapeKeeper::Verdict::build) {
        // m_parts is cleared before building, so no pointer into the old view survives; the new
        // view fills it again.
        m_parts = {};
        QWidget *view = nullptr;
        switch (current) {
        case Step::choose:
            view = chooseView();
            break;
        case Step::preview:
            view = previewView();
            break;
        case Step::running:
            view = runningView();
            break;
        case Step::done:
            view = doneView();
            break;
        }
        // The old view is deleted later, not at once: refresh() can run from a click on a button
        // inside it, such as the preview's "other" button.
        if (m_view) {
            m_stepLayout->removeWidget(m_view);
            m_view->hide();
            m_view->deleteLater();
        }
        m_view = view;
        m_stepLayout->addWidget(view);
        view->show();
    }
    switch (current) {
    case Step::choose:
        updateChoose();
        break;
    case Step::preview:
        m_parts.start->setEnabled(
            Model::startEnabled(m_path.has_value(), *m_preview, m_mismatchConfirmed, m_starting));
        break;
    case Step::running:
        updateRunning();
        break;
    case Step::done:
        updateDone();
        break;
    }
    // The error line's text label is found by the object name "text".
    if (auto *text = m_errorLine->findChild<QLabel *>(QStringLiteral("text")))
        text->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
}

QWidget *ImportSheet::chooseView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("imp.choose"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // A drop goes through inspect() just as a file chosen by browsing does.
    auto *zone = new DropZone([this](const std::string &path) { inspect(path); }, view);
    auto *zoneLayout = new QVBoxLayout(zone);
    zoneLayout->setContentsMargins(28, 28, 28, 28);
    zoneLayout->setSpacing(10);
    auto *box = symbolLabel("shippingbox", NamedColor::of(Name::secondaryLabel, this), 34, zone);
    zoneLayout->addWidget(box, 0, Qt::AlignHCenter);
    auto *drop = TextStyle::label(AppTexts::text("imp.drop"), Member::body, zone,
                                  NamedColor::Name::label, true, QFont::Bold);
    drop->setAlignment(Qt::AlignHCenter);
    zoneLayout->addWidget(drop);
    auto *browseButton = button(AppTexts::text("imp.browse"), "imp.browse", zone);
    prominent(browseButton);
    connect(browseButton, &QPushButton::clicked, this, &ImportSheet::browse);
    zoneLayout->addWidget(browseButton, 0, Qt::AlignHCenter);
    // Shown while an inspection runs, with the copy's progress while it is staged.
    m_parts.inspecting = new QWidget(zone);
    auto *row = new QHBoxLayout(m_parts.inspecting);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(new BusyIndicator(14, m_parts.inspecting));
    m_parts.inspectingText =
        TextStyle::label({}, Member::callout, m_parts.inspecting, Name::secondaryLabel, false);
    m_parts.inspectingText->setObjectName(QStringLiteral("imp.inspecting"));
    row->addWidget(m_parts.inspectingText);
    row->addStretch(1);
    zoneLayout->addWidget(m_parts.inspecting);
    m_parts.staging = new QProgressBar(zone);
    m_parts.staging->setObjectName(QStringLiteral("imp.stagingBar"));
    // Fraction × 100 fills the 0 to 100 range.
    m_parts.staging->setRange(0, 100);
    m_parts.staging->setTextVisible(false);
    m_parts.staging->setFixedHeight(6);
    zoneLayout->addWidget(m_parts.staging);
    auto *hint = TextStyle::label(AppTexts::text("imp.downloadsHint"), Member::caption, zone,
                                  Name::secondaryLabel, true);
    hint->setAlignment(Qt::AlignHCenter);
    zoneLayout->addWidget(hint);
    column->addWidget(zone);

    auto *howto = new QGroupBox(AppTexts::text("imp.howto.title"), view);
    auto *steps = new QVBoxLayout(howto);
    steps->setContentsMargins(8, 8, 8, 8);
    steps->setSpacing(4);
    for (const char *key : {"imp.howto.1", "imp.howto.2", "imp.howto.3"})
        steps->addWidget(TextStyle::label(AppTexts::text(key), Member::callout, howto,
                                          NamedColor::Name::label, true));
    steps->addSpacing(4);
    steps->addWidget(TextStyle::label(AppTexts::text("imp.howto.note"), Member::caption, howto,
                                      Name::secondaryLabel, true));
    column->addWidget(howto);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = button(AppTexts::text("common.cancel"), "common.cancel", view);
    connect(cancel, &QPushButton::clicked, this, &ImportSheet::dismiss);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    // The choose step has no Return button; Escape cancels.
    bindKeys(nullptr, cancel);
    return view;
}

void ImportSheet::updateChoose()
{
    m_parts.inspecting->setVisible(m_inspecting);
    // A fraction of 0.37 shows 37 in the text and on the bar; the cast truncates, so 0.999 shows
    // 99.
    m_parts.inspectingText->setText(
        m_stagingFraction
            ? AppTexts::text("imp.staging",
                             {QString::number(static_cast<int>(*m_stagingFraction * 100))})
            : AppTexts::text("imp.inspecting"));
    m_parts.staging->setVisible(m_inspecting && m_stagingFraction.has_value());
    m_parts.staging->setValue(static_cast<int>(m_stagingFraction.value_or(0) * 100));
}

QWidget *ImportSheet::previewView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("imp.preview"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // With no preview the view stays empty.
    if (!m_preview)
        return view;
    const ImportPreview &p = *m_preview;
    const QString name = memberName();

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    auto *zip = symbolLabel("doc.zipper", NamedColor::of(Name::label, this), 26, view);
    head->addWidget(zip);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *file = TextStyle::label(QString::fromStdString(p.file), Member::body, view,
                                  NamedColor::Name::label, false);
    QFont semibold = file->font();
    semibold.setWeight(QFont::DemiBold);
    file->setFont(semibold);
    names->addWidget(file);
    names->addWidget(
        TextStyle::label(AppTexts::text("imp.sizes", {AppTexts::byteSize(p.zip_bytes),
                                                      AppTexts::byteSize(p.xml_bytes)}),
                         Member::caption, view, Name::secondaryLabel, false));
    head->addLayout(names, 1);
    // The badge comes from the model comparing the preview with the selected member's name.
    auto *badge = new StatusBadgeView(Model::identityBadge(p, name), view);
    badge->setObjectName(QStringLiteral("imp.identity"));
    head->addWidget(badge);
    column->addLayout(head);
    column->addWidget(TextStyle::divider(view));

    column->addWidget(
        new KV(AppTexts::text("imp.pv.records"),
               AppTexts::text("imp.pv.approx", {AppTexts::groupedNumber(p.est_records)}),
               AppTexts::text("imp.pv.estNote"), view));
    column->addWidget(
        new KV(AppTexts::text("imp.pv.ecg"), QString::number(p.ecg_files), std::nullopt, view));
    column->addWidget(
        new KV(AppTexts::text("imp.pv.routes"), QString::number(p.gpx_files), std::nullopt, view));
    // The export date is cut to its first 19 characters.
    if (!p.export_date.empty())
        column->addWidget(new KV(AppTexts::text("imp.pv.exported"),
                                 QString::fromUtf8(utf8::firstCharacters(p.export_date, 19)),
                                 std::nullopt, view));
    if (!p.profile_name.empty())
        column->addWidget(new KV(AppTexts::text("imp.pv.profile"),
                                 QString::fromStdString(p.profile_name),
                                 AppTexts::text("imp.pv.profileNote"), view));
    column->addWidget(
        new KV(AppTexts::text("imp.pv.time"),
               AppTexts::text("imp.pv.minutes",
                              {QString::number(Model::estimatedMinutes(p.estimated_seconds))}),
               std::nullopt, view));
    column->addWidget(new KV(AppTexts::text("imp.pv.disk"), AppTexts::byteSize(p.disk_free_bytes),
                             std::nullopt, view));

    // A warning note is red in tint and text; any other note is secondary with window text.
    if (auto note = Model::identityNote(p, name)) {
        const QColor tint = note->warning ? NamedColor::of(Name::systemRed, this)
                                          : NamedColor::of(Name::secondaryLabel, this);
        auto *box = MemberWidgets::noteBox(
            note->text, tint, note->warning ? tint : palette().color(QPalette::WindowText), view);
        box->setObjectName(QStringLiteral("imp.identityNote"));
        column->addWidget(box);
    }
    QCheckBox *confirm = nullptr;
    // The confirmation box appears only on an identity mismatch; its state lives in
    // m_mismatchConfirmed, so a rebuild keeps it.
    if (Model::identityMismatch(p)) {
        confirm = new QCheckBox(AppTexts::text("imp.id.confirm"), view);
        confirm->setObjectName(QStringLiteral("imp.id.confirm"));
        confirm->setChecked(m_mismatchConfirmed);
        column->addWidget(confirm);
    }
    column->addWidget(MemberWidgets::noteBox(AppTexts::text("imp.pv.dedup"),
                                             NamedColor::of(Name::systemGreen, this),
                                             palette().color(QPalette::WindowText), view));
    // The routes checkbox appears only when the file has routes; toggling it just stores the
    // choice for start().
    if (p.gpx_files > 0) {
        auto *routes = new QCheckBox(
            AppTexts::text("imp.pv.withRoutes", {QString::number(p.gpx_files)}), view);
        routes->setObjectName(QStringLiteral("imp.pv.withRoutes"));
        routes->setChecked(m_withRoutes);
        connect(routes, &QCheckBox::toggled, this, [this](bool on) { m_withRoutes = on; });
        column->addWidget(routes);
    }

    auto *buttons = new QHBoxLayout;
    auto *other = button(AppTexts::text("imp.pv.other"), "imp.pv.other", view);
    // Dropping the preview and the path changes the step's inputs, so this refresh leaves the
    // preview step.
    connect(other, &QPushButton::clicked, this, [this] {
        m_preview.reset();
        m_path.reset();
        refresh();
    });
    buttons->addWidget(other);
    buttons->addStretch(1);
    auto *cancel = button(AppTexts::text("common.cancel"), "common.cancel", view);
    connect(cancel, &QPushButton::clicked, this, &ImportSheet::dismiss);
    buttons->addWidget(cancel);
    auto *startButton = button(AppTexts::text("imp.start"), "imp.start", view);
    prominent(startButton);
    m_parts.start = startButton;
    connect(startButton, &QPushButton::clicked, this, &ImportSheet::start);
    buttons->addWidget(startButton);
    // Confirming refreshes so the start button is asked of startEnabled again.
    if (confirm)
        connect(confirm, &QCheckBox::toggled, this, [this](bool on) {
            m_mismatchConfirmed = on;
            refresh();
        });
    column->addLayout(buttons);
    bindKeys(startButton, cancel);
    return view;
}

QWidget *ImportSheet::runningView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("imp.running"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Until the job exists a spinner shows "starting"; when the job appears the shape changes and
    // the view is rebuilt with badges.
    if (!m_link.importJob()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new BusyIndicator(14, view));
        row->addWidget(TextStyle::label(AppTexts::text("imp.starting"), Member::callout, view,
                                        NamedColor::Name::label, true),
                       1);
        column->addLayout(row);
    } else {
        // One badge per stage; which stages are listed depends on the routes choice.
        for (ImportStatus::Stage stage : Model::stages(m_withRoutes)) {
            auto *row = new QHBoxLayout;
            row->addWidget(TextStyle::label(Model::stageName(stage), Member::body, view,
                                            NamedColor::Name::label, false),
                           1);
            auto *badge = new StatusBadgeView({}, view);
            badge->setObjectName(QStringLiteral("imp.stageBadge.") +
                                 QString::fromLatin1(ImportStatus::stageText(stage).data()));
            row->addWidget(badge);
            column->addLayout(row);
            m_parts.badges.emplace_back(stage, badge);
        }
        m_parts.bytes = new QProgressBar(view);
        m_parts.bytes->setObjectName(QStringLiteral("imp.bytes"));
        // A 0 to 1000 range gives finer steps: a byte fraction of 0.4567 shows as 456.
        m_parts.bytes->setRange(0, 1000);
        m_parts.bytes->setTextVisible(false);
        m_parts.bytes->setFixedHeight(8);
        column->addWidget(m_parts.bytes);
        m_parts.line = TextStyle::label({}, Member::callout, view, Name::secondaryLabel, true);
        m_parts.line->setObjectName(QStringLiteral("imp.running.line"));
        column->addWidget(m_parts.line);
    }
    column->addWidget(TextStyle::label(AppTexts::text("imp.running.bg"), Member::caption, view,
                                       Name::secondaryLabel, true));
    auto *buttons = new QHBoxLayout;
    auto *cancel = button(AppTexts::text("imp.cancel"), "imp.cancel", view);
    // Cancel only asks the link; the job's later change brings the done step.
    connect(cancel, &QPushButton::clicked, this, [this] { m_link.cancelImport(this); });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto *hide = button(AppTexts::text("imp.hide"), "imp.hide", view);
    connect(hide, &QPushButton::clicked, this, &ImportSheet::dismiss);
    buttons->addWidget(hide);
    column->addLayout(buttons);
    // Return hides the sheet; Escape has no button here.
    bindKeys(hide, nullptr);
    return view;
}

void ImportSheet::updateRunning()
{
    const auto &job = m_link.importJob();
    // Without a job there is nothing to update.
    if (!job)
        return;
    for (const auto &[stage, badge] : m_parts.badges)
        badge->setBadge(Model::stageBadge(stage, *job));
    m_parts.bytes->setValue(static_cast<int>(Model::byteFraction(*job) * 1000));
    m_parts.line->setText(
        AppTexts::text("imp.running.line", {AppTexts::groupedNumber(job->records_seen),
                                            AppTexts::groupedNumber(job->records_new),
                                            QString::fromStdString(job->current_day)}));
}

QWidget *ImportSheet::doneView()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("imp.done"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Without a job the view holds only the Done button.
    if (const auto &job = m_link.importJob()) {
        using S = ImportStatus::Stage;
        QWidget *title = nullptr;
        if (job->stage == S::done) {
            title = symbolText("checkmark.seal.fill", {}, Member::title3,
                               NamedColor::of(Name::systemGreen, this), view);
        } else if (job->stage == S::cancelled) {
            title = symbolText("stop.circle", AppTexts::text("imp.cancelled"), Member::title3,
                               palette().color(QPalette::WindowText), view);
        } else {
            title = symbolText("xmark.octagon.fill", AppTexts::text("imp.failed"), Member::title3,
                               NamedColor::of(Name::systemRed, this), view);
        }
        title->setObjectName(QStringLiteral("imp.done.title"));
        // For a finished import the title text starts empty; updateDone fills it with the elapsed
        // time.
        m_parts.doneTitle = title->findChild<QLabel *>(QStringLiteral("text"));
        m_parts.doneTitle->setFont(TextStyle::font(view->font(), Member::title3, QFont::Bold));
        column->addWidget(title);
        if (job->stage == S::failed && job->error) {
            m_parts.failure =
                TextStyle::label({}, Member::callout, view, NamedColor::Name::label, true);
            column->addWidget(m_parts.failure);
        }
        column->addWidget(TextStyle::divider(view));
        // Five rows in the same order as the added[] counts in updateDone.
        for (const char *key : {"imp.done.records", "imp.done.workouts", "imp.done.rings",
                                "imp.done.ecg", "imp.done.routes"}) {
            auto *row = new KV(AppTexts::text(key), {}, std::nullopt, view);
            row->setObjectName(QString::fromLatin1(key));
            column->addWidget(row);
            m_parts.counts.push_back(row);
        }
        if (job->stage == S::done || job->stage == S::cancelled)
            column->addWidget(TextStyle::label(
                AppTexts::text(job->stage == S::done ? "imp.done.next" : "imp.cancelled.body"),
                Member::callout, view, Name::secondaryLabel, true));
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *done = button(AppTexts::text("common.done"), "common.done", view);
    prominent(done);
    connect(done, &QPushButton::clicked, this, &ImportSheet::dismiss);
    buttons->addWidget(done);
    column->addLayout(buttons);
    bindKeys(done, nullptr);
    return view;
}

void ImportSheet::updateDone()
{
    const auto &job = m_link.importJob();
    if (!job)
        return;
    if (job->stage == ImportStatus::Stage::done) {
        const auto e = Model::elapsed(*job);
        m_parts.doneTitle->setText(AppTexts::text(
            "imp.done.title", {QString::number(e.minutes), QString::number(e.seconds)}));
    }
    if (m_parts.failure)
        m_parts.failure->setText(QString::fromStdString(job->error.value_or(std::string())));
    auto plus = [](std::int64_t n) { return QStringLiteral("+") + AppTexts::groupedNumber(n); };
    // Index i pairs each count with the row built for key i, so both lists must keep the same
    // order.
    const std::int64_t added[] = {job->records_new, job->workouts_new, job->summary_new,
                                  job->ecg_new, job->routes_new};
    // The loop is bounded by counts.size(), which is zero when doneView had no job. Only the first
    // row, records, also gets the note with the count already present.
    for (std::size_t i = 0; i < m_parts.counts.size(); ++i)
        m_parts.counts[i]->set(
            plus(added[i]),
            i == 0 ? std::optional(AppTexts::text(
                         "imp.done.dup", {AppTexts::groupedNumber(Model::alreadyPresent(*job))}))
                   : std::nullopt);
}

} // namespace cindervale
