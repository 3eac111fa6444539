/*
 * Keeps deleted members as folders under "deleted" in the data root. Each folder holds
 * "trash.json" (the entry plus the member without its devices) and a "data" folder with the
 * member's database. moveIn writes the description first, then moves the data, and undoes the
 * moves if one fails. list and entryFor read every folder back through load, restore moves the
 * data back and removes the folder, and purge and purgeExpired remove folders for good. All state
 * lives in the folders, so these functions share nothing in memory.
 */
#include "store/MemberTrash.h"

#include "platform/Fs.h"
#include "platform/FsMove.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"
#include "wire/StrictJson.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace cindervale::MemberTrash
{

namespace stdfs = std::filesystem;
using nlohmann::json;

namespace
{

const char *const kStoredFile = "trash.json";
const char *const kDataFolder = "data";

bool present(const stdfs::path &p)
{
    std::error_code ec;
    // Unlike exists(), symlink_status does not follow links, so a dangling link still counts as
    // present and is never overwritten.
    return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found;
}

bool validTrashId(const std::string &id)
{
    // Keeps the id a single, non-hidden name inside the "deleted" folder, ruling out ".", ".." and
    // paths.
    return !id.empty() && id.find('/') == std::string::npos && id[0] != '.';
}

// "~" expanded, "." and empty components dropped, ".." resolved; no trailing separator.
std::string normalised(const std::string &path)
{
    std::string p = path;
    // Only "~" alone or "~/..." expands; "~name" is kept as it is. For example, "~/a/./b/" with
    // HOME set to "/h" gives "/h/a/b".
    if (!p.empty() && p[0] == '~') {
        if (const char *home = std::getenv("HOME"); home && (p.size() == 1 || p[1] == '/'))
            p = home + p.substr(1);
    }
    std::string out = stdfs::path(p).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string folderOf(const std::string &dbPath)
{
    return stdfs::path(dbPath).parent_path().string();
}

[[noreturn]] void alreadyTrashed(const stdfs::path &folder)
{
    throw ReceiverError("最近删除里已经有 " + folder.filename().string() + " 了,没有覆盖");
}

void makeFreshFolder(const stdfs::path &folder)
{
    fs::ensureDirectory(folder.parent_path());
    // mkdir is used rather than create_directories so that an existing folder is detected.
    // Deleting the same member twice within one second gives the same trash id, and the second
    // attempt throws instead of mixing into the first.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            alreadyTrashed(folder);
        throw ReceiverError("创建目录 " + folder.string() + " 失败:" + std::strerror(errno));
    }
}

std::vector<std::string> listNames(const stdfs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder simply yields fewer names, or none.
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// Field order of "trash.json", used for writing and strict reading alike.
constexpr auto storedFields = [](auto &s, auto &&visit) {
    visit("entry", s.entry);
    visit("member", s.member);
};

void writeStored(const stdfs::path &trashFolder, const Stored &stored)
{
    // An indent of -1 writes the whole record on one line, and mode 0600 keeps it owner-only.
    std::string text = jsonWithEscapedSlashes(StrictJson::writeValue(stored), -1);
    fs::writeFileAtomic(trashFolder / kStoredFile, text, 0600);
}

} // namespace

void to_json(json &j, const Stored &s)
{
    j = StrictJson::writeRecord(s, storedFields);
}

void from_json(const json &j, Stored &s)
{
    StrictJson::readRecord(j, s, storedFields);
}

int64_t size(const stdfs::path &path)
{
    std::error_code ec;
    auto status = stdfs::symlink_status(path, ec);
    // A missing path or a status error counts as zero bytes.
    if (ec || status.type() == stdfs::file_type::not_found)
        return 0;
    if (status.type() == stdfs::file_type::regular) {
        auto n = stdfs::file_size(path, ec);
        return ec ? 0 : static_cast<int64_t>(n);
    }
    if (status.type() != stdfs::file_type::directory)
        return 0;
    int64_t total = 0;
    stdfs::recursive_directory_iterator it(path, stdfs::directory_options::skip_permission_denied,
                                           ec);
    // Only regular files are summed. Links are neither followed nor counted, and files whose size
    // cannot be read are skipped.
    for (stdfs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->symlink_status(fileEc).type() != stdfs::file_type::regular || fileEc)
            continue;
        auto n = it->file_size(fileEc);
        if (!fileEc)
            total += static_cast<int64_t>(n);
    }
    return total;
}

TrashEntry moveIn(const Member &member, int64_t records, const stdfs::path &dataRoot, Logger &log,
                  const Clock &clock)
{
    double now = clock();
    // The id joins the member id and whole seconds. For example, "p_ab12cd34" deleted at 12345.6
    // gives "p_ab12cd34-12345".
    std::string trashId = member.id + "-" + std::to_string(static_cast<long long>(std::trunc(now)));
    stdfs::path trashFolder = dataRoot / "deleted" / trashId;
    stdfs::path data = trashFolder / kDataFolder;

    stdfs::path ownFolder = dataRoot / ("members/" + member.id);
    // True when the database sits directly in "members/<id>" under the data root, the layout
    // Roster::create produces. Then the whole folder moves; otherwise only the database and its
    // "-wal" and "-shm" files move.
    bool wholeDir = normalised(ownFolder.string()) == normalised(folderOf(member.dbPath));

    // What will move, measured where it lies now so that "trash.json" can be written first:
    // data in the trash never sits there without its description.
    std::vector<std::pair<stdfs::path, stdfs::path>> moves;
    if (wholeDir) {
        // A missing folder means nothing moves, but the entry is still recorded.
        if (stdfs::is_directory(ownFolder))
            moves.emplace_back(ownFolder, data);
    } else {
        for (const char *suffix : {"", "-wal", "-shm"}) {
            stdfs::path file = member.dbPath + suffix;
            if (present(file))
                moves.emplace_back(file, data / file.filename());
        }
    }
    int64_t bytes = 0;
    for (const auto &[from, to] : moves)
        bytes += size(from);

    Stored stored;
    stored.member = member;
    stored.member.devices.clear(); // tokens and device keys never go to the trash
    TrashEntry &e = stored.entry;
    e.trash_id = trashId;
    e.id = member.id;
    e.name = member.name;
    e.deleted_at = now;
    e.purge_at = now + TrashEntry::retentionSeconds;
    e.records = records;
    e.bytes = bytes;
    e.db_path = member.dbPath;
    e.whole_dir = wholeDir;

    // Throws when this trash id is already taken, before anything is written.
    makeFreshFolder(trashFolder);
    try {
        writeStored(trashFolder, stored);
        // A whole-folder move creates "data" itself, so the folder is made here only for single
        // files.
        if (!wholeDir)
            fs::ensureDirectory(data);
    } catch (...) {
        // Nothing has moved yet, so dropping the half-made entry loses no data.
        std::error_code ignored;
        stdfs::remove_all(trashFolder, ignored);
        throw;
    }

    std::vector<std::pair<stdfs::path, stdfs::path>> done;
    try {
        for (const auto &[from, to] : moves) {
            fs::movePath(from, to);
            done.emplace_back(from, to);
        }
    } catch (const ReceiverError &) {
        // Put back what already moved; only when all of it is back may the entry go.
        bool allBack = true;
        // Moves are undone newest first. If any item stays in the trash, the folder and its
        // "trash.json" are kept so that data is still described.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            try {
                fs::movePath(it->second, it->first);
            } catch (const ReceiverError &undo) {
                allBack = false;
                log.error("删除成员 " + member.id + " 时放回 " + it->first.string() +
                          " 失败:" + undo.message());
            }
        }
        if (allBack) {
            std::error_code ignored;
            stdfs::remove_all(trashFolder, ignored);
        }
        throw;
    }

    log.info("已删除成员 " + member.name + "(" + member.id + "),数据移到 " + trashFolder.string() +
             ",保留 30 天");
    return e;
}

std::optional<Stored> load(const stdfs::path &deletedDir, const std::string &trashId)
{
    if (!validTrashId(trashId))
        return std::nullopt;
    try {
        Stored stored;
        from_json(StrictJson::parse(fs::readFile(deletedDir / trashId / kStoredFile)), stored);
        return stored;
    } catch (const ReceiverError &) {
        return std::nullopt; // absent, unreadable or undecodable: not an entry
    }
}

std::vector<TrashEntry> list(const stdfs::path &dataRoot)
{
    stdfs::path deleted = dataRoot / "deleted";
    std::vector<TrashEntry> entries;
    for (const auto &name : listNames(deleted)) {
        if (auto stored = load(deleted, name))
            entries.push_back(std::move(stored->entry));
    }
    // Newest first; stable_sort keeps directory order among equal deletion times.
    std::stable_sort(entries.begin(), entries.end(), [](const TrashEntry &a, const TrashEntry &b) {
        return a.deleted_at > b.deleted_at;
    });
    return entries;
}

std::optional<TrashEntry> entryFor(const stdfs::path &dbPath, const stdfs::path &dataRoot)
{
    auto resolved = [](const std::string &path) {
        std::error_code ec;
        // weakly_canonical resolves links in the existing part of the path. On error, the lexical
        // absolute form is compared instead.
        const stdfs::path absolute = stdfs::absolute(normalised(path), ec);
        const stdfs::path real = stdfs::weakly_canonical(absolute, ec);
        return ec ? absolute.lexically_normal() : real;
    };
    const stdfs::path wanted = resolved(dbPath.string());
    // list is sorted newest first, so the first match is the newest entry.
    for (TrashEntry &entry : list(dataRoot))
        if (resolved(entry.db_path) == wanted)
            return std::move(entry);
    return std::nullopt;
}

std::pair<Member, TrashEntry> restore(const std::string &trashId, const stdfs::path &dataRoot,
                                      Logger &log)
{
    stdfs::path deleted = dataRoot / "deleted";
    auto stored = load(deleted, trashId);
    if (!stored)
        throw ReceiverError("最近删除里没有这一项:" + trashId);
    const TrashEntry &e = stored->entry;
    stdfs::path trashFolder = deleted / trashId;
    stdfs::path data = trashFolder / kDataFolder;

    // The original database path must be free; nothing there is overwritten.
    if (present(e.db_path))
        throw ReceiverError("原位置已经有一个库了,没有覆盖:" + e.db_path);

    // A member that never received data left nothing to put back; the store makes a fresh
    // database at db_path when it first opens it.
    if (present(data)) {
        stdfs::path dbFolder = folderOf(e.db_path);
        // A whole-folder entry needs its original folder to be absent, and "data" is moved into
        // its place. Otherwise each file goes back into the folder, which may already exist.
        if (e.whole_dir) {
            if (present(dbFolder))
                throw ReceiverError("原目录已经存在,没有覆盖:" + dbFolder.string());
            fs::ensureDirectory(dbFolder.parent_path());
            fs::movePath(data, dbFolder);
        } else {
            fs::ensureDirectory(dbFolder);
            for (const auto &name : listNames(data))
                fs::movePath(data / name, dbFolder / name);
        }
    }

    std::error_code ignored;
    // Reached only when every move succeeded; a failing move throws with the trash folder still in
    // place.
    stdfs::remove_all(trashFolder, ignored);
    log.info("已恢复成员 " + stored->member.name + "(" + stored->member.id + "),库放回 " +
             e.db_path);
    return {stored->member, e};
}

void purge(const std::string &trashId, const stdfs::path &dataRoot, Logger &log)
{
    stdfs::path deleted = dataRoot / "deleted";
    // Loading first means only folders with a readable "trash.json" can be purged.
    auto stored = load(deleted, trashId);
    if (!stored)
        throw ReceiverError("最近删除里没有这一项:" + trashId);
    std::error_code ec;
    stdfs::remove_all(deleted / trashId, ec);
    if (ec)
        throw ReceiverError("删除 " + (deleted / trashId).string() + " 失败:" + ec.message());
    log.info("已彻底删除成员 " + stored->entry.name + "(" + stored->entry.id + ")的数据");
}

int purgeExpired(const stdfs::path &dataRoot, Logger &log, const Clock &clock)
{
    double now = clock();
    int purged = 0;
    for (const auto &e : list(dataRoot)) {
        // An entry is due once purge_at is at or before now.
        if (e.purge_at > now)
            continue;
        try {
            purge(e.trash_id, dataRoot, log);
            ++purged;
        } catch (const ReceiverError &err) {
            // A failing entry is logged and the rest are still tried. The returned count includes
            // only successful purges.
            log.error("到期清理失败 " + e.trash_id + ":" + err.message());
        }
    }
    return purged;
}

} // namespace cindervale::MemberTrash
