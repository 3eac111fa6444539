/*
 * Tests for LegacyDataRoot. olderRoots lists candidate folders for a target root: the former
 * products' folders beside it, then the folder under home that was used before XDG. migrate moves
 * the first candidate that holds a members.json into the target and merges it with whatever the
 * target already holds. It rewrites roster paths in both plain and JSON-escaped form, drops a
 * former product's stale program, and returns a status line or nullopt. The Roots fixture lays
 * this layout out inside a fresh temporary directory.
 */
#include "store/LegacyDataRoot.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"
#include "store/Roster.h"

#include <gtest/gtest.h>

using namespace cindervale;
namespace stdfs = std::filesystem;

namespace
{

// Creates the parent directories before the atomic write, so a test can seed a deeply nested file
// in one call.
void put(const stdfs::path &file, const std::string &text)
{
    fs::ensureDirectory(file.parent_path());
    fs::writeFileAtomic(file, text);
}

// Replaces each '/' with the JSON escape "\/", so "/a/b" becomes "\/a\/b". Tests use this to check
// that migrate rewrites escaped paths as well as plain ones.
std::string escaped(std::string path)
{
    std::string out;
    for (char c : path)
        out += c == '/' ? std::string("\\/") : std::string(1, c);
    return out;
}

// The target and the two former products' folders sit side by side in one temp dir, and home holds
// the pre-XDG Library folder, so olderRoots(target, home) yields all three. dir is declared first
// because every path member is initialised from it.
struct Roots
{
    test::TempDir dir;
    stdfs::path target = dir / "Cindervale";
    stdfs::path tallowby = dir / "Tallowby";
    stdfs::path wrenmoss = dir / "Wrenmoss";
    stdfs::path home = dir / "home";
    stdfs::path before = home / "Library/Application Support/Cindervale";

    std::vector<LegacyDataRoot::OlderRoot> older() const
    {
        return LegacyDataRoot::olderRoots(target.string(), home.string());
    }
    // Passes the target as both the default root and the chosen root, the only arrangement in
    // which these tests expect a move to happen.
    std::optional<std::string> migrate() const
    {
        return LegacyDataRoot::migrate(target.string(), target.string(), older());
    }
};

} // namespace

TEST(LegacyDataRoot, NothingToDo)
{
    {
        SCOPED_TRACE("an explicitly chosen root is never touched");
        Roots r;
        put(r.tallowby / "members.json", "{}");
        // The chosen root differs from the default root, so even a qualifying legacy folder is
        // left where it is.
        EXPECT_EQ(LegacyDataRoot::migrate(r.target.string(), (r.dir / "Other").string(), r.older()),
                  std::nullopt);
        EXPECT_TRUE(stdfs::exists(r.tallowby / "members.json"));
    }
    {
        SCOPED_TRACE("a legacy folder without a roster does not qualify");
        Roots r;
        put(r.tallowby / "app.log", "x");
        EXPECT_EQ(r.migrate(), std::nullopt);
    }
    {
        SCOPED_TRACE("a new root holding members is left alone");
        Roots r;
        put(r.tallowby / "members.json", "{}");
        // A target that already has a members directory counts as in use, so nothing is moved into
        // it.
        fs::ensureDirectory(r.target / "members");
        EXPECT_EQ(r.migrate(), std::nullopt);
        EXPECT_TRUE(stdfs::exists(r.tallowby / "members.json"));
    }
}

TEST(LegacyDataRoot, MovesTheFirstQualifyingFolderAndRewritesBothPathForms)
{
    Roots r;
    std::string oldDb = (r.tallowby / "members" / "p_1" / "health.db").string();
    std::string oldDb2 = (r.tallowby / "elsewhere" / "health.db").string();
    // The roster holds one escaped path and one plain path, both under Tallowby. The second sits
    // outside members, so any path under the old root is rewritten, each keeping its form.
    put(r.tallowby / "members.json", "{\"a\":\"" + escaped(oldDb) + "\",\"b\":\"" + oldDb2 + "\"}");
    // tallowby-mcp is Tallowby's stale program and must vanish after the move, while a sibling
    // file in bin survives.
    put(r.tallowby / "bin" / "tallowby-mcp", "old");
    put(r.tallowby / "bin" / "keep", "legacy");
    // Wrenmoss also qualifies, but only the first qualifying candidate (Tallowby) moves, so
    // Wrenmoss stays put.
    put(r.wrenmoss / "members.json", "{}");

    auto line = r.migrate();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "旧数据目录已搬到新位置:" + r.tallowby.string() + " → " + r.target.string());
    EXPECT_FALSE(stdfs::exists(r.tallowby));
    EXPECT_TRUE(stdfs::exists(r.wrenmoss / "members.json"));
    std::string newDb = (r.target / "members" / "p_1" / "health.db").string();
    std::string newDb2 = (r.target / "elsewhere" / "health.db").string();
    EXPECT_EQ(fs::readFile(r.target / "members.json"),
              "{\"a\":\"" + escaped(newDb) + "\",\"b\":\"" + newDb2 + "\"}");
    EXPECT_FALSE(stdfs::exists(r.target / "bin" / "tallowby-mcp"));
    EXPECT_EQ(fs::readFile(r.target / "bin" / "keep"), "legacy");

    // Tallowby is gone and the target now has a roster, so the still-qualifying Wrenmoss is not
    // moved on a later start.
    EXPECT_EQ(r.migrate(), std::nullopt) << "a second start finds the roster in place";
}

TEST(LegacyDataRoot, OlderRootsAreTheFormerProductsBesideThenTheFolderUsedBeforeXdg)
{
    auto roots = LegacyDataRoot::olderRoots("/home/a/.local/share/Cindervale", "/home/a");
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].path, "/home/a/.local/share/Tallowby");
    EXPECT_EQ(roots[0].staleProgram, "tallowby-mcp");
    EXPECT_EQ(roots[1].path, "/home/a/.local/share/Wrenmoss");
    EXPECT_EQ(roots[1].staleProgram, "wrenmoss-mcp");
    EXPECT_EQ(roots[2].path, "/home/a/Library/Application Support/Cindervale");
    EXPECT_EQ(roots[2].staleProgram, std::nullopt);
    // Where the default root is that folder itself (macOS), only the former products remain.
    EXPECT_EQ(
        LegacyDataRoot::olderRoots("/Users/a/Library/Application Support/Cindervale", "/Users/a")
            .size(),
        2u);
}

TEST(LegacyDataRoot, TheFolderUsedBeforeXdgMovesIntoAParentThatDidNotExist)
{
    Roots r;
    // The target's parent "share" does not exist yet, so migrate must be able to move into a
    // missing parent.
    const stdfs::path target = r.dir / "share" / "Cindervale";
    const std::string oldDb = (r.before / "members" / "p_1" / "health.db").string();
    put(r.before / "members.json", "{\"a\":\"" + escaped(oldDb) + "\"}");
    put(r.before / "bin" / "cindervale-mcp", "current program");
    const auto roots = LegacyDataRoot::olderRoots(target.string(), r.home.string());

    // A former product's folder beside the new root comes first.
    put(r.dir / "share" / "Wrenmoss" / "members.json", "{}");
    EXPECT_EQ(*LegacyDataRoot::migrate(target.string(), target.string(), roots),
              "旧数据目录已搬到新位置:" + (r.dir / "share" / "Wrenmoss").string() + " → " +
                  target.string());
    // Clearing share lets the next call see no former product and a missing parent again, so the
    // pre-XDG folder becomes the first qualifying candidate.
    stdfs::remove_all(r.dir / "share");

    EXPECT_EQ(*LegacyDataRoot::migrate(target.string(), target.string(), roots),
              "旧数据目录已搬到新位置:" + r.before.string() + " → " + target.string());
    EXPECT_FALSE(stdfs::exists(r.before));
    EXPECT_EQ(fs::readFile(target / "members.json"),
              "{\"a\":\"" + escaped((target / "members" / "p_1" / "health.db").string()) + "\"}");
    // This product's own copy of the MCP server stays where it is.
    EXPECT_EQ(fs::readFile(target / "bin" / "cindervale-mcp"), "current program");
}

TEST(LegacyDataRoot, MergesWhatTheNewRootHeld)
{
    Roots r;
    // Target already holds app.log and bin/tool. The merge keeps the target's versions and adds
    // only the files the legacy folder alone had, recursing into bin.
    put(r.wrenmoss / "members.json", "{}");
    put(r.wrenmoss / "app.log", "legacy log");
    put(r.wrenmoss / "bin" / "tool", "legacy tool");
    put(r.wrenmoss / "bin" / "other", "legacy other");
    put(r.wrenmoss / "notes", "kept");
    put(r.target / "app.log", "new log");
    put(r.target / "bin" / "tool", "new tool");

    auto line = r.migrate();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("旧数据目录已搬到新位置:", 0), 0u) << *line;
    EXPECT_EQ(fs::readFile(r.target / "app.log"), "new log");
    EXPECT_EQ(fs::readFile(r.target / "bin" / "tool"), "new tool");
    EXPECT_EQ(fs::readFile(r.target / "bin" / "other"), "legacy other");
    EXPECT_EQ(fs::readFile(r.target / "notes"), "kept");
    EXPECT_FALSE(stdfs::exists(r.wrenmoss));
}

TEST(LegacyDataRoot, AFailedRosterRewriteIsReportedNotPassedOffAsSuccess)
{
    Roots r;
    // A roster that cannot be read back: the data moves, the paths cannot be rewritten.
    fs::ensureDirectory(r.tallowby / "members.json");
    auto line = r.migrate();
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("名册里的库路径没能改写"), std::string::npos) << *line;
    EXPECT_TRUE(stdfs::exists(r.target / "members.json"));

    // rewriteRoster throws ReceiverError on a roster file that does not exist.
    EXPECT_THROW(LegacyDataRoot::rewriteRoster(r.dir / "missing.json", "/a", "/b"), ReceiverError);
}

TEST(LegacyDataRoot, AFailedMoveGivesTheFailureLine)
{
    Roots r;
    put(r.tallowby / "members.json", "{}");
    // a folder in the legacy root where the new root has a file: merging cannot list the file
    put(r.tallowby / "bin" / "tool", "x");
    // bin is a file in the target but a directory in the legacy root. The merge fails, and the
    // line starts with the failure prefix, source → target, and a colon.
    put(r.target / "bin", "a file");
    auto line = r.migrate();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rfind("搬迁旧数据目录失败(继续用新目录):" + r.tallowby.string() + " → " +
                              r.target.string() + ":",
                          0),
              0u)
        << *line;
}

TEST(LegacyDataRoot, TheMovedRosterFindsEveryDatabaseAtItsNewPlace)
{
    Roots r;
    auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::info, false);
    std::string id;
    {
        Roster legacy(r.tallowby / "members.json", log);
        legacy.load();
        Member m = legacy.create("Anna", r.tallowby.string());
        id = m.id;
        put(m.dbPath, "db");
    }
    ASSERT_TRUE(r.migrate());
    Roster moved(r.target / "members.json", log);
    moved.load();
    std::string dbPath = moved.member(id)->dbPath;
    // The member's database path, created under Tallowby, now resolves under the target's
    // members/<id>/health.db, and the file content moved with it.
    EXPECT_EQ(dbPath, (r.target / "members" / id / "health.db").string());
    EXPECT_EQ(fs::readFile(dbPath), "db");
}
