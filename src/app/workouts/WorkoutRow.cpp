/*
 * Builds one workout's card: a title with its start time, four figures always on show, a flat
 * toggle with a turning chevron, and a details panel. The details hold the heart-rate range,
 * energy, elevation, METs and weather, a button that opens the heart-rate sheet, and a footer. The
 * distance, elevation and temperature labels are kept as members because setUnits rewrites them
 * when the unit system changes; the other texts are set once in the constructor.
 * setDetailsExpanded shows or hides the details and turns the chevron to 90 or 0 degrees, with or
 * without a 150 ms animation.
 */
#include "app/workouts/WorkoutRow.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "app/core/WorkoutTexts.h"
#include "app/kit/ColumnsLayout.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"
#include "app/workouts/WorkoutHeartRateSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

// The disclosure chevron, painted at its angle about its centre.
class WorkoutRow::Chevron : public QWidget
{
public:
    // The fixed 10 by 10 size matches the 10-pixel pixmap drawn in paintEvent.
    explicit Chevron(QWidget *parent) : QWidget(parent) { setFixedSize(10, 10); }
    qreal angle() const { return m_angle; }
    void setAngle(qreal angle)
    {
        m_angle = angle;
        update();
    }

protected:
    // Moves the origin to the centre, rotates by m_angle and draws the pixmap at -5,-5, so it
    // turns about its own centre. At 90 degrees the right-pointing chevron points down.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap is requested at the device pixel ratio on each paint, so it is drawn at the
        // screen's density.
        const QPixmap chevron = Symbols::pixmap(
            "chevron.right", NamedColor::of(Name::secondaryLabel, this), 10, devicePixelRatioF());
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_angle);
        painter.drawPixmap(QPointF(-5, -5), chevron);
    }

private:
    qreal m_angle = 0;
};

// Returns a caption-over-value box. When valueLabel is given, it receives the value label so the
// caller can change the text later, as the summary and the unit-dependent cells do.
QWidget *workoutValueView(const QString &title, const QString &value, QWidget *parent,
                          QLabel **valueLabel)
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    stack->addWidget(TextStyle::label(title, Font::caption, box, Name::secondaryLabel));
    QLabel *v = TextStyle::label(value, Font::body, box);
    v->setObjectName(QStringLiteral("workouts.value"));
    TextStyle::selectable(v);
    stack->addWidget(v);
    if (valueLabel)
        *valueLabel = v;
    return box;
}

WorkoutRow::WorkoutRow(WorkoutEntry workout, ReceiverLink &link, std::string memberID,
                       DisplayUnits::System units, QWidget *parent)
    : Panel(std::nullopt, false, parent), m_workout(std::move(workout)), m_link(link),
      m_memberID(std::move(memberID))
{
    setObjectName(QStringLiteral("workouts.row"));
    const AppLanguage language = AppTexts::language();
    const QString minutes = AppTexts::text("workouts.minutes");
    const QString bpm = AppTexts::text("workouts.bpm");
    const QString kcal = QStringLiteral("kcal");
    // A cell's title and value, and where its value label goes when the units change it.
    struct Cell
    {
        QString title;
        QString value;
        QLabel **label = nullptr;
    };
    // Cells made here carry no label pointer, so their text stays as formatted now.
    auto metric = [](const char *title, std::optional<double> v, const QString &unit) {
        return Cell{AppTexts::text(title), WorkoutValue::format(v, unit)};
    };
    auto grid = [](const std::vector<Cell> &cells, QWidget *holder) {
        auto *box = new QWidget(holder);
        auto *layout = new ColumnsLayout(150, 0, 8, 12, box);
        for (const Cell &cell : cells)
            layout->addWidget(workoutValueView(cell.title, cell.value, box, cell.label));
        return box;
    };

    QVBoxLayout *column = contentLayout();

    auto *summary = new QHBoxLayout;
    QLabel *title =
        TextStyle::label(WorkoutTexts::title(m_workout, language), Font::headline, this);
    title->setObjectName(QStringLiteral("workouts.rowTitle"));
    summary->addWidget(title, 0, Qt::AlignBaseline);
    summary->addStretch(1);
    const QString start = QString::fromStdString(Stamp::seconds(m_workout.start));
    summary->addWidget(TextStyle::label(start, Font::caption, this, Name::secondaryLabel), 0,
                       Qt::AlignBaseline);
    column->addLayout(summary);

    // Distance starts empty. setUnits at the end of the constructor fills it, once
    // workoutValueView has stored m_distance.
    column->addWidget(grid(
        {
            metric("workouts.duration", m_workout.duration_min, minutes),
            {AppTexts::text("workouts.distance"), {}, &m_distance},
            metric("workouts.activeEnergy", m_workout.active_energy_kcal, kcal),
            metric("workouts.averageHR", m_workout.hr_avg, bpm),
        },
        this));

    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("workouts.more"));
    // Its text stands in a label of its own; the button says it too.
    m_toggle->setAccessibleName(AppTexts::text("workouts.more"));
    // Every row has one: a screen reader hears whose it is.
    m_toggle->setAccessibleDescription(title->text() + QStringLiteral(" · ") + start);
    m_toggle->setFlat(true);
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    // The chevron and the caption sit in a layout on the button itself, so the whole strip is the
    // click target.
    auto *toggleRow = new QHBoxLayout(m_toggle);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(6);
    m_chevron = new Chevron(m_toggle);
    toggleRow->addWidget(m_chevron);
    // The animation is owned by the row and drives the chevron through valueChanged.
    m_turn = new QVariantAnimation(this);
    m_turn->setDuration(150);
    m_turn->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_turn, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &angle) { m_chevron->setAngle(angle.toReal()); });
    toggleRow->addWidget(
        TextStyle::label(AppTexts::text("workouts.more"), Font::caption, m_toggle));
    toggleRow->addStretch(1);
    m_toggle->setMinimumHeight(18);
    connect(m_toggle, &QPushButton::clicked, this,
            [this] { setDetailsExpanded(!m_expanded, PulseDot::animationsEnabled()); });
    column->addWidget(m_toggle);

    m_details = new QWidget(this);
    m_details->setObjectName(QStringLiteral("workouts.details"));
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 8, 0, 0);
    details->setSpacing(12);
    const WorkoutTexts::Humidity humidity = WorkoutTexts::humidity(m_workout);
    details->addWidget(grid(
        {
            metric("workouts.minimumHR", m_workout.hr_min, bpm),
            metric("workouts.maximumHR", m_workout.hr_max, bpm),
            metric("workouts.basalEnergy", m_workout.basal_energy_kcal, kcal),
            {AppTexts::text("workouts.elevation"), {}, &m_elevation},
            metric("workouts.mets", m_workout.avg_mets, QStringLiteral("MET")),
            {AppTexts::text("workouts.temperature"), {}, &m_temperature},
            {AppTexts::text("workouts.humidity"), humidity.value},
        },
        m_details));
    // The note's two captions, from WorkoutTexts::humidity, appear only when that result asks for
    // them.
    if (humidity.noteShown) {
        auto *note = new QWidget(m_details);
        note->setObjectName(QStringLiteral("workouts.humidityNote"));
        auto *lines = new QVBoxLayout(note);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        for (const QString &text : {humidity.noteFirst, humidity.noteRaw}) {
            QLabel *l = TextStyle::label(text, Font::caption, note, Name::secondaryLabel, true);
            TextStyle::selectable(l);
            lines->addWidget(l);
        }
        details->addWidget(note);
    }
    m_heartRate = new QPushButton(AppTexts::text("workouts.hrOpen"), m_details);
    m_heartRate->setObjectName(QStringLiteral("workouts.hrOpen"));
    m_heartRate->setIcon(Symbols::icon("waveform.path.ecg", NamedColor::of(Name::label, this), 14));
    m_heartRate->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_heartRate, &QPushButton::clicked, this, &WorkoutRow::openHeartRate);
    details->addWidget(m_heartRate);
    details->addWidget(TextStyle::divider(m_details));
    QLabel *footer = TextStyle::label(WorkoutTexts::footer(m_workout), Font::caption, m_details,
                                      Name::secondaryLabel, true);
    TextStyle::selectable(footer);
    details->addWidget(footer);
    column->addWidget(m_details);
    // This must come after m_turn and m_chevron exist. setUnits comes last, once all three unit
    // labels have been stored by the grids.
    setDetailsExpanded(false);
    setUnits(units);
}

void WorkoutRow::setUnits(DisplayUnits::System units)
{
    const AppLanguage language = AppTexts::language();
    m_distance->setText(WorkoutValue::distance(m_workout.distance_km, units, language));
    m_elevation->setText(WorkoutValue::elevation(m_workout.elevation_m, units, language));
    m_temperature->setText(WorkoutValue::temperature(m_workout.temp_c, units));
}

// The details show or hide at once; only the chevron moves. Any running turn is stopped and a new
// one starts from the chevron's current angle, so a press mid-turn reverses from where it is, e.g.
// from 45 back to 0.
void WorkoutRow::setDetailsExpanded(bool expanded, bool animated)
{
    m_expanded = expanded;
    m_details->setVisible(expanded);
    const qreal angle = expanded ? 90 : 0;
    m_turn->stop();
    if (animated) {
        m_turn->setStartValue(m_chevron->angle());
        m_turn->setEndValue(angle);
        m_turn->start();
    } else {
        m_chevron->setAngle(angle);
    }
}

qreal WorkoutRow::chevronAngle() const
{
    return m_chevron->angle();
}

void WorkoutRow::openHeartRate()
{
    // While a sheet is held, another press does nothing. The sheet receives the row's window and
    // copies of the member id and the workout.
    if (m_sheet)
        return;
    m_sheet = new WorkoutHeartRateSheet(m_link, m_memberID, m_workout, window());
    m_sheet->present();
}

} // namespace cindervale
