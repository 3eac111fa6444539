// Storing workouts, activity days, ECG recordings and routes inside an upload's transaction.
#include "control/WorkoutResults.h"
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "store/StoreText.h"
#include "wire/StrictJson.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace cindervale
{

namespace
{

// Figures derived here that leave the range of a double (a huge elevation jump, a tiny sample
// rate) are stored as unknown, so no reader ever meets an infinity.
std::optional<double> finiteOrNull(std::optional<double> value)
{
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// Seconds since 1970 of a civil date and time in UTC.
std::int64_t epochSeconds(int y, int m, int d, int hh, int mm, int ss)
{
    // For January and February the year is lowered by one, so each counted year runs from March
    // and a leap day falls at its end.
    y -= m <= 2;
    // The era is the 400-year cycle the year falls in; subtracting 399 first makes the division
    // round down for negative years as well.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March: March gives 0 and January gives (153*10+2)/5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant makes 1970-01-01 day zero: for 1970-01-01, y becomes 1969, era is 4, yoe is
    // 369, doy is 306 and doe is 135080, and 4*146097 + 135080 - 719468 = 0.
    const std::int64_t days = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

// Reads exactly n ASCII digits starting at pos into out. It is false when they run past the end or
// hit a non-digit, and in that case out may hold a partial value.
bool digits(std::string_view s, size_t pos, size_t n, int &out)
{
    if (pos + n > s.size())
        return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Gregorian rule: every fourth year is a leap year, except centuries not divisible by 400.
bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

// Accepts only "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+hh:mm"/"-hh:mm", with no fractional
// seconds. It returns UTC seconds since 1970 as a double, or nothing for any other shape or an
// impossible date.
std::optional<double> HealthStore::parseIsoTime(std::string_view s)
{
    int y, mo, d, h, mi, se;
    // Requiring at least 20 characters keeps every fixed index up to 19 inside the string before
    // the fields are checked.
    if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets a 29th day only in leap years; a seconds value of 60 is rejected.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] + (mo == 2 && isLeap(y)) || h > 23 ||
        mi > 59 || se > 59)
        return std::nullopt;
    std::int64_t offset = 0;
    // Everything after the seconds is the zone, so trailing text of any other shape fails below.
    std::string_view zone = s.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Local time minus its offset gives UTC: "2024-01-01T08:00:00+08:00" yields the same value as
    // "2024-01-01T00:00:00Z".
    return static_cast<double>(epochSeconds(y, mo, d, h, mi, se) - offset);
}

// Returns how much the workouts table grew. A workout that replaces a row with the same id adds
// nothing, so a repeated upload counts 0.
std::int64_t HealthStore::ingestWorkouts(const std::vector<WireWorkout> &workouts,
                                         const IngestRun &run)
{
    if (workouts.empty())
        return 0;
    std::int64_t before = count("workouts");
    sqlite::Stmt &insert =
        cached(m_cache.workoutInsert,
               "INSERT OR REPLACE INTO workouts (activity_type,duration_min,source_name,"
               "start_date,start_day,end_date,creation_date,distance_km,active_energy_kcal,"
               "basal_energy_kcal,hr_avg,hr_min,hr_max,elevation_m,avg_mets,indoor,"
               "temp_c,humidity_pct,workout_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite::Stmt &humidity =
        cached(m_cache.humidityInsert, "INSERT OR REPLACE INTO workout_humidity (workout_id,data) "
                                       "VALUES (?,?)");
    for (const WireWorkout &w : workouts) {
        std::string_view start = utf8::trimBlanks(text::valueOr(w.start));
        // A workout without a start time, or with only blanks there, is skipped entirely.
        if (start.empty())
            continue;
        std::string_view activity = text::valueOr(w.activity_type);
        std::string_view source = text::valueOr(w.source);
        // A missing end or creation time falls back to the start, so the id and the row always
        // have both.
        std::string_view end = text::valueOr(w.end, start);
        std::optional<double> pct = w.humidity_pct;
        // When a humidity object is present it overrides humidity_pct: only a "valid" status keeps
        // its raw value; any other status stores no percentage.
        if (w.humidity)
            pct = w.humidity->status() == "valid" ? w.humidity->raw_value : std::nullopt;
        // The id depends only on activity, source, start and end, so the same workout sent again
        // replaces its row rather than adding one.
        const std::string id = workoutId(activity, source, start, end);
        keepAside(Kept::workouts, {activity, source, start, end}, run);
        {
            // The braces end this use of the statement before the humidity statement is used.
            sqlite::StmtUse use(insert);
            use->bind(1, activity);
            use->bind(2, w.duration_min);
            use->bind(3, source);
            use->bind(4, start);
            use->bind(5, text::dayOf(start));
            use->bind(6, end);
            use->bind(7, text::valueOr(w.created, start));
            use->bind(8, w.distance_km);
            use->bind(9, w.active_energy_kcal);
            use->bind(10, w.basal_energy_kcal);
            use->bind(11, w.hr_avg);
            use->bind(12, w.hr_min);
            use->bind(13, w.hr_max);
            use->bind(14, w.elevation_m);
            use->bind(15, w.avg_mets);
            if (w.indoor)
                use->bind(16, *w.indoor ? 1 : 0);
            use->bind(17, w.temp_c);
            use->bind(18, pct);
            use->bind(19, id);
            use->run("插入 workouts 失败:");
        }
        if (w.humidity) {
            // The whole humidity object is kept as JSON under the workout's id, whatever its
            // status, alongside the percentage chosen above.
            std::string data = StrictJson::dump(nlohmann::json(*w.humidity));
            keepAside(Kept::humidity, {std::string_view(id)}, run);
            sqlite::StmtUse use(humidity);
            use->bind(1, id);
            use->bind(2, data);
            use->run("记录湿度原值 失败:");
        }
    }
    return count("workouts") - before;
}

// Same pattern as workouts: rows are replaced by key, and the result is the net growth of
// activity_summary.
std::int64_t HealthStore::ingestSummaries(const std::vector<WireActivitySummary> &summaries,
                                          const IngestRun &run)
{
    if (summaries.empty())
        return 0;
    std::int64_t before = count("activity_summary");
    sqlite::Stmt &insert =
        cached(m_cache.summaryInsert,
               "INSERT OR REPLACE INTO activity_summary (date, active_energy, active_energy_goal,"
               "active_energy_unit, move_time, move_time_goal, exercise_time, exercise_time_goal,"
               "stand_hours, stand_hours_goal) VALUES (?,?,?,?,?,?,?,?,?,?)");
    for (const WireActivitySummary &s : summaries) {
        std::string_view date = utf8::trimBlanks(text::valueOr(s.date));
        if (date.empty())
            continue;
        keepAside(Kept::ringDays, {date}, run);
        sqlite::StmtUse use(insert);
        use->bind(1, date);
        use->bind(2, s.active_energy);
        use->bind(3, s.active_energy_goal);
        // A summary without a unit is stored as kilocalories.
        use->bind(4, text::valueOr(s.active_energy_unit, "kcal"));
        use->bind(5, s.move_time);
        use->bind(6, s.move_time_goal);
        use->bind(7, s.exercise_time);
        use->bind(8, s.exercise_time_goal);
        use->bind(9, s.stand_hours);
        use->bind(10, s.stand_hours_goal);
        use->run("插入 activity_summary 失败:");
    }
    return count("activity_summary") - before;
}

// True when the one-parameter query, run on the cached statement for this slot, yields at least
// one row.
bool HealthStore::taken(std::optional<sqlite::Stmt> &slot, std::string_view sql,
                        std::string_view value)
{
    sqlite::StmtUse use(cached(slot, sql));
    use->bind(1, value);
    return use->stepRaw() == SQLITE_ROW;
}

// Records the number to try next for a file-name prefix, so later recordings or routes in the same
// upload skip the database search.
void HealthStore::noteNextNumber(const std::string &name, std::int64_t next)
{
    // Bounded: an upload of ever new names keeps no more than this many hints.
    constexpr std::size_t maxHints = 4096;
    // When full, a new name clears every hint instead of evicting one; an existing name is simply
    // updated.
    if (m_cache.nextNumber.size() >= maxHints && !m_cache.nextNumber.contains(name))
        m_cache.nextNumber.clear();
    m_cache.nextNumber[name] = next;
}

// Looks for a row of table whose column equals value and whose import run is still open. If one is
// found, it deletes that row's children and then the row, and counts the takeover against that
// run.
bool HealthStore::takeOver(std::string_view table, std::string_view children, std::string_view link,
                           std::string_view column, std::string_view value, const IngestRun &run,
                           std::int64_t Claimed::*item)
{
    std::optional<std::pair<std::int64_t, std::int64_t>> held; // the row and its run
    {
        auto find = prepare("SELECT id, import_run FROM " + std::string(table) + " WHERE " +
                            std::string(column) + " = ? AND import_run IS NOT NULL");
        find.bind(1, value);
        // Rows from closed runs are passed over; the loop stops at the first row whose run is
        // open.
        while (!held && find.step("接管导入的行失败:"))
            if (run.isOpen(find.integer(1)))
                held.emplace(find.integer(0), find.integer(1));
    }
    if (!held)
        return false;
    // A deleted row frees its file name, so the cached next numbers are dropped and looked up
    // afresh.
    m_cache.nextNumber.clear(); // a file name comes free
    // Children are deleted first, by their link column, and the parent by its id.
    for (auto [from, key] : {std::pair(children, link), std::pair(table, std::string_view("id"))}) {
        auto drop =
            prepare("DELETE FROM " + std::string(from) + " WHERE " + std::string(key) + " = ?");
        drop.bind(1, held->first);
        drop.run("接管导入的行失败:");
    }
    // The member pointer picks which counter of the held run's claims is raised, such as ecg or
    // routes.
    ++(run.claimed[held->second].*item);
    return true;
}

// Returns the number of new recordings stored. Recordings that replace an open import's row are
// stored but not counted.
std::int64_t HealthStore::ingestECG(const std::vector<WireECG> &recordings, const IngestRun &run)
{
    std::int64_t added = 0;
    for (const WireECG &e : recordings) {
        std::string_view recordedAt = utf8::trimBlanks(text::valueOr(e.recorded_at));
        // A recording needs a time and at least one sample.
        if (recordedAt.empty() || !e.samples || e.samples->empty())
            continue;
        // An upload carrying a recording that an open import inserted stores its own in its
        // place: it is the upload's, whatever becomes of the import, as it would be without it.
        bool claimed = false;
        // An existing recording at the same time is skipped, unless this run may claim and
        // takeOver removed the import's copy; claimed records which case applied.
        if (taken(m_cache.ecgByTime, "SELECT 1 FROM ecg WHERE recorded_at=?", recordedAt) &&
            !(claimed = run.claims() && takeOver("ecg", "ecg_samples", "ecg_id", "recorded_at",
                                                 recordedAt, run, &Claimed::ecg)))
            continue;
        std::string day(text::dayOf(recordedAt));
        const std::string hint = "ecg " + day;
        // A cached hint avoids counting the day's recordings again for each recording in the
        // upload.
        auto known = m_cache.nextNumber.find(hint);
        std::int64_t n = 0;
        if (known != m_cache.nextNumber.end()) {
            n = known->second;
        } else {
            sqlite::StmtUse use(cached(
                m_cache.ecgDayCount, "SELECT COUNT(*) FROM ecg WHERE substr(recorded_at,1,10)=?"));
            use->bind(1, day);
            if (use->stepRaw() == SQLITE_ROW)
                n = use->integer(0);
        }
        // The count of the day's recordings names the file; a name that is taken anyway (files
        // named by an import, recordings since removed) moves on to the next number.
        std::string file;
        std::int64_t k = n;
        // With n = 0 the first name tried is "ecg_<day>.csv". With n = 2 it is "ecg_<day>_2.csv",
        // then _3 and so on until no row uses the name.
        for (;; ++k) {
            file = "ecg_";
            file += day;
            if (k > 0)
                file.append("_").append(std::to_string(k));
            file += ".csv";
            if (!taken(m_cache.ecgByFile, "SELECT 1 FROM ecg WHERE file=?", file))
                break;
        }
        // The hint stores the number after the one used, so the next recording of that day starts
        // its search there.
        noteNextNumber(hint, k + 1);
        // A missing, zero or negative rate is taken as 512 Hz.
        double rate = e.sample_rate_hz && *e.sample_rate_hz > 0 ? *e.sample_rate_hz : 512;
        auto samples = static_cast<std::int64_t>(e.samples->size());
        {
            sqlite::StmtUse use(
                cached(m_cache.ecgInsert,
                       "INSERT INTO ecg (file, person, birth_date, recorded_at, classification,"
                       "symptoms, sw_version, device, sample_rate_hz, lead, unit, n_samples,"
                       "duration_s, import_run) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            use->bind(1, file);
            use->bind(2, text::valueOr(e.person));
            use->bind(3, text::valueOr(e.birth_date));
            use->bind(4, recordedAt);
            use->bind(5, text::valueOr(e.classification));
            use->bind(6, text::valueOr(e.symptoms));
            use->bind(7, text::valueOr(e.sw_version));
            use->bind(8, text::valueOr(e.device));
            use->bind(9, rate);
            use->bind(10, text::valueOr(e.lead, "导联I"));
            use->bind(11, text::valueOr(e.unit, "µV"));
            use->bind(12, samples);
            // Duration is the sample count over the rate, so 15360 samples at 512 Hz give 30 s. A
            // result outside the range of a double is stored as unknown.
            use->bind(13, finiteOrNull(static_cast<double>(samples) / rate));
            // import_run is bound only when the run has its own number.
            if (run.own)
                use->bind(14, *run.own);
            use->run("插入 ecg 失败:");
        }
        // The row id just inserted ties every sample to this recording, so no other insert may
        // come between.
        std::int64_t id = m_db->lastInsertRowid();
        sqlite::Stmt &sampleInsert = cached(
            m_cache.ecgSampleInsert, "INSERT INTO ecg_samples (ecg_id, idx, uv) VALUES (?,?,?)");
        // One row per sample, with idx keeping the order of the samples.
        for (std::int64_t i = 0; i < samples; ++i) {
            sqlite::StmtUse use(sampleInsert);
            use->bind(1, id);
            use->bind(2, i);
            use->bind(3, (*e.samples)[static_cast<size_t>(i)]);
            use->run("插入 ecg_samples 失败:");
        }
        if (!claimed)
            ++added;
    }
    return added;
}

namespace
{

// Copies text, replacing each non-overlapping occurrence of what, left to right, with with.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with)
{
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(what, pos)) != std::string_view::npos;
         pos = hit + what.size())
        out.append(text.substr(pos, hit - pos)).append(with);
    out.append(text.substr(pos));
    return out;
}

} // namespace

// Stores each route that has a located point, with figures derived from its points. The result
// counts new routes only, not ones that replaced an open import's route.
std::int64_t HealthStore::ingestRoutes(const std::vector<WireRoute> &routes, const IngestRun &run)
{
    constexpr double pi = 3.141592653589793;
    std::int64_t added = 0;
    std::vector<const WireRoutePoint *> kept;
    for (const WireRoute &route : routes) {
        // Only points with both latitude and longitude take part in anything below, including
        // indices and the point count.
        kept.clear();
        if (route.points)
            for (const WireRoutePoint &p : *route.points)
                if (p.lat && p.lon)
                    kept.push_back(&p);
        if (kept.empty())
            continue;
        // The start time comes from the first located point, which need not be the route's first
        // point.
        const std::optional<std::string> &startTime = kept.front()->time;
        if (!startTime || startTime->empty())
            continue;
        // As a recording: the upload's route takes the place of an open import's.
        bool claimed = false;
        // As with recordings: an existing route at this start time is skipped unless this run
        // claims it from an open import.
        if (taken(m_cache.routeByTime, "SELECT 1 FROM routes WHERE start_time=?", *startTime) &&
            !(claimed = run.claims() && takeOver("routes", "route_points", "route_id", "start_time",
                                                 *startTime, run, &Claimed::routes)))
            continue;

        double distance = 0, climb = 0;
        std::optional<double> eleMin, eleMax, maxSpeed;
        for (size_t i = 0; i < kept.size(); ++i) {
            const WireRoutePoint &b = *kept[i];
            if (b.ele) {
                eleMin = eleMin ? std::min(*eleMin, *b.ele) : *b.ele;
                eleMax = eleMax ? std::max(*eleMax, *b.ele) : *b.ele;
            }
            if (b.speed)
                maxSpeed = maxSpeed ? std::max(*maxSpeed, *b.speed) : *b.speed;
            if (i == 0)
                continue;
            const WireRoutePoint &a = *kept[i - 1];
            // Haversine distance between consecutive points. 12742000 m is twice a 6371 km radius,
            // and capping sqrt(h) at 1 keeps asin defined when rounding pushes it over.
            double phiA = *a.lat * pi / 180, phiB = *b.lat * pi / 180;
            double dLambda = (*b.lon - *a.lon) * pi / 180;
            double h = std::pow(std::sin((phiB - phiA) / 2), 2) +
                       std::cos(phiA) * std::cos(phiB) * std::pow(std::sin(dLambda / 2), 2);
            distance += 12742000.0 * std::asin(std::min(std::sqrt(h), 1.0));
            // Only rises of more than 1 m between neighbouring points count. 100 → 100.8 → 101.6
            // adds nothing, because each step is 0.8 m.
            if (a.ele && b.ele && *b.ele - *a.ele > 1.0)
                climb += *b.ele - *a.ele;
        }
        // The end time comes from the last located point, or the start when that point has no
        // time.
        std::string endTime = kept.back()->time ? *kept.back()->time : *startTime;
        std::optional<double> duration;
        // Duration is known only when both times parse; times without a zone leave it, and so the
        // average speed, unknown.
        auto t0 = parseIsoTime(*startTime), t1 = parseIsoTime(endTime);
        if (t0 && t1)
            duration = *t1 - *t0;
        std::optional<double> avgSpeed;
        // Average speed in metres per second, only for a positive duration.
        if (duration && *duration > 0)
            avgSpeed = distance / *duration;

        std::string base =
            route.file ? *route.file
                       : std::string("route_").append(text::dayOf(*startTime)).append(".gpx");
        std::string file = base;
        if (taken(m_cache.routeByFile, "SELECT 1 FROM routes WHERE file=?", file)) {
            // A name without ".gpx" gets its number at the end, or the search would never end.
            const bool gpx = base.find(".gpx") != std::string::npos;
            const std::string hint = "route " + base;
            const auto known = m_cache.nextNumber.find(hint);
            // Numbering of a taken name starts at 2: "run.gpx" becomes "run_2.gpx", then
            // "run_3.gpx".
            std::int64_t k = known != m_cache.nextNumber.end() ? known->second : 2;
            for (;; ++k) {
                std::string suffix = std::string("_").append(std::to_string(k));
                // Every ".gpx" in the base name gets the suffix before it, not just the last one.
                file = gpx ? replaceAll(base, ".gpx", suffix + ".gpx") : base + suffix;
                if (!taken(m_cache.routeByFile, "SELECT 1 FROM routes WHERE file=?", file))
                    break;
            }
            noteNextNumber(hint, k + 1);
        }

        auto points = static_cast<std::int64_t>(kept.size());
        {
            sqlite::StmtUse use(
                cached(m_cache.routeInsert,
                       "INSERT INTO routes (file,name,start_time,end_time,n_points,duration_s,"
                       "distance_m,ele_gain_m,ele_min,ele_max,avg_speed_ms,max_speed_ms,"
                       "import_run) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            use->bind(1, file);
            // A route without a name is named after its file.
            use->bind(2, route.name ? std::string_view(*route.name) : std::string_view(file));
            use->bind(3, *startTime);
            use->bind(4, endTime);
            use->bind(5, points);
            use->bind(6, duration);
            use->bind(7, finiteOrNull(distance));
            use->bind(8, finiteOrNull(climb));
            use->bind(9, eleMin);
            use->bind(10, eleMax);
            use->bind(11, finiteOrNull(avgSpeed));
            use->bind(12, maxSpeed);
            if (run.own)
                use->bind(13, *run.own);
            use->run("插入 routes 失败:");
        }
        std::int64_t id = m_db->lastInsertRowid();
        sqlite::Stmt &pointInsert = cached(m_cache.routePointInsert,
                                           "INSERT INTO route_points VALUES (?,?,?,?,?,?,?,?,?,?)");
        for (std::int64_t i = 0; i < points; ++i) {
            const WireRoutePoint &p = *kept[static_cast<size_t>(i)];
            sqlite::StmtUse use(pointInsert);
            use->bind(1, id);
            use->bind(2, i);
            // A point's time is bound only when present.
            if (p.time)
                use->bind(3, *p.time);
            use->bind(4, p.lat);
            use->bind(5, p.lon);
            use->bind(6, p.ele);
            use->bind(7, p.speed);
            use->bind(8, p.course);
            use->bind(9, p.hacc);
            use->bind(10, p.vacc);
            use->run("插入 route_points 失败:");
        }
        // A claimed route replaces the import's row, so it is not counted as added.
        if (!claimed)
            ++added;
    }
    return added;
}

} // namespace cindervale
