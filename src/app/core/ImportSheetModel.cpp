/*
 * Holds the rules of the import sheet as stateless free functions. They decide which step shows,
 * how the archive's sources compare with the member's, and when start may be pressed. They also
 * turn a job's stage, bytes, times and counts into badges, fractions and numbers. The identity
 * badge, note, mismatch test and start gate all read the same member and matched source lists, so
 * they agree with each other.
 */
#include "app/core/ImportSheetModel.h"

#include "app/core/AppTexts.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cindervale::ImportSheetModel
{

using Stage = ImportStatus::Stage;

Step step(bool started, double startedAt, const std::optional<ImportStatus> &job, bool hasPreview)
{
    // With the 2 s slack, a sheet started at 100.0 owns a job stamped 98.5 but not one stamped
    // 97.0.
    if (started && job && job->started_at >= startedAt - 2.0)
        return job->finished() ? Step::done : Step::running;
    // After start with no job of the sheet's own yet, the step stays running rather than falling
    // back to preview.
    if (started)
        return Step::running;
    return hasPreview ? Step::preview : Step::choose;
}

StatusBadge identityBadge(const ImportPreview &preview, const QString &memberName)
{
    // Member sources are checked first, so with none the badge is neutral even though matched is
    // empty too.
    if (preview.member_sources.empty())
        return {StatusBadge::Kind::none, AppTexts::text("imp.id.empty")};
    if (preview.matched_sources.empty())
        return {StatusBadge::Kind::critical, AppTexts::text("imp.id.mismatch")};
    return {StatusBadge::Kind::good, AppTexts::text("imp.id.match", {memberName})};
}

QString joinedFirst(const std::vector<std::string> &texts, std::size_t count)
{
    QStringList parts;
    // Stops at count texts or at the end of the list, whichever comes first.
    for (std::size_t i = 0; i < texts.size() && i < count; ++i)
        parts << QString::fromStdString(texts[i]);
    return parts.join(QStringLiteral("、"));
}

std::optional<Note> identityNote(const ImportPreview &preview, const QString &memberName)
{
    if (preview.member_sources.empty())
        return std::nullopt;
    // A match lists up to 3 matched sources without warning; a mismatch lists up to 4 sample and 4
    // member sources as a warning.
    if (!preview.matched_sources.empty())
        return Note{AppTexts::text("imp.id.matchBody", {joinedFirst(preview.matched_sources, 3)}),
                    false};
    return Note{
        AppTexts::text("imp.id.mismatchBody", {joinedFirst(preview.sample_sources, 4), memberName,
                                               joinedFirst(preview.member_sources, 4)}),
        true};
}

bool identityMismatch(const ImportPreview &preview)
{
    return !preview.member_sources.empty() && preview.matched_sources.empty();
}

bool startEnabled(bool hasPath, const ImportPreview &preview, bool mismatchConfirmed, bool starting)
{
    // A mismatch blocks start until it is confirmed, and start is disabled while starting is true.
    return hasPath && !starting && (!identityMismatch(preview) || mismatchConfirmed);
}

std::int64_t estimatedMinutes(std::int64_t estimatedSeconds)
{
    // Adding 59 below this bound cannot overflow; above it the result is INT64_MAX / 60.
    if (estimatedSeconds > INT64_MAX - 59)
        return INT64_MAX / 60;
    const std::int64_t padded = estimatedSeconds + 59;
    // Rounds up: 61 s gives 120 / 60 = 2, and 0 s or any negative estimate gives 1.
    return padded < 60 ? 1 : padded / 60;
}

std::vector<Stage> stages(bool withRoutes)
{
    // The reading stage gets no row.
    std::vector<Stage> rows{Stage::records, Stage::ecg};
    if (withRoutes)
        rows.push_back(Stage::routes);
    return rows;
}

std::string_view stageNameKey(Stage stage)
{
    switch (stage) {
    case Stage::reading:
        return "imp.stage.reading";
    case Stage::records:
        return "imp.stage.records";
    case Stage::ecg:
        return "imp.stage.ecg";
    case Stage::routes:
        return "imp.stage.routes";
    case Stage::done:
        return "imp.stage.done";
    case Stage::failed:
        return "imp.failed";
    case Stage::cancelled:
        // Cancelled, and any value outside the listed cases, falls through to "imp.cancelled".
        break;
    }
    return "imp.cancelled";
}

QString stageName(Stage stage)
{
    return AppTexts::text(stageNameKey(stage));
}

namespace
{

std::size_t progressPosition(Stage stage)
{
    constexpr std::array order{Stage::reading, Stage::records, Stage::ecg, Stage::routes,
                               Stage::done};
    auto it = std::find(order.begin(), order.end(), stage);
    // Failed and cancelled are not in the order, so they get position 0, like reading; every stage
    // row from stages() then sits after it and shows waiting.
    return it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
}

} // namespace

StatusBadge stageBadge(Stage row, const ImportStatus &job)
{
    const std::size_t cur = progressPosition(job.stage);
    const std::size_t mine = progressPosition(row);
    if (mine < cur)
        return {StatusBadge::Kind::good, AppTexts::text("imp.stage.done")};
    if (mine == cur)
        return {StatusBadge::Kind::warning, AppTexts::text("imp.stage.now")};
    return {StatusBadge::Kind::none, AppTexts::text("imp.stage.wait")};
}

double byteFraction(const ImportStatus &job)
{
    // A total of 0 or less gives 0, and the clamp keeps a done count above the total at 1.
    if (job.bytes_total <= 0)
        return 0;
    return std::clamp(static_cast<double>(job.bytes_done) / static_cast<double>(job.bytes_total),
                      0.0, 1.0);
}

Elapsed elapsed(const ImportStatus &job)
{
    // Without finished_at the span is 0, so a running job reads as no elapsed time.
    const double span = job.finished_at.value_or(job.started_at) - job.started_at;
    // A clock that went back, or a damaged stamp, reads as no time rather than a negative one.
    if (!std::isfinite(span) || span <= 0)
        return {};
    // Spans are capped before the cast so a huge double stays within int64; 125.7 s truncates to
    // 125, giving 2 min 5 s.
    const auto e =
        span >= 9.0e15 ? std::int64_t{9000000000000000} : static_cast<std::int64_t>(span);
    return {e / 60, e % 60};
}

std::int64_t alreadyPresent(const ImportStatus &job)
{
    std::int64_t present = 0;
    // If seen minus new overflows, the result is INT64_MAX when seen is positive and 0 otherwise;
    // a negative difference is raised to 0.
    if (__builtin_sub_overflow(job.records_seen, job.records_new, &present))
        return job.records_seen > 0 ? INT64_MAX : 0;
    return std::max<std::int64_t>(0, present);
}

} // namespace cindervale::ImportSheetModel
