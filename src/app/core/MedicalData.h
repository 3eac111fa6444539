#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// One dated result of a check-up indicator.
struct MedicalPoint
{
    std::string date;    // as the records write it; shown, never parsed
    std::string sortKey; // the exam day "yyyy-MM-dd", unique within its indicator
    std::optional<double> value;
    std::string raw;
    std::optional<double> refLow;
    std::optional<double> refHigh;
    std::string refText;
    std::string flag;
    std::string note;

    const std::string &id() const { return sortKey; }
    // Field by field; two present numbers compare as numbers (NaN equals nothing).
    friend bool operator==(const MedicalPoint &a, const MedicalPoint &b);
};

// One measured quantity of an exam category; its points run from the oldest to the latest.
struct MedicalIndicator
{
    std::string category;
    std::string name;
    std::string abbr;
    std::string unit;
    std::vector<MedicalPoint> points;

    // name, U+001F, abbr, U+001F, unit: the category is not part of it.
    std::string id() const;
    // "name(abbr)", or the name alone without an abbreviation.
    std::string displayName() const;
    const MedicalPoint *latest() const { return points.empty() ? nullptr : &points.back(); }
};

// One member's check-up records.
struct MedicalData
{
    std::string person;
    std::vector<std::string> categories;
    std::map<std::string, std::vector<MedicalIndicator>> indicators;
    std::vector<std::string> examDates;
    std::int64_t totalRecords = 0;

    // Every listed category's indicators, in the order of `categories`.
    std::vector<MedicalIndicator> allIndicators() const;
};

// Where a member's check-up records come from. Asked off the GUI thread with the selected
// member's name (none without a selection).
class MedicalSource
{
public:
    struct LoadResult
    {
        MedicalData data;
        std::string path; // where the records were read from
    };

    enum class Tone
    {
        normal,
        abnormal,
        none,
    };

    virtual ~MedicalSource() = default;
    virtual std::optional<LoadResult> load(const std::optional<std::string> &memberName) const = 0;

    // The tone of a result flag: "正常", "阴性" and "良性" (spaces and tabs around them trimmed,
    // line breaks kept) are normal, any other non-blank text abnormal, a blank flag none.
    static Tone tone(std::string_view flag);
};

// This system keeps no check-up records: every member has none.
class NoMedicalRecords : public MedicalSource
{
public:
    std::optional<LoadResult> load(const std::optional<std::string> &memberName) const override;
};

namespace MedicalStyle
{

// The colour (0xRRGGBB) of an exam category, matched exactly; none for the secondary colour.
std::optional<std::uint32_t> color(std::string_view category);

} // namespace MedicalStyle

namespace Medical
{

// More points first, then display names in code-point order; stable.
void sortByCount(std::vector<MedicalIndicator> &indicators);

// The sparkline's value positions in a W × H frame: none drawn below two values.
std::vector<std::pair<double, double>> sparkline(const MedicalIndicator &indicator, double width,
                                                 double height);
// Every point has a value (also for no points).
bool numeric(const MedicalIndicator &indicator);
// The trend line of a card: at least two points, all of them numeric.
bool showsTrend(const MedicalIndicator &indicator);

// The latest result of a list row: the number and the unit, else the raw text, else "—".
QString valueText(const MedicalIndicator &indicator);
// The latest result of a card, without the unit.
QString bigText(const MedicalIndicator &indicator);
// The reference range of one result: its own text, else the bounds; none without either.
std::optional<QString> refRange(const MedicalPoint &point);
// The same, with "—" in place of none.
QString refText(const MedicalPoint &point);

// The last refLow and the last refHigh over all points, searched apart.
struct Bounds
{
    std::optional<double> low;
    std::optional<double> high;
};
Bounds bounds(const MedicalIndicator &indicator);

// The statistics tiles' figures over the numeric points; the earliest wins a tie.
struct Stats
{
    const MedicalPoint *highest = nullptr;
    const MedicalPoint *lowest = nullptr;
    std::optional<double> average;
    std::size_t count = 0;
};
Stats stats(const MedicalIndicator &indicator);

// The points the chart places: those whose sort key is a day, at its local midnight.
struct ChartPoint
{
    const MedicalPoint *point = nullptr;
    double date = 0;
};
std::vector<ChartPoint> chartPoints(const MedicalIndicator &indicator);
// The chart point nearest to `hover`; the earlier one on a tie.
std::optional<std::size_t> nearest(const std::vector<ChartPoint> &points,
                                   std::optional<double> hover);

// The pinned ones among all indicators, in their order, repeats kept.
std::vector<MedicalIndicator> pinned(const MedicalData &data, const std::set<std::string> &ids);

} // namespace Medical

} // namespace cindervale
