/*
 * Keeps the member list in memory under m_lock and mirrors it in "members.json". load reads the
 * file strictly. A file that does not parse is set aside as "members.json.broken-<seconds>" and
 * stops start-up, rather than being replaced by an empty list. Each change (create, issueToken,
 * rename, remove, reinstate, adoptLegacy) copies the list first and saves through
 * saveOrRevertLocked, so memory matches the file even after a failed save. touch is the only
 * change that may stay unsaved for a while, until flush or the destructor writes it out.
 */
#include "store/Roster.h"

#include "platform/Crypto.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"
#include "store/Logger.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"
#include "wire/Base64Url.h"
#include "wire/PairSession.h"
#include "wire/StrictJson.h"
#include "wire/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace cindervale
{

namespace stdfs = std::filesystem;
using nlohmann::json;

namespace
{

const char *const kDefaultName = "我";
const char *const kBrokenInfix = ".broken-";

// Ids, names and paths: whole texts, canonically equivalent forms being equal.
bool sameText(const std::string &a, const std::string &b)
{
    // The plain comparison is a quick path; canonicallyEqual covers differently composed forms of
    // the same text.
    return a == b || canonicallyEqual(a, b);
}

// Spaces and tabs only; line breaks stay.
std::string trimName(const std::string &name)
{
    return std::string(utf8::trimBlanks(name));
}

// Kept-aside roster files that still wait for a person: "members.json.broken-<seconds>".
std::optional<stdfs::path> waitingBrokenFile(const stdfs::path &path)
{
    // The newest copy is the greatest matching file name in string order.
    std::string prefix = path.filename().string() + kBrokenInfix;
    std::error_code ec;
    std::optional<stdfs::path> newest;
    for (stdfs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        // rfind with position 0 is a starts-with test.
        if (name.rfind(prefix, 0) == 0 && (!newest || name > newest->filename().string()))
            newest = it->path();
    }
    return newest;
}

std::string actNote(const stdfs::path &path)
{
    return "。需要人工处理:修好备份后改名回 " + path.string() + ";或把备份移出 " +
           path.parent_path().string() + ",以空名册启动";
}

// Every field of "members.json" in reading order, for writing and strict reading alike.
constexpr auto deviceFields = [](auto &d, auto &&visit) {
    // The same key order serves to_json and from_json, since StrictJson reads and writes through
    // these lists.
    visit("token", d.token);
    visit("model", d.model);
    visit("deviceName", d.deviceName);
    visit("pairedAt", d.pairedAt);
    visit("lastSeenAt", d.lastSeenAt);
    visit("history", d.history);
    visit("key", d.key);
};

constexpr auto memberFields = [](auto &m, auto &&visit) {
    visit("id", m.id);
    visit("name", m.name);
    visit("dbPath", m.dbPath);
    visit("createdAt", m.createdAt);
    visit("lastSyncAt", m.lastSyncAt);
    visit("devices", m.devices);
    visit("backfill", m.backfill);
};

} // namespace

void to_json(json &j, const PairedDevice &d)
{
    j = StrictJson::writeRecord(d, deviceFields);
}

void from_json(const json &j, PairedDevice &d)
{
    StrictJson::readRecord(j, d, deviceFields);
}

void to_json(json &j, const Member &m)
{
    j = StrictJson::writeRecord(m, memberFields);
}

void from_json(const json &j, Member &m)
{
    StrictJson::readRecord(j, m, memberFields);
}

std::string jsonWithEscapedSlashes(const json &j, int indent)
{
    std::string text;
    try {
        // nlohmann's dump throws, for example, on a string that is not valid UTF-8; that becomes a
        // ReceiverError.
        text = j.dump(indent);
    } catch (const json::exception &e) {
        throw ReceiverError(std::string("JSON 编码失败:") + e.what());
    }
    // "/" never appears in JSON structure, only inside strings, so every one can be escaped.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Example: "/a/b" is written as "\/a\/b", which JSON readers decode back to "/a/b".
    for (char c : text) {
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

Roster::Roster(stdfs::path path, std::shared_ptr<Logger> log, Clock clock)
    : m_path(std::move(path)), m_log(std::move(log)), m_clock(std::move(clock))
{}

Roster::~Roster()
{
    try {
        // Only a deferred touch can leave anything unsaved, and the destructor must not throw.
        flush();
    } catch (const ReceiverError &) {
        // only a sync time was waiting
    }
}

void Roster::flush()
{
    std::lock_guard lock(m_lock);
    // m_unsaved is set only by touch, when it skips or fails a save.
    if (!m_unsaved)
        return;
    saveLocked();
}

void Roster::load(bool readOnly)
{
    std::lock_guard lock(m_lock);
    std::error_code ec;
    // symlink_status is used, so a dangling link at the path counts as an existing roster that
    // cannot be read.
    if (stdfs::symlink_status(m_path, ec).type() == stdfs::file_type::not_found) {
        // A roster that was kept aside must not silently turn into an empty one on restart.
        if (auto broken = waitingBrokenFile(m_path))
            throw ReceiverError("名册 " + m_path.string() + " 不在,但有解析失败时备份的 " +
                                broken->string() + actNote(m_path));
        // With no file and no kept-aside copy, the roster starts empty.
        return;
    }

    std::string bytes;
    try {
        bytes = fs::readFile(m_path);
    } catch (const ReceiverError &e) {
        // Never treat an existing roster as empty: the next save would overwrite every member.
        throw ReceiverError("名册读不了,没有改动它:" + e.message());
    }

    std::vector<Member> decoded;
    std::optional<std::string> failure;
    try {
        json doc = StrictJson::parse(bytes);
        StrictJson::expectObject(doc);
        // "version" must be present and be an integer, but its value is not checked.
        StrictJson::required<std::int64_t>(doc, "version"); // any version is accepted
        decoded = StrictJson::required<std::vector<Member>>(doc, "members");
    } catch (const StrictJson::Error &e) {
        failure = e.message();
    } catch (const json::exception &e) {
        failure = e.what();
    }
    if (failure && readOnly) // nothing was kept aside, so there is no backup to name
        throw ReceiverError("名册解析失败(只读,没有改动它):" + *failure + "。需要人工处理:修好 " +
                            m_path.string());
    if (failure) {
        // Whole seconds give each kept-aside copy a name that differs from copies made in earlier
        // seconds.
        auto seconds = static_cast<long long>(std::trunc(m_clock()));
        stdfs::path backup = m_path;
        backup += kBrokenInfix + std::to_string(seconds);
        std::string line;
        // The rename keeps the bad file for a person to repair. load throws either way, and later
        // starts stop at the missing-file check until someone acts.
        if (std::rename(m_path.c_str(), backup.c_str()) == 0) {
            line = "名册解析失败(已备份到 " + backup.string() + "):" + *failure;
        } else {
            std::error_code why(errno, std::generic_category());
            line = "名册解析失败(备份到 " + backup.string() + " 也失败了:" + why.message() +
                   ",文件原样留着):" + *failure;
        }
        m_log->error(line);
        throw ReceiverError(line + actNote(m_path));
    }
    // m_members is replaced only after a full, successful decode.
    m_members = std::move(decoded);
    m_log->info("名册:" + std::to_string(m_members.size()) + " 个成员");
}

void Roster::saveLocked()
{
    std::string text;
    try {
        json doc = json::object();
        // The roster is always written as version 1.
        StrictJson::put(doc, "version", std::int64_t{1});
        StrictJson::put(doc, "members", m_members);
        text = jsonWithEscapedSlashes(doc, 2);
    } catch (const ReceiverError &e) {
        throw ReceiverError("编码名册失败:" + e.message());
    }
    fs::ensureDirectory(m_path.parent_path(), 0700);
    // It holds every phone's token and key: owner-only, whatever the umask.
    fs::writeFileAtomic(m_path, text, 0600);
    // Cleared only after the write succeeds, so a failed save keeps pending changes flagged.
    m_unsaved = false;
}

void Roster::saveOrRevertLocked(std::vector<Member> previous)
{
    try {
        // previous is the list from before the change, copied by the caller.
        saveLocked();
    } catch (...) {
        // The file still holds the previous list, so the running receiver must too.
        m_members = std::move(previous);
        throw;
    }
}

Member *Roster::findLocked(const std::string &id)
{
    // The returned pointer stays valid only until m_members is resized.
    for (auto &m : m_members)
        if (sameText(m.id, id))
            return &m;
    return nullptr;
}

std::string Roster::freeNameLocked(const std::string &name) const
{
    auto taken = [&](const std::string &candidate) {
        for (const auto &m : m_members)
            if (sameText(m.name, candidate))
                return true;
        return false;
    };
    if (!taken(name))
        return name;
    // Example: with "Ann" and "Ann 2" taken, "Ann" becomes "Ann 3".
    for (int n = 2;; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken(candidate))
            return candidate;
    }
}

Member Roster::create(const std::string &name, const std::string &dataRoot)
{
    std::lock_guard lock(m_lock);
    std::string trimmed = trimName(name);
    // A name made only of blanks falls back to the default name.
    if (trimmed.empty())
        trimmed = kDefaultName;
    Member m;
    m.name = freeNameLocked(trimmed);
    auto bytes = crypto::randomBytes(4);
    // Four random bytes give "p_" plus eight hex digits.
    m.id = "p_" + crypto::hex(bytes);
    // The database goes in the member's own folder, which MemberTrash::moveIn then moves as a
    // whole.
    m.dbPath = (stdfs::path(dataRoot) / ("members/" + m.id + "/health.db")).string();
    m.createdAt = m_clock();
    auto previous = m_members;
    m_members.push_back(m);
    saveOrRevertLocked(std::move(previous));
    m_log->info("新建成员:" + m.name + "(" + m.id + ")-> " + m.dbPath);
    return m;
}

std::string Roster::issueToken(const std::string &memberId, const std::optional<std::string> &model,
                               const std::optional<std::string> &deviceName,
                               const std::optional<std::string> &deviceKey)
{
    std::lock_guard lock(m_lock);
    // Copied before any change so that a failed save can put it back.
    auto previous = m_members;
    Member *m = findLocked(memberId);
    if (!m)
        throw ReceiverError("没有这个成员:" + memberId);

    // 24 random bytes encode to 32 base64url characters.
    std::string token = base64url::encode(crypto::randomBytes(24));

    std::optional<HistoryHint> hint;
    // A hint is given only when backfill has finished and a sync time exists; "through" is that
    // sync's day.
    if (m->backfill && m->backfill->done && m->lastSyncAt) {
        HistoryHint h;
        h.through = AppleFormat::dayParser().format(*m->lastSyncAt);
        h.earliest = m->backfill->earliest;
        hint = h;
    }

    // Pairing the same model and device name again replaces the older entry and its token. Two
    // absent values count as equal.
    std::erase_if(m->devices, [&](const PairedDevice &d) {
        return d.model == model && d.deviceName == deviceName;
    });

    PairedDevice d;
    d.token = token;
    d.model = model;
    d.deviceName = deviceName;
    d.pairedAt = m_clock();
    d.history = hint;
    // The key is stored base64url-encoded.
    if (deviceKey)
        d.key = base64url::encode(*deviceKey);
    m->devices.push_back(std::move(d));
    saveOrRevertLocked(std::move(previous));
    return token;
}

std::optional<Member> Roster::member(const std::string &id) const
{
    std::lock_guard lock(m_lock);
    for (const auto &m : m_members)
        if (sameText(m.id, id))
            return m;
    return std::nullopt;
}

std::optional<Member> Roster::memberNamed(const std::string &name) const
{
    std::lock_guard lock(m_lock);
    for (const auto &m : m_members)
        if (sameText(m.name, name))
            return m;
    return std::nullopt;
}

std::pair<const Member *, const PairedDevice *>
Roster::findTokenLocked(const std::string &token) const
{
    // Every member's devices are scanned, and the first matching device wins.
    for (const auto &m : m_members)
        for (const auto &d : m.devices)
            if (constantTimeEquals(d.token, token))
                return {&m, &d};
    return {nullptr, nullptr};
}

std::optional<Member> Roster::memberByToken(const std::string &token) const
{
    std::lock_guard lock(m_lock);
    // Returns copies, so callers never hold a pointer into the locked list.
    if (auto [m, d] = findTokenLocked(token); m)
        return *m;
    return std::nullopt;
}

std::optional<PairedDevice> Roster::device(const std::string &token) const
{
    std::lock_guard lock(m_lock);
    if (auto [m, d] = findTokenLocked(token); d)
        return *d;
    return std::nullopt;
}

std::vector<Member> Roster::members() const
{
    std::lock_guard lock(m_lock);
    return m_members;
}

void Roster::rename(const std::string &id, const std::string &newName)
{
    std::lock_guard lock(m_lock);
    Member *m = findLocked(id);
    if (!m)
        throw ReceiverError("没有这个成员:" + id);
    std::string trimmed = trimName(newName);
    if (trimmed.empty())
        throw ReceiverError("名字不能为空");
    auto previous = m_members;
    // The name is trimmed but, unlike in create, not made unique.
    m->name = trimmed;
    saveOrRevertLocked(std::move(previous));
}

void Roster::touch(const std::string &id, const std::optional<BackfillState> &backfill)
{
    std::lock_guard lock(m_lock);
    Member *m = findLocked(id);
    // An unknown id is ignored rather than failing the caller.
    if (!m)
        return;
    const double now = m_clock();
    // A changed backfill state is saved at once; a sync time on its own may wait.
    const bool moved = backfill && m->backfill != backfill;
    m->lastSyncAt = now;
    if (backfill)
        m->backfill = backfill;
    // The save is skipped when the last touch save was less than touchSaveInterval ago. A clock
    // that went backwards forces a save.
    if (!moved && m_touchSaved && now >= *m_touchSaved && now - *m_touchSaved < touchSaveInterval) {
        m_unsaved = true;
        return;
    }
    try {
        saveLocked();
        // Set only after a successful save, so a failed one is retried on the next touch.
        m_touchSaved = now;
    } catch (const ReceiverError &) {
        // A sync time is not worth failing an upload for; the next save catches up.
        m_unsaved = true;
    }
}

Member Roster::remove(const std::string &id)
{
    std::lock_guard lock(m_lock);
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [&](const Member &m) { return sameText(m.id, id); });
    if (it == m_members.end())
        throw ReceiverError("没有这个成员:" + id);
    auto previous = m_members;
    // Moved out before erase, which would otherwise destroy it.
    Member removed = std::move(*it);
    m_members.erase(it);
    saveOrRevertLocked(std::move(previous));
    return removed;
}

Member Roster::restore(Member member)
{
    // Dropping devices makes earlier tokens stop working after a restore; reinstate keeps them.
    member.devices.clear();
    return reinstate(std::move(member));
}

Member Roster::reinstate(Member member)
{
    std::lock_guard lock(m_lock);
    // An id already present is refused, while a clashing name gets a free variant instead.
    if (findLocked(member.id))
        throw ReceiverError("名册里已经有 " + member.id + " 了");
    member.name = freeNameLocked(member.name);
    auto previous = m_members;
    m_members.push_back(member);
    saveOrRevertLocked(std::move(previous));
    return member;
}

void Roster::adoptLegacy(const stdfs::path &folder)
{
    std::error_code ec;
    std::vector<std::string> names;
    // Folder names are sorted so that members are adopted in a stable order.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec)
        throw ReceiverError("认领失败,目录读不到:" + folder.string());
    std::sort(names.begin(), names.end());

    for (const auto &name : names) {
        // Hidden entries and folders without a regular "health.db" are skipped.
        if (name.rfind('.', 0) == 0)
            continue;
        stdfs::path db = folder / name / "health.db";
        if (!stdfs::is_regular_file(db, ec))
            continue;
        std::string dbPath = db.string();
        std::string id = legacyID(name);

        // The lock is taken per folder, and each adoption is saved on its own.
        std::lock_guard lock(m_lock);
        auto previous = m_members;
        // legacyID gives the same id for the same folder name, so a second run only updates a
        // moved database path or changes nothing.
        if (Member *m = findLocked(id)) {
            if (sameText(m->dbPath, dbPath))
                continue;
            m->dbPath = dbPath;
            saveOrRevertLocked(std::move(previous));
            m_log->info("认领:更新 " + name + " 的库路径 -> " + dbPath);
            continue;
        }
        Member m;
        m.id = id;
        m.name = name;
        m.dbPath = dbPath;
        m.createdAt = m_clock();
        m_members.push_back(m);
        saveOrRevertLocked(std::move(previous));
        m_log->info("认领老库:" + name + "(" + id + ")-> " + dbPath);
    }
}

std::string Roster::legacyID(const std::string &name)
{
    // "p_" plus the hex of the first four bytes of crypto::sha1's result gives eight hex digits,
    // the same shape as the ids create makes.
    const std::string digest = crypto::sha1(name);
    return "p_" + crypto::hex(std::string_view(digest).substr(0, 4));
}

} // namespace cindervale
