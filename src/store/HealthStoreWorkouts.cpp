/*
 * Reads stored workouts and the heart-rate samples that fall inside one of them. readWorkout turns
 * a row of kWorkoutColumns into a WorkoutEntry, and HumidityReadings then sets its humidity from a
 * stored workout_humidity reading or from the entry itself. workoutDetails lists workouts by day
 * range, and workoutById finds one by its identifier. workoutHeartRate takes that match, collects
 * the chosen source's HeartRate records within its start and end, then sorts, segments, summarises
 * and pages them. migrateWorkoutIds adds the workout_id column and fills it for rows that lack a
 * value.
 */
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace cindervale
{

namespace
{

// Past this many points the request throws rather than returning a truncated list.
constexpr std::size_t kMaxHeartRatePoints = 200000;

// One step of a reader that fails loudly: true for a row, false when done.
bool stepOrFail(sqlite::Stmt &stmt, sqlite::Db &db, std::string_view failure)
{
    // Any code other than ROW or DONE throws with the database's message, so a failed read never
    // looks like the end of the rows.
    int rc = stmt.stepRaw();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw ReceiverError(std::string(failure) + db.errorMessage());
}

std::optional<std::string> optionalText(const sqlite::Stmt &stmt, int column)
{
    if (stmt.isNull(column))
        return std::nullopt;
    return std::string(stmt.text(column));
}

// The UTC day of an instant moved by whole days.
std::string utcDay(double instant, int dayShift)
{
    // floor, not truncation, so a negative fractional instant moves to the earlier second; each
    // shifted day adds 86400 seconds, and gmtime_r reads the result in UTC.
    auto seconds = static_cast<std::time_t>(std::floor(instant)) + dayShift * 86400;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

namespace
{

// The columns a listed workout is read from, in the order readWorkout takes them.
constexpr std::string_view kWorkoutColumns =
    "SELECT activity_type, start_date, end_date, source_name,\n"
    "       duration_min, distance_km, active_energy_kcal, basal_energy_kcal,\n"
    "       hr_avg, hr_min, hr_max, elevation_m, avg_mets, indoor, temp_c, humidity_pct\n";

// The list's own order, and the days it lists when no bound is given.
constexpr std::string_view kNewestFirst = " ORDER BY start_date DESC, rowid DESC";
// Every non-null start_day up to the year 9999 falls inside this range; rows with a NULL day never
// match BETWEEN.
constexpr std::string_view kEveryDay = "start_day BETWEEN '' AND '9999-12-31'";

WorkoutEntry readWorkout(const sqlite::Stmt &stmt)
{
    WorkoutEntry w;
    w.activity_type = stmt.text(0);
    w.start = stmt.text(1);
    w.end = stmt.text(2);
    w.source = stmt.text(3);
    // The nine optional figures in column order, 4 to 12, so that one loop fills them all.
    std::optional<double> *numbers[] = {
        &w.duration_min, &w.distance_km, &w.active_energy_kcal, &w.basal_energy_kcal, &w.hr_avg,
        &w.hr_min,       &w.hr_max,      &w.elevation_m,        &w.avg_mets};
    // A figure that is not finite has no JSON form; leave it out so the list still encodes.
    for (int i = 0; i < 9; ++i)
        if (auto v = stmt.optionalReal(4 + i); v && std::isfinite(*v))
            *numbers[i] = v;
    // indoor is stored as a number; any value other than 0 reads as true.
    if (!stmt.isNull(13))
        w.indoor = stmt.real(13) != 0;
    if (auto t = stmt.optionalReal(14); t && std::isfinite(*t))
        w.temp_c = t;
    if (auto h = stmt.optionalReal(15); h && std::isfinite(*h))
        w.humidity_pct = h;
    return w;
}

} // namespace

// A workout's stored humidity reading, looked up by its identifier; the bare percentage otherwise.
class HealthStore::HumidityReadings
{
public:
    explicit HumidityReadings(HealthStore &store) : m_store(store)
    {
        // Without the table, no statement is prepared and every lookup falls back to the entry's
        // own reading.
        if (store.hasTable("workout_humidity"))
            m_reading.emplace(
                store.prepare("SELECT data FROM workout_humidity WHERE workout_id=?"));
    }

    void fill(WorkoutEntry &w, const std::string &workoutID)
    {
        std::optional<WorkoutHumidity> stored = storedReading(workoutID);
        // A stored reading takes precedence. The percentage is cleared and then set again only
        // from a reading whose status is "valid".
        w.humidity = stored ? stored : w.humidityReading();
        w.humidity_pct.reset();
        if (w.humidity && w.humidity->status() == "valid")
            w.humidity_pct = w.humidity->raw_value;
    }

private:
    std::optional<WorkoutHumidity> storedReading(const std::string &workoutID)
    {
        if (!m_reading)
            return std::nullopt;
        m_reading->reset();
        m_reading->bind(1, workoutID);
        // No row, or a NULL data column, means no stored reading.
        if (!stepOrFail(*m_reading, m_store.db(), "读取湿度原值 失败:") || m_reading->isNull(0))
            return std::nullopt;
        // Parsing without exceptions yields a discarded value for malformed text, and get then
        // throws, which the catch turns into nullopt.
        nlohmann::json data = nlohmann::json::parse(m_reading->text(0), nullptr, false);
        try {
            return data.get<WorkoutHumidity>();
        } catch (const std::exception &) {
            return std::nullopt; // an undecodable reading is left out
        }
    }

    HealthStore &m_store;
    std::optional<sqlite::Stmt> m_reading;
};

std::vector<WorkoutEntry> HealthStore::workoutDetails(const std::optional<std::string> &from,
                                                      const std::optional<std::string> &to)
{
    // One instance serves the whole list, so its lookup statement is prepared only once.
    HumidityReadings humidity(*this);
    auto stmt =
        prepare(std::string(kWorkoutColumns) + "FROM workouts WHERE start_day BETWEEN ? AND ?" +
                std::string(kNewestFirst));
    // A missing bound widens the range to every day, as kEveryDay does.
    stmt.bind(1, from.value_or(""));
    stmt.bind(2, to.value_or("9999-12-31"));
    std::vector<WorkoutEntry> workouts;
    while (stepOrFail(stmt, db(), "读取 workouts 失败:")) {
        WorkoutEntry w = readWorkout(stmt);
        humidity.fill(w, w.workout_id());
        workouts.push_back(std::move(w));
    }
    return workouts;
}

void HealthStore::migrateWorkoutIds()
{
    // Both steps are skipped when already done, so this runs safely on every open.
    addColumnIfMissing("workouts", "workout_id", "TEXT");
    exec("CREATE INDEX IF NOT EXISTS ix_wo_id ON workouts(workout_id)");
    auto missing = [&] {
        auto any = prepare("SELECT 1 FROM workouts WHERE workout_id IS NULL LIMIT 1");
        return any.step();
    };
    // When every row already has an identifier, no write transaction is taken.
    if (!missing())
        return;
    // Workouts stored before the column, or by a build without it, get theirs, under the write
    // lock: another process may be storing workouts meanwhile.
    sqlite::Transaction tx = writeTransaction();
    // The identifiers are collected first, so the reading statement is finished before any row is
    // updated.
    std::vector<std::pair<std::int64_t, std::string>> ids;
    {
        auto rows = prepare("SELECT rowid, activity_type, source_name, start_date, end_date FROM "
                            "workouts WHERE workout_id IS NULL");
        while (rows.step("读取 workouts 失败:"))
            ids.emplace_back(rows.integer(0),
                             workoutId(rows.text(1), rows.text(2), rows.text(3), rows.text(4)));
    }
    auto set = prepare("UPDATE workouts SET workout_id = ? WHERE rowid = ?");
    for (const auto &[row, id] : ids) {
        sqlite::StmtUse use(set);
        use->bind(1, id);
        use->bind(2, row);
        use->run("记录训练标识 失败:");
    }
    tx.commit();
}

std::optional<WorkoutEntry> HealthStore::workoutById(const std::string &workoutID)
{
    // Through the stored identifiers; a row stored without one (by a build before them, until a
    // writer opens the database) has its own computed, and a database without the column has
    // every row's computed. Of equal identifiers the list's first counts.
    std::string candidates = "1";
    // "1" matches every row when the column is absent. With the column, the candidates are the
    // rows with a matching stored identifier plus the rows without one, whose identifiers can only
    // be computed.
    if (hasColumn("workouts", "workout_id"))
        candidates = "rowid IN (SELECT rowid FROM workouts WHERE workout_id = ?1 UNION ALL "
                     "SELECT rowid FROM workouts WHERE workout_id IS NULL)";
    auto stmt = prepare(std::string(kWorkoutColumns) + "FROM workouts WHERE " + candidates +
                        " AND " + std::string(kEveryDay) + std::string(kNewestFirst));
    // Parameter ?1 appears in the SQL only when the column exists.
    if (candidates != "1")
        stmt.bind(1, workoutID);
    while (stepOrFail(stmt, db(), "读取 workouts 失败:")) {
        WorkoutEntry w = readWorkout(stmt);
        // The recomputed identifier must match, which filters out the NULL-identifier rows that do
        // not; in newest-first order, the first match wins.
        if (w.workout_id() != workoutID)
            continue;
        HumidityReadings(*this).fill(w, workoutID);
        return w;
    }
    return std::nullopt;
}

WorkoutHeartRate HealthStore::workoutHeartRate(const std::string &workoutID,
                                               const std::optional<std::string> &source,
                                               std::int64_t limit, std::int64_t offset)
{
    // The limit must lie between 1 and 5000, and the offset must fit in a 32-bit signed integer.
    if (limit < 1 || limit > 5000 || offset < 0 || offset > 2147483647)
        throw ReceiverError("心率分页参数无效");

    WorkoutHeartRate result;
    {
        std::optional<WorkoutEntry> match = workoutById(workoutID);
        if (!match)
            throw ReceiverError("没有这次训练，请从训练清单获取 workout_id");
        result.workout = std::move(*match);
    }
    const auto &stamps = AppleFormat::stampParser();
    std::optional<double> start = stamps.parse(result.workout.start);
    std::optional<double> end = stamps.parse(result.workout.end);
    // A zero-length or reversed workout has no interval to match samples against.
    if (!start || !end || *end <= *start)
        throw ReceiverError("训练起止时间无效，无法匹配心率");
    // With no source given, the samples come from the workout's own source.
    result.source = source.value_or(result.workout.source);

    auto stmt = prepare("SELECT rowid,start_date,end_date,source_name,device,unit,value,value_num\n"
                        "FROM records WHERE type='HeartRate' AND start_day BETWEEN ? AND ?");
    // The day filter only narrows the scan, widened by two UTC days on each side; the exact bounds
    // are checked on the parsed stamps below.
    stmt.bind(1, utcDay(*start, -2));
    stmt.bind(2, utcDay(*end, 2));
    std::set<std::string> sources;
    std::vector<WorkoutHeartRatePoint> points;
    while (stepOrFail(stmt, db(), "读取训练心率 失败:")) {
        std::string rowSource(stmt.text(3));
        std::optional<double> at = stamps.parse(stmt.text(1));
        // A sample with an unparsable stamp is counted as excluded only when it belongs to the
        // chosen source.
        if (!at) {
            if (rowSource == result.source)
                result.excluded_candidate_count += 1;
            continue;
        }
        // Half-open interval: a sample at exactly the end stamp belongs outside the workout.
        if (*at < *start || *at >= *end)
            continue;
        // Every source with samples in range is listed in available_sources, whether or not it is
        // the chosen one.
        sources.insert(rowSource);
        if (rowSource != result.source)
            continue;
        std::optional<double> bpm = stmt.optionalReal(7);
        std::string_view unit = stmt.text(5);
        // Only samples with a finite number in count/min or bpm are kept; the rest are counted as
        // excluded.
        if (!bpm || !std::isfinite(*bpm) || (unit != "count/min" && unit != "bpm")) {
            result.excluded_candidate_count += 1;
            continue;
        }
        if (points.size() >= kMaxHeartRatePoints)
            throw ReceiverError("单次训练心率超过 200000 条，拒绝截断，请检查训练时间范围");
        WorkoutHeartRatePoint point;
        point.record_id = stmt.integer(0);
        point.start = stmt.text(1);
        point.end = optionalText(stmt, 2);
        point.source = rowSource;
        point.device = optionalText(stmt, 4);
        point.raw_unit = unit;
        point.stored_value = optionalText(stmt, 6);
        point.elapsed_seconds = *at - *start;
        point.bpm = *bpm;
        points.push_back(std::move(point));
    }

    // Ordered by time into the workout; record id breaks ties, so pages come out in the same order
    // every time.
    std::stable_sort(points.begin(), points.end(),
                     [](const WorkoutHeartRatePoint &a, const WorkoutHeartRatePoint &b) {
                         if (a.elapsed_seconds != b.elapsed_seconds)
                             return a.elapsed_seconds < b.elapsed_seconds;
                         return a.record_id < b.record_id;
                     });
    // A gap of more than 60 seconds starts a new segment: gaps of 30, 70 and 20 seconds add 0, 1
    // and 0 to the previous point's segment.
    for (std::size_t i = 1; i < points.size(); ++i)
        points[i].segment = points[i - 1].segment +
                            (points[i].elapsed_seconds - points[i - 1].elapsed_seconds > 60.0);

    const auto total = static_cast<std::int64_t>(points.size());
    result.summary.count = total;
    if (!points.empty()) {
        double lo = points.front().bpm, hi = lo, mean = 0;
        for (const WorkoutHeartRatePoint &p : points) {
            lo = std::min(lo, p.bpm);
            hi = std::max(hi, p.bpm);
            // Dividing each term by the total keeps the running sum near the size of a single
            // reading; the mean is reported only if it is finite.
            mean += p.bpm / static_cast<double>(total);
        }
        result.summary.min_bpm = lo;
        result.summary.max_bpm = hi;
        if (std::isfinite(mean))
            result.summary.sample_mean_bpm = mean;
    }

    // An offset past the end yields an empty page, with first clamped to total.
    const std::int64_t first = std::min(offset, total);
    const std::int64_t count = std::min(limit, total - first);
    result.samples.assign(points.begin() + first, points.begin() + first + count);
    result.pagination.total_count = total;
    result.pagination.returned_count = count;
    result.pagination.limit = limit;
    result.pagination.offset = offset;
    // offset is at most 2147483647 and count at most 5000, so offset + count cannot overflow.
    result.pagination.has_more = offset + count < total;
    if (result.pagination.has_more)
        result.pagination.next_offset = offset + count;
    result.available_sources.assign(sources.begin(), sources.end());
    return result;
}

} // namespace cindervale
