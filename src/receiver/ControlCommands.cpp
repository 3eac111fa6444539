/*
 * Answers control requests: the command name picks a member function from a fixed table, and that
 * function returns the JSON of the response. A thrown error becomes a failed response carrying its
 * message. All handlers reach state through ReceiverService: the roster, member stores opened
 * under the database lock, the importer, the trash and the pairing session. Changes to members are
 * announced as "member.changed" events. Deleting and restoring bracket a member's imports with
 * holdOff and letIn, so no import runs while its data moves.
 */
#include "receiver/ControlCommands.h"

#include "receiver/ReceiverService.h"
#include "store/Logger.h"
#include "store/MemberTrash.h"
#include "store/Roster.h"
#include "summary/SummaryEngine.h"
#include "summary/SummaryText.h"
#include "wire/AppLanguage.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace cindervale
{

using nlohmann::json;
using Command = ControlProtocol::Command;

namespace
{

std::string intentText(PairSession::Intent intent)
{
    return intent == PairSession::Intent::member ? "member" : "first";
}

} // namespace

// Pairs each protocol command with its handler; control looks entries up by a linear search.
const std::array<ControlCommands::Entry, ControlProtocol::commands.size()> ControlCommands::table{{
    {Command::ping, &ControlCommands::ping},
    {Command::status, &ControlCommands::status},
    {Command::sessionShow, &ControlCommands::sessionShow},
    {Command::sessionNew, &ControlCommands::sessionNew},
    {Command::memberRename, &ControlCommands::memberRename},
    {Command::memberDelete, &ControlCommands::memberDelete},
    {Command::memberTrash, &ControlCommands::memberTrash},
    {Command::memberRestore, &ControlCommands::memberRestore},
    {Command::memberPurge, &ControlCommands::memberPurge},
    {Command::memberCoverage, &ControlCommands::memberCoverage},
    {Command::memberSummary, &ControlCommands::memberSummary},
    {Command::memberOverview, &ControlCommands::memberOverview},
    {Command::memberSeries, &ControlCommands::memberSeries},
    {Command::memberCards, &ControlCommands::memberCards},
    {Command::memberWorkouts, &ControlCommands::memberWorkouts},
    {Command::memberWorkoutHeartRate, &ControlCommands::memberWorkoutHeartRate},
    {Command::importInspect, &ControlCommands::importInspect},
    {Command::importStart, &ControlCommands::importStart},
    {Command::importCancel, &ControlCommands::importCancel},
    {Command::events, &ControlCommands::events},
}};

ControlCommands::ControlCommands(ReceiverService &service) : m_service(service) {}

ControlResponse ControlCommands::control(const ControlRequest &request)
{
    // A name the protocol does not know, or a command with no entry here, gets a failed response
    // with an empty result and the id echoed back.
    auto command = ControlProtocol::commandFromName(request.cmd);
    const Entry *entry = nullptr;
    for (const auto &candidate : table)
        if (command && candidate.command == *command)
            entry = &candidate;
    if (!entry)
        return {request.id, false, json::object(), "不认识的命令:" + request.cmd};
    try {
        return {request.id, true, (this->*entry->run)(request), std::nullopt};
    } catch (const std::exception &e) {
        // Any std::exception from a handler, ReceiverError included, becomes a failed response
        // carrying its message; nothing beyond std::exception is caught here.
        return {request.id, false, json::object(), e.what()};
    }
}

void ControlCommands::requireFinite(const json &value)
{
    // JSON has no way to write NaN or infinity, so such a number anywhere in the value, at any
    // depth of arrays and objects, throws.
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw ReceiverError("JSON 编码失败:数值不是有限数");
    if (value.is_structured())
        for (const auto &element : value)
            requireFinite(element);
}

json ControlCommands::memberJSON(const Member &member)
{
    std::error_code ec;
    // A database file that cannot be measured, one not yet created for example, is reported as 0
    // bytes.
    const auto size = std::filesystem::file_size(member.dbPath, ec);
    json object{
        {"id", member.id},
        {"name", member.name},
        {"db_path", member.dbPath},
        {"db_bytes", ec ? 0 : static_cast<std::int64_t>(size)},
        {"created_at", member.createdAt},
        {"devices", static_cast<std::int64_t>(member.devices.size())},
    };
    if (member.lastSyncAt)
        object["last_sync_at"] = *member.lastSyncAt;
    return object;
}

json ControlCommands::sessionJSON()
{
    // One snapshot feeds every field, so the fields all come from the same session.
    const PairSession::Snapshot session = m_service.session().snapshot();
    json object{
        {"sid", session.sid},
        {"key", session.key},
        {"code", session.code},
        {"intent", intentText(session.intent)},
        {"url", m_service.inviteURL(session)},
        {"host", m_service.m_env.lanIP()},
        {"port", m_service.port()},
        {"mac_name", m_service.displayName()},
    };
    // A target deleted since the session was made is left out.
    if (session.target)
        if (auto target = m_service.roster().member(*session.target)) {
            object["target"] = target->id;
            object["target_name"] = target->name;
        }
    return object;
}

Member ControlCommands::member(const ControlRequest &request)
{
    const std::string id = request.string("id");
    // A copy is returned; an id missing from the roster throws with the id in the message.
    auto found = m_service.roster().member(id);
    if (!found)
        throw ReceiverError("没有这个成员:" + id);
    return *found;
}

void ControlCommands::raise(const ControlEvent &event)
{
    m_service.emit(event);
}

json ControlCommands::ping(const ControlRequest &)
{
    return {{"pong", true}, {"v", 1}};
}

json ControlCommands::status(const ControlRequest &)
{
    json members = json::array();
    for (const auto &m : m_service.roster().members())
        members.push_back(memberJSON(m));
    const std::string &root = m_service.dataRoot();
    return {
        {"v", 1},
        {"port", m_service.port()},
        {"host", m_service.m_env.lanIP()},
        {"mac_name", m_service.displayName()},
        {"service", m_service.serviceName()},
        {"data_root", root},
        {"data_root_ok", ::access(root.c_str(), W_OK) == 0},
        {"members", std::move(members)},
        {"busy", m_service.isBusy()},
    };
}

json ControlCommands::sessionShow(const ControlRequest &)
{
    return sessionJSON();
}

json ControlCommands::sessionNew(const ControlRequest &request)
{
    // Giving a member id rotates to a session aimed at that member; otherwise intent chooses
    // "first" (the default) or "member", and any other value throws.
    if (auto memberID = request.optionalString("member_id")) {
        if (!m_service.roster().member(*memberID))
            throw ReceiverError("没有这个成员:" + *memberID);
        m_service.session().rotate(*memberID);
        m_service.announceRotation();
    } else {
        const std::string intent = request.optionalString("intent").value_or("first");
        if (intent == "first")
            m_service.rotateSession(PairSession::Intent::first);
        else if (intent == "member")
            m_service.rotateSession(PairSession::Intent::member);
        else
            throw ReceiverError("intent 只能是 first 或 member:" + intent);
    }
    return sessionJSON();
}

json ControlCommands::memberRename(const ControlRequest &request)
{
    const std::string id = request.string("id");
    const std::string name = request.string("name");
    m_service.roster().rename(id, name);
    // The event goes out before the read-back, so a member gone by then still announced the rename
    // and then fails here.
    raise({"member.changed", {{"person_id", id}, {"what", "renamed"}, {"name", name}}});
    auto renamed = m_service.roster().member(id);
    if (!renamed)
        throw ReceiverError("改完找不到人了");
    return memberJSON(*renamed);
}

std::optional<std::string> ControlCommands::runsRefusingDelete(const Member &member)
{
    std::error_code ec;
    // With no database file there is no import to wait for.
    if (!std::filesystem::exists(member.dbPath, ec))
        return std::nullopt;
    std::lock_guard lock(m_service.dbLock());
    std::optional<HealthStore::ForeignImport> other;
    bool takingBack = false;
    try {
        HealthStore *store = m_service.openExistingStore(member);
        if (!store)
            return std::nullopt;
        other = store->foreignImport();
        // A take-back left in the database is asked about only when no other process holds a
        // foreign import.
        takingBack = !other && store->takeBackLeft();
    } catch (const std::exception &) {
        return std::nullopt; // a database that does not open goes into the trash as it is
    }
    const std::string name = "「" + member.name + "」";
    if (other) {
        const std::string pid = std::to_string(other->pid);
        return other->undoing
                   ? "另一个进程(pid " + pid + ")正在撤回给" + name + "导入的文件,撤回完再删"
                   : "另一个进程(pid " + pid + ")正在给" + name + "导入文件,导入完成或取消后再删";
    }
    if (takingBack)
        return "正在撤回给" + name + "导入的文件,撤回完再删";
    return std::nullopt;
}

json ControlCommands::memberDelete(const ControlRequest &request)
{
    const Member target = member(request);
    const std::string &id = target.id;
    const std::string importRefusal = "正在给「" + target.name + "」导入文件,导入完成或取消后再删";

    // From here on no import of the member starts, until a failure here or its restoration;
    // one claimed before is refused here. Else an import could open its run in the data on its
    // way to the trash, where nothing would ever end it.
    ZipImportRunner &runner = m_service.importer();
    // The hold comes before every check below, so no import can start between the checks and the
    // move into the trash.
    if (!runner.holdOff(id))
        throw ReceiverError(importRefusal);
    struct LetIn
    {
        ZipImportRunner &runner;
        const std::string &id;
        bool deleted = false;
        // Releases the hold on any exit before a completed delete. After a delete the hold stays
        // until memberRestore lets the member in again.
        ~LetIn()
        {
            if (!deleted)
                runner.letIn(id);
        }
    } letIn{runner, id};

    ImportHooks importHooks;
    {
        std::lock_guard lock(m_service.m_setupLock);
        // The hooks are copied under the setup lock, so they are called without holding it.
        importHooks = m_service.m_import;
    }
    // Also while the import is only starting and has no job yet.
    const bool importing = importHooks.importing && importHooks.importing(id);
    const auto job = importHooks.job ? importHooks.job(id) : std::nullopt;
    if (importing || (job && !job->finished()))
        throw ReceiverError(importRefusal);
    // An import-zip into the member's database: its rows would go on into the trash.
    if (const auto refusal = runsRefusingDelete(target))
        throw ReceiverError(*refusal);
    if (m_service.currentTransfer(id))
        throw ReceiverError("「" + target.name + "」的 iPhone 正在同步,同步结束后再删");

    std::int64_t records = 0;
    try {
        records = m_service.overview(target).totalRecords();
    } catch (const std::exception &) {
        // the count only labels the trash entry
    }

    // The store is closed and the transfer forgotten only after removal from the roster, so the
    // move below finds no open store for the member.
    const Member removed = m_service.roster().remove(id);
    m_service.closeStore(id);
    m_service.forgetTransfer(id);
    TrashEntry entry;
    try {
        std::lock_guard lock(m_service.dbLock());
        entry = MemberTrash::moveIn(removed, records, m_service.dataRoot(), m_service.log());
    } catch (...) {
        // The data stayed where it was (the trash puts back what it moved), so the member goes
        // back into the roster rather than leaving its data reachable from neither.
        try {
            m_service.roster().reinstate(removed);
        } catch (const std::exception &e) {
            m_service.log().error("删除失败后放回名册也失败(" + id + "):" + e.what());
        }
        throw;
    }
    letIn.deleted = true;
    MemberTrash::purgeExpired(m_service.dataRoot(), m_service.log());
    raise({"member.changed", {{"person_id", id}, {"what", "deleted"}}});
    return jsonObject(entry);
}

json ControlCommands::memberTrash(const ControlRequest &)
{
    // Expired entries are purged first, so the list never shows them.
    MemberTrash::purgeExpired(m_service.dataRoot(), m_service.log());
    json entries = json::array();
    for (const auto &entry : MemberTrash::list(m_service.dataRoot()))
        entries.push_back(jsonObject(entry));
    return {{"entries", std::move(entries)}};
}

json ControlCommands::memberRestore(const ControlRequest &request)
{
    const std::string trashID = request.string("trash_id");
    // With anyone in the roster the restore is refused before the trash is touched.
    if (!m_service.roster().members().empty())
        throw ReceiverError("这个版本一台电脑只支持一位成员,先删除当前成员才能恢复");

    std::pair<Member, TrashEntry> restored;
    {
        std::lock_guard lock(m_service.dbLock());
        restored = MemberTrash::restore(trashID, m_service.dataRoot(), m_service.log());
    }
    Member added;
    try {
        added = m_service.roster().restore(restored.first);
    } catch (...) {
        // Back into the trash (as a fresh entry), so that the data stays findable there.
        try {
            std::lock_guard lock(m_service.dbLock());
            // The original record count goes with it, so the new entry keeps its label.
            MemberTrash::moveIn(restored.first, restored.second.records, m_service.dataRoot(),
                                m_service.log());
        } catch (const std::exception &e) {
            m_service.log().error("恢复失败后放回最近删除也失败(" + restored.first.id +
                                  "):" + e.what());
        }
        throw;
    }
    // This lifts the hold that the member's deletion left in place.
    m_service.importer().letIn(added.id);
    raise({"member.changed", {{"person_id", added.id}, {"what", "restored"}}});
    return memberJSON(added);
}

json ControlCommands::memberPurge(const ControlRequest &request)
{
    const std::string trashID = request.string("trash_id");
    MemberTrash::purge(trashID, m_service.dataRoot(), m_service.log());
    // The event names the trash entry rather than a person.
    raise({"member.changed", {{"what", "purged"}, {"trash_id", trashID}}});
    return {{"purged", trashID}};
}

json ControlCommands::memberCoverage(const ControlRequest &request)
{
    const Member target = member(request);
    SummaryCoverage coverage;
    {
        std::lock_guard lock(m_service.dbLock());
        HealthStore &store = m_service.openStore(target);
        store.ensureStats();
        // The lock covers only reading the store; the JSON is built after it is released.
        coverage = store.coverage();
    }
    // The names are moved into the answer, which may be large: 400 names of 64 KiB are 26 MB.
    json sources = json::array();
    for (std::string &name : coverage.devices)
        sources.push_back(std::move(name));
    return {{"person_id", target.id},         {"records", coverage.records},
            {"first_day", coverage.firstDay}, {"last_day", coverage.lastDay},
            {"types", coverage.typeCount},    {"sources", std::move(sources)}};
}

json ControlCommands::memberSummary(const ControlRequest &request)
{
    const Member target = member(request);
    std::optional<SummaryLang> lang;
    if (auto asked = request.optionalString("lang"))
        lang = parseSummaryLang(*asked);
    // An absent or unparsable "lang" falls back to the environment's preferred languages: Chinese
    // gives zh, anything else en.
    if (!lang)
        lang = AppLanguage::isChinese(AppLanguage::preferredLanguagesFromEnvironment())
                   ? SummaryLang::zh
                   : SummaryLang::en;
    // The clock is read once, so the summary and its text use the same moment.
    const double now = m_service.m_env.clock();
    HealthSummary summary;
    {
        std::lock_guard lock(m_service.dbLock());
        HealthStore &store = m_service.openStore(target);
        store.ensureStats();
        summary = SummaryEngine(store, now, *lang)
                      .build(target.id, target.name, target.lastSyncAt, target.backfill);
    }
    return {{"summary", jsonObject(summary)},
            {"text", SummaryText::render(summary, *lang, true, true, now)},
            {"lang", std::string(rawValue(*lang))}};
}

json ControlCommands::memberOverview(const ControlRequest &request)
{
    return jsonObject(m_service.overview(member(request)));
}

json ControlCommands::memberSeries(const ControlRequest &request)
{
    const Member target = member(request);
    const std::string key = request.string("key");
    std::optional<std::string> from = request.optionalString("from");
    // An empty "from" counts as no "from".
    if (from && from->empty())
        from.reset();
    return m_service.series(target, key, from);
}

json ControlCommands::memberCards(const ControlRequest &request)
{
    return m_service.cards(member(request));
}

json ControlCommands::memberWorkouts(const ControlRequest &request)
{
    const Member target = member(request);
    std::lock_guard lock(m_service.dbLock());
    HealthStore &store = m_service.openStore(target);
    return jsonObject(MemberWorkouts{target.id, store.workoutDetails(std::nullopt, std::nullopt)});
}

json ControlCommands::memberWorkoutHeartRate(const ControlRequest &request)
{
    const Member target = member(request);
    const std::string workoutID = request.string("workout_id");
    if (request.args.contains("source") && !request.args["source"].is_string())
        throw ReceiverError("source 必须是原始来源字符串");
    // Defaults: 1000 rows from offset 0.
    const std::int64_t limit = request.nonNegativeInteger("limit", 1000);
    const std::int64_t offset = request.nonNegativeInteger("offset", 0);
    m_service.prepareForReading(target, false);
    // This handler reads under readLock through openReader, after prepareForReading, rather than
    // under dbLock.
    std::lock_guard lock(m_service.readLock());
    HealthStore &store = m_service.openReader(target);
    WorkoutHeartRate page =
        store.workoutHeartRate(workoutID, request.optionalString("source"), limit, offset);
    page.person_id = target.id;
    return jsonObject(page);
}

json ControlCommands::importInspect(const ControlRequest &request)
{
    const Member target = member(request);
    const std::string path = request.string("path");
    return jsonObject(m_service.importer().inspect(target, path));
}

json ControlCommands::importStart(const ControlRequest &request)
{
    const Member target = member(request);
    // Anything but a JSON boolean (the text "false" included) means with routes.
    const auto routes = request.args.find("routes");
    // Example: "routes": false gives false, while "routes": "false", a missing key or null give
    // true.
    const bool withRoutes =
        routes != request.args.end() && routes->is_boolean() ? routes->get<bool>() : true;
    const std::string path = request.string("path");
    m_service.importer().start(target, path, withRoutes);
    return {{"started", true}};
}

// Says whether an import was there to stop: no running import is no success.
json ControlCommands::importCancel(const ControlRequest &request)
{
    const std::string id = request.string("id");
    return {{"cancelled", m_service.importer().cancel(id)}};
}

json ControlCommands::events(const ControlRequest &)
{
    // This handler only acknowledges; it records nothing itself.
    return {{"subscribed", true}};
}

} // namespace cindervale
