#pragma once

#include "control/ImportResults.h"
#include "platform/Clock.h"
#include "store/Roster.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

class Logger;

// Deleted members wait 30 days under "deleted/<member id>-<seconds>" in the data root before
// their data is removed for good. No state of its own: the folders are the trash.
namespace MemberTrash
{

// The content of "trash.json".
struct Stored
{
    TrashEntry entry;
    Member member;
};

void to_json(nlohmann::json &j, const Stored &s);
void from_json(const nlohmann::json &j, Stored &s);

TrashEntry moveIn(const Member &member, int64_t records, const std::filesystem::path &dataRoot,
                  Logger &log, const Clock &clock = systemNow);
std::vector<TrashEntry> list(const std::filesystem::path &dataRoot);
// The newest entry whose member's database stood at `dbPath` (both taken as absolute paths with
// their links resolved), or none.
std::optional<TrashEntry> entryFor(const std::filesystem::path &dbPath,
                                   const std::filesystem::path &dataRoot);
std::pair<Member, TrashEntry> restore(const std::string &trashId,
                                      const std::filesystem::path &dataRoot, Logger &log);
void purge(const std::string &trashId, const std::filesystem::path &dataRoot, Logger &log);
int purgeExpired(const std::filesystem::path &dataRoot, Logger &log,
                 const Clock &clock = systemNow);
int64_t size(const std::filesystem::path &path);
std::optional<Stored> load(const std::filesystem::path &deletedDir, const std::string &trashId);

} // namespace MemberTrash

} // namespace cindervale
