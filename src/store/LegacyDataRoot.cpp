/*
 * Moves the data of an earlier install into the default data root the first time the receiver
 * starts there. olderRoots lists the candidate roots in the order migrate tries them. migrate
 * takes the first candidate that holds "members.json", folds anything already in the target into
 * it with mergeInto, and moves the whole older root into the target's place. It then calls
 * rewriteRoster so the database paths stored in the roster follow the move. Failures come back as
 * a single log line rather than an exception, and the target root stays in use either way.
 */
#include "store/LegacyDataRoot.h"

#include "control/ControlProtocol.h"
#include "platform/Fs.h"
#include "platform/FsMove.h"
#include "platform/ReceiverError.h"

#include <cctype>
#include <system_error>

namespace cindervale::LegacyDataRoot
{

namespace stdfs = std::filesystem;

namespace
{

// exists is called with an error code, so a path whose status cannot be read counts as absent
// instead of throwing.
bool present(const stdfs::path &p)
{
    std::error_code ec;
    return stdfs::exists(p, ec);
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    // An empty pattern would match at every position without advancing, so the loop below would
    // never end.
    if (from.empty())
        return text;
    std::string out;
    size_t pos = 0;
    // Copies the text before each match, then the replacement. For example, "a/b/c" with "/"
    // replaced by "\/" gives "a\/b\/c".
    for (;;) {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos);
    return out;
}

// The roster is written with every "/" escaped, so a path appears inside it in this form.
std::string escapedSlashes(const std::string &path)
{
    return replaceAll(path, "/", "\\/");
}

void removeAll(const stdfs::path &p)
{
    std::error_code ec;
    stdfs::remove_all(p, ec);
    if (ec)
        throw ReceiverError("删除 " + p.string() + " 失败:" + ec.message());
}

std::string lowercase(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7f.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::vector<OlderRoot> olderRoots(const std::string &defaultRoot, const std::string &homeFolder)
{
    const stdfs::path parent = stdfs::path(defaultRoot).parent_path();
    std::vector<OlderRoot> roots;
    // Each sibling folder of the default root comes with a stale program name, made from the
    // lowercased folder name plus "-mcp".
    for (std::string name : {"Tallowby", "Wrenmoss"})
        roots.push_back({parent / name, lowercase(name) + "-mcp"});
    const stdfs::path before = ControlProtocol::libraryDataRoot(homeFolder);
    // Left out when it is the default root itself, which would otherwise be tried as its own
    // source.
    if (before != stdfs::path(defaultRoot))
        roots.push_back({before, std::nullopt});
    return roots;
}

void mergeInto(const stdfs::path &destination, const stdfs::path &source)
{
    std::error_code ec;
    std::vector<stdfs::path> items;
    // Names are collected before anything moves, so moving items out of source cannot disturb the
    // iteration.
    for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path().filename());
    if (ec)
        throw ReceiverError("读取目录 " + source.string() + " 失败:" + ec.message());

    for (const auto &name : items) {
        stdfs::path from = source / name;
        stdfs::path to = destination / name;
        // symlink_status does not follow links, so a link at the destination is replaced rather
        // than merged into.
        auto type = stdfs::symlink_status(to, ec).type();
        if (type == stdfs::file_type::not_found) {
            fs::movePath(from, to);
        } else if (type == stdfs::file_type::directory) {
            // Two directories merge recursively, and the emptied source directory is then removed.
            mergeInto(to, from);
            removeAll(from);
        } else {
            removeAll(to);
            fs::movePath(from, to);
        }
    }
}

void rewriteRoster(const stdfs::path &rosterPath, const std::string &oldRoot,
                   const std::string &newRoot)
{
    std::string text = fs::readFile(rosterPath);
    std::string changed = replaceAll(text, escapedSlashes(oldRoot), escapedSlashes(newRoot));
    changed = replaceAll(changed, oldRoot, newRoot);
    if (changed != text)
        fs::writeFileAtomic(rosterPath, changed, 0600);
}

std::optional<std::string> migrate(const std::string &targetRoot, const std::string &defaultRoot,
                                   const std::vector<OlderRoot> &roots)
{
    // Only the default root migrates; a root chosen explicitly is used as it is.
    if (targetRoot != defaultRoot)
        return std::nullopt;
    stdfs::path target(targetRoot);
    if (present(target / "members.json"))
        return std::nullopt;

    const OlderRoot *older = nullptr;
    for (const OlderRoot &root : roots) {
        if (present(root.path / "members.json")) {
            older = &root;
            break;
        }
    }
    if (!older)
        return std::nullopt;
    const stdfs::path *legacy = &older->path;

    std::string arrow = legacy->string() + " → " + target.string();
    try {
        if (present(target)) {
            std::error_code ec;
            for (stdfs::directory_iterator it(target, ec), end; !ec && it != end;
                 it.increment(ec)) {
                auto name = it->path().filename();
                // An entry with a member-data name stops the move so that nothing gets
                // overwritten, even when exists() did not report it.
                if (name == "members" || name == "members.json")
                    return std::nullopt;
            }
            // Whatever the new root already holds is folded into the older root, with its items
            // winning. The single move below then carries both.
            mergeInto(*legacy, target);
            removeAll(target);
        }
        // An older root need not lie beside the new one, whose parent may not exist yet.
        fs::ensureDirectory(target.parent_path());
        fs::movePath(*legacy, target);
    } catch (const ReceiverError &e) {
        return "搬迁旧数据目录失败(继续用新目录):" + arrow + ":" + e.message();
    }

    std::string line = "旧数据目录已搬到新位置:" + arrow;
    try {
        // Runs only after the move, because the roster now lies at the target.
        rewriteRoster(target / "members.json", legacy->string(), target.string());
    } catch (const ReceiverError &e) {
        // The data moved but the roster still points at the old place: say so, loudly.
        line += ";但名册里的库路径没能改写,成员的库仍指向旧位置:" + e.message();
    }

    // Only roots that name a stale program remove a file. Errors are ignored, since a missing file
    // needs no removal.
    if (older->staleProgram) {
        std::error_code ignored;
        stdfs::remove(target / "bin" / *older->staleProgram, ignored);
    }
    return line;
}

} // namespace cindervale::LegacyDataRoot
