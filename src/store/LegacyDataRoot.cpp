#include "store/LegacyDataRoot.h"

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

bool present(const stdfs::path &p)
{
    std::error_code ec;
    return stdfs::exists(p, ec);
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return text;
    std::string out;
    size_t pos = 0;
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
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

const std::vector<std::string> &defaultLegacyNames()
{
    static const std::vector<std::string> names{"Tallowby", "Wrenmoss"};
    return names;
}

void mergeInto(const stdfs::path &destination, const stdfs::path &source)
{
    std::error_code ec;
    std::vector<stdfs::path> items;
    for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path().filename());
    if (ec)
        throw ReceiverError("读取目录 " + source.string() + " 失败:" + ec.message());

    for (const auto &name : items) {
        stdfs::path from = source / name;
        stdfs::path to = destination / name;
        auto type = stdfs::symlink_status(to, ec).type();
        if (type == stdfs::file_type::not_found) {
            fs::movePath(from, to);
        } else if (type == stdfs::file_type::directory) {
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
                                   const std::vector<std::string> &legacyNames)
{
    if (targetRoot != defaultRoot)
        return std::nullopt;
    stdfs::path target(targetRoot);
    if (present(target / "members.json"))
        return std::nullopt;

    stdfs::path parent = target.parent_path();
    std::optional<stdfs::path> legacy;
    std::string legacyName;
    for (const auto &name : legacyNames) {
        if (present(parent / name / "members.json")) {
            legacy = parent / name;
            legacyName = name;
            break;
        }
    }
    if (!legacy)
        return std::nullopt;

    std::string arrow = legacy->string() + " → " + target.string();
    try {
        if (present(target)) {
            std::error_code ec;
            for (stdfs::directory_iterator it(target, ec), end; !ec && it != end;
                 it.increment(ec)) {
                auto name = it->path().filename();
                if (name == "members" || name == "members.json")
                    return std::nullopt;
            }
            mergeInto(*legacy, target);
            removeAll(target);
        }
        fs::movePath(*legacy, target);
    } catch (const ReceiverError &e) {
        return "搬迁旧数据目录失败(继续用新目录):" + arrow + ":" + e.message();
    }

    std::string line = "旧数据目录已搬到新位置:" + arrow;
    try {
        rewriteRoster(target / "members.json", legacy->string(), target.string());
    } catch (const ReceiverError &e) {
        // The data moved but the roster still points at the old place: say so, loudly.
        line += ";但名册里的库路径没能改写,成员的库仍指向旧位置:" + e.message();
    }

    std::error_code ignored;
    stdfs::remove(target / "bin" / (lowercase(legacyName) + "-mcp"), ignored);
    return line;
}

} // namespace cindervale::LegacyDataRoot
