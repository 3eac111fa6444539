#pragma once

#include "app/core/Stamp.h"
#include "control/ImportResults.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cindervale::ImportSheetModel
{

// The sheet's steps; their positions are the indices the step dots show.
enum class Step
{
    choose,
    preview,
    running,
    done,
};

// Which step the sheet shows. A job counts as the sheet's own only when it started at most 2 s
// before the sheet sent its start; an older job (a previous import the link still holds) does not.
Step step(bool started, double startedAt, const std::optional<ImportStatus> &job, bool hasPreview);

// The archive's sources against the member's: neutral without member sources, critical when none
// of the sample sources is the member's, else good with the member's name.
StatusBadge identityBadge(const ImportPreview &preview, const QString &memberName);

struct Note
{
    QString text;
    bool warning = false; // red; else the secondary colour
};
std::optional<Note> identityNote(const ImportPreview &preview, const QString &memberName);

// The archive's sources match none of the member's: starting would merge another person's data,
// so the sheet asks for an explicit confirmation first.
bool identityMismatch(const ImportPreview &preview);
// Whether the start button may be pressed.
bool startEnabled(bool hasPath, const ImportPreview &preview, bool mismatchConfirmed,
                  bool starting);

// The receiver's estimate in whole minutes, rounded up, at least 1.
std::int64_t estimatedMinutes(std::int64_t estimatedSeconds);

// The stage rows of the running step: records, ECG and (with routes) routes.
std::vector<ImportStatus::Stage> stages(bool withRoutes);
// The key of a stage's name ("imp.failed" and "imp.cancelled" for the two endings).
std::string_view stageNameKey(ImportStatus::Stage stage);
QString stageName(ImportStatus::Stage stage);
// Done, current or waiting, by the row's place against the job's in reading → records → ecg →
// routes → done; a failed or cancelled job leaves every row waiting.
StatusBadge stageBadge(ImportStatus::Stage row, const ImportStatus &job);

// bytes_done / bytes_total, 0 without a total.
double byteFraction(const ImportStatus &job);

struct Elapsed
{
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
};
// From start to finish (to start without a finish), truncated to whole seconds.
Elapsed elapsed(const ImportStatus &job);

// Records that were already in the database, never below 0.
std::int64_t alreadyPresent(const ImportStatus &job);

// The first `count` texts joined by "、".
QString joinedFirst(const std::vector<std::string> &texts, std::size_t count);

} // namespace cindervale::ImportSheetModel
