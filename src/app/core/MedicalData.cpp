/*
 * Derives what the medical views show from MedicalIndicator records: identity and equality, flag
 * tones, category colours, ordering, sparkline geometry, reference text, statistics, chart points
 * and hover lookup. All are functions of the data passed in. Stats and ChartPoint hold pointers
 * into an indicator's points vector, so they are valid only while that indicator and its points
 * stay unchanged.
 */
#include "app/core/MedicalData.h"

#include "app/core/MetricDetail.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace cindervale
{

namespace
{

// Two empty values are equal; two present ones compare by value, so NaN never equals NaN.
bool sameNumber(const std::optional<double> &a, const std::optional<double> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || *a == *b;
}

const QString dash = QStringLiteral("—");

} // namespace

bool operator==(const MedicalPoint &a, const MedicalPoint &b)
{
    return a.date == b.date && a.sortKey == b.sortKey && sameNumber(a.value, b.value) &&
           a.raw == b.raw && sameNumber(a.refLow, b.refLow) && sameNumber(a.refHigh, b.refHigh) &&
           a.refText == b.refText && a.flag == b.flag && a.note == b.note;
}

std::string MedicalIndicator::id() const
{
    // Fields are joined with the 0x1f control character, so name "AB" with empty abbr and name "A"
    // with abbr "B" get different ids.
    return name + '\x1f' + abbr + '\x1f' + unit;
}

std::string MedicalIndicator::displayName() const
{
    // Name "X" with abbr "Y" gives "X(Y)".
    return abbr.empty() ? name : name + "(" + abbr + ")";
}

std::vector<MedicalIndicator> MedicalData::allIndicators() const
{
    std::vector<MedicalIndicator> all;
    // Output follows the order of `categories`; a listed category missing from the map adds
    // nothing, and map entries under unlisted categories are left out.
    for (const std::string &category : categories) {
        const auto found = indicators.find(category);
        if (found != indicators.end())
            all.insert(all.end(), found->second.begin(), found->second.end());
    }
    return all;
}

MedicalSource::Tone MedicalSource::tone(std::string_view flag)
{
    const QString text = QString::fromUtf8(flag.data(), static_cast<qsizetype>(flag.size()));
    // Tabs and Unicode space separators are trimmed; line breaks are not.
    auto blank = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    const QStringView trimmed = QStringView(text).sliced(begin, end - begin);
    // Only an exact match on one of the three listed words is normal; blank is none, any other
    // text abnormal.
    if (trimmed == u"正常" || trimmed == u"阴性" || trimmed == u"良性")
        return Tone::normal;
    return trimmed.isEmpty() ? Tone::none : Tone::abnormal;
}

std::optional<MedicalSource::LoadResult>
NoMedicalRecords::load(const std::optional<std::string> &) const
{
    // No member ever has records from this source.
    return std::nullopt;
}

namespace MedicalStyle
{

std::optional<std::uint32_t> color(std::string_view category)
{
    struct Group
    {
        std::uint32_t rgb;
        std::vector<std::string_view> names;
    };
    // Built once; a category must match a listed name exactly, otherwise there is no colour.
    static const std::array<Group, 3> groups{{
        {0x3976A8,
         {"血常规", "生化检验", "肝功能五项", "肾功三项", "血脂四项", "血脂二项", "血糖",
          "糖化血红蛋白", "心肌酶二项", "心肌标志物", "凝血四项", "纤维蛋白原", "同型半胱氨酸",
          "心电图"}},
        {0x34868C, {"尿常规", "影像", "肠镜", "胃镜", "病理", "骨密度"}},
        {0x626DA6,
         {"肿瘤检测", "肿瘤标志物", "甲状腺功能", "甲功七项", "乙肝五项", "丙肝抗体", "HIV抗体",
          "梅毒"}},
    }};
    for (const Group &group : groups)
        if (std::find(group.names.begin(), group.names.end(), category) != group.names.end())
            return group.rgb;
    return std::nullopt;
}

} // namespace MedicalStyle

namespace Medical
{

void sortByCount(std::vector<MedicalIndicator> &indicators)
{
    // NFC normalization makes composed and decomposed spellings of a name give the same key.
    auto key = [](const MedicalIndicator &ind) {
        return QString::fromStdString(ind.displayName())
            .normalized(QString::NormalizationForm_C)
            .toUtf8();
    };
    std::vector<std::pair<QByteArray, MedicalIndicator>> keyed;
    keyed.reserve(indicators.size());
    for (MedicalIndicator &ind : indicators)
        keyed.emplace_back(key(ind), std::move(ind));
    // UTF-8 bytes sort in code-point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.points.size() != b.second.points.size())
            return a.second.points.size() > b.second.points.size();
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        indicators[i] = std::move(keyed[i].second);
}

std::vector<std::pair<double, double>> sparkline(const MedicalIndicator &indicator, double width,
                                                 double height)
{
    // Points without a number are skipped, so x positions count only numeric points.
    std::vector<double> values;
    for (const MedicalPoint &point : indicator.points)
        if (point.value)
            values.push_back(*point.value);
    if (values.size() < 2)
        return {};
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const double min = *lo;
    // A flat series gets range 1, so every point lies at height − 3.
    const double range = *hi - min == 0 ? 1 : *hi - min;
    const double step = width / static_cast<double>(values.size() - 1);
    std::vector<std::pair<double, double>> out;
    out.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out.emplace_back(static_cast<double>(i) * step,
                         (height - 3) - ((values[i] - min) / range) * (height - 8));
    return out;
}

bool numeric(const MedicalIndicator &indicator)
{
    // An indicator with no points counts as numeric; showsTrend() rules it out by size.
    return std::all_of(indicator.points.begin(), indicator.points.end(),
                       [](const MedicalPoint &p) { return p.value.has_value(); });
}

bool showsTrend(const MedicalIndicator &indicator)
{
    return indicator.points.size() >= 2 && numeric(indicator);
}

QString bigText(const MedicalIndicator &indicator)
{
    const MedicalPoint *latest = indicator.latest();
    if (!latest)
        return dash;
    if (latest->value)
        return MetricDetail::fmt(*latest->value);
    return latest->raw.empty() ? dash : QString::fromStdString(latest->raw);
}

QString valueText(const MedicalIndicator &indicator)
{
    const MedicalPoint *latest = indicator.latest();
    // The unit is added only after a number, never after raw text or the dash.
    if (latest && latest->value && !indicator.unit.empty())
        return bigText(indicator) + QLatin1Char(' ') + QString::fromStdString(indicator.unit);
    return bigText(indicator);
}

std::optional<QString> refRange(const MedicalPoint &point)
{
    // Free reference text wins over the numeric bounds.
    if (!point.refText.empty())
        return QString::fromStdString(point.refText);
    if (point.refLow && point.refHigh)
        return MetricDetail::fmt(*point.refLow) + QStringLiteral(" ~ ") +
               MetricDetail::fmt(*point.refHigh);
    if (point.refLow)
        return QStringLiteral("≥ ") + MetricDetail::fmt(*point.refLow);
    if (point.refHigh)
        return QStringLiteral("≤ ") + MetricDetail::fmt(*point.refHigh);
    return std::nullopt;
}

QString refText(const MedicalPoint &point)
{
    return refRange(point).value_or(dash);
}

Bounds bounds(const MedicalIndicator &indicator)
{
    Bounds out;
    // Walking from the newest end, each bound comes from the last point that has it, so low and
    // high may come from different points.
    for (auto it = indicator.points.rbegin(); it != indicator.points.rend(); ++it) {
        if (!out.low && it->refLow)
            out.low = it->refLow;
        if (!out.high && it->refHigh)
            out.high = it->refHigh;
    }
    return out;
}

Stats stats(const MedicalIndicator &indicator)
{
    Stats out;
    out.count = indicator.points.size();
    double sum = 0;
    std::size_t n = 0;
    for (const MedicalPoint &point : indicator.points) {
        if (!point.value)
            continue;
        // Ties keep the first point met; `count` includes non-numeric points, while the average
        // uses only numeric ones.
        if (!out.highest || *point.value > *out.highest->value)
            out.highest = &point;
        if (!out.lowest || *point.value < *out.lowest->value)
            out.lowest = &point;
        sum += *point.value;
        ++n;
    }
    if (n > 0)
        out.average = sum / static_cast<double>(n);
    return out;
}

std::vector<ChartPoint> chartPoints(const MedicalIndicator &indicator)
{
    std::vector<ChartPoint> out;
    // Points whose sort key is not a parseable day are left off the chart.
    for (const MedicalPoint &point : indicator.points)
        if (const auto date = AppleFormat::dayParser().parse(point.sortKey))
            out.push_back({&point, *date});
    return out;
}

std::optional<std::size_t> nearest(const std::vector<ChartPoint> &points,
                                   std::optional<double> hover)
{
    if (!hover || points.empty())
        return std::nullopt;
    std::size_t best = 0;
    double distance = std::abs(points[0].date - *hover);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = std::abs(points[i].date - *hover);
        // Strict comparison keeps the earlier index when two points are equally near.
        if (d < distance) {
            best = i;
            distance = d;
        }
    }
    return best;
}

std::vector<MedicalIndicator> pinned(const MedicalData &data, const std::set<std::string> &ids)
{
    std::vector<MedicalIndicator> out;
    // allIndicators() returns a fresh vector, so moving out of it leaves `data` untouched; the
    // result follows category order.
    for (MedicalIndicator &ind : data.allIndicators())
        if (ids.contains(ind.id()))
            out.push_back(std::move(ind));
    return out;
}

} // namespace Medical

} // namespace cindervale
