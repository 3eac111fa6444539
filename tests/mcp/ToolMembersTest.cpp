/*
 * Checks how member tools pick the member a request names, how list_persons describes each member,
 * and how a missing database surfaces as an error. Each test builds an McpHarness, adds members to
 * its FamilyRoot, and then either calls Tools::resolve directly through resolved() or drives the
 * server with tool and toolError. Expected texts are compared whole, in both English and Chinese.
 */
#include "McpHarness.h"
#include "mcp/Tools.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <gtest/gtest.h>

namespace cindervale::test
{
namespace
{

// Returns the resolved member's name, or the ReceiverError message when resolution refuses, so
// success and refusal are checked with the same string comparison.
std::string resolved(McpHarness &h, const json &arguments, SummaryLang lang = SummaryLang::en)
{
    try {
        return Tools::resolve(arguments, *h.root().roster(), lang).name;
    } catch (const ReceiverError &e) {
        return e.message();
    }
}

TEST(Resolve, FindsTheOneMemberOrTheNamedOne)
{
    McpHarness h;
    // With no members at all, any person argument is refused with the pairing hint, even a
    // non-empty one.
    EXPECT_EQ(resolved(h, {{"person", "x"}}),
              "No members on this Mac yet — the user has to pair an iPhone in Cindervale first.");
    EXPECT_EQ(resolved(h, json::object(), SummaryLang::zh),
              "这台电脑上还没有任何成员 —— 用户需要先在 Cindervale 里配对 iPhone。");
    Member anna = h.root().addMember("Anna");
    // With a single member, an absent, blank, non-string, id padded with whitespace, or exact-name
    // person all resolve to that member; the id is trimmed before it is matched.
    for (const json &arguments : {json::object(), json{{"person", " \t"}}, json{{"person", 5}},
                                  json{{"person", "  " + anna.id + " "}}, json{{"person", "Anna"}}})
        EXPECT_EQ(resolved(h, arguments), "Anna") << arguments.dump();
    // Name matching is case-sensitive: "anna" misses "Anna" even when she is the only member, and
    // the refusal lists the names that are available.
    EXPECT_EQ(resolved(h, {{"person", "anna"}}), "No member named \"anna\". Available: Anna");

    Member ben = h.root().addMember("Ben");
    // A display name equal to another member's id: the first member in the roster that matches.
    Member shadow = h.root().addMember(anna.id);
    EXPECT_EQ(resolved(h, {{"person", anna.id}}), "Anna");
    EXPECT_EQ(resolved(h, {{"person", "Ben"}}), "Ben");
    // With three members, a missing person is an error rather than a default. Available lists the
    // members in the order they were added, so the third entry is shadow's display name, anna.id.
    EXPECT_EQ(resolved(h, json::object()),
              "This Mac has 3 members, so person is required (there is no 'all members' "
              "option). Call list_persons first. Available: Anna, Ben, " +
                  anna.id);
    EXPECT_EQ(resolved(h, {{"person", "Cy"}}, SummaryLang::zh),
              "没有叫「Cy」的成员。可选:Anna, Ben, " + anna.id);
    // An empty string counts as missing, like an absent key, so it produces the person-is-required
    // message rather than a no-such-member one.
    EXPECT_EQ(resolved(h, {{"person", ""}}, SummaryLang::zh),
              "这台电脑上有 3 个成员,person 参数必填(不支持全部成员)。先调 list_persons "
              "看清楚。可选:Anna, Ben, " +
                  anna.id);
    // Every member tool resolves first.
    EXPECT_EQ(h.toolError("get_day", {{"date", "bad"}}).substr(0, 19), "-32602 This Mac has");
}

TEST(ListPersons, ShowsEachMembersDataAndLastSync)
{
    McpHarness h;
    EXPECT_EQ(h.tool("list_persons"), "No members on this Mac yet.");
    Member anna = h.root().addMember("Anna");
    std::vector<WireRecord> records;
    // 12,345 readings one second apart from 00:00:00 on 5 March; i = 12344 gives 03:25:44. With
    // the April record the total is 12,346, printed with a thousands separator.
    for (int i = 0; i < 12345; ++i) {
        char start[40];
        std::snprintf(start, sizeof start, "2024-03-05 %02d:%02d:%02d +0000", i / 3600, i / 60 % 60,
                      i % 60);
        records.push_back(
            FamilyRoot::record("HeartRate", "Watch", start, start, 60 + i % 50, "count/min"));
    }
    records.push_back(FamilyRoot::record("HeartRate", "Watch", "2024-04-01 08:00:00 +0000",
                                         "2024-04-01 08:00:00 +0000", 70, "count/min"));
    h.root().upload(anna, records);
    // The last-synced time shown below equals the harness's fixed now, 2024-05-31 12:00.
    h.root().touch(anna);
    // Ben has no uploaded data, so his line shows only the name and id, with no counts, range or
    // sync time.
    Member ben = h.root().addMember("Ben", false);
    EXPECT_EQ(h.tool("list_persons"),
              "· Anna(person=" + anna.id +
                  "): 12,346 records, 2024-03-05 ~ 2024-04-01, last synced 2024-05-31 12:00\n"
                  "· Ben(person=" +
                  ben.id +
                  ")\n\n🔴 Multiple members: every later query must name a person. There is no "
                  "combined-household view.");
    McpHarness zh(SummaryLang::zh);
    Member cy = zh.root().addMember("Cy");
    // A member with no records shows 0 records and an empty range. With only one member, no
    // multiple-members note is added.
    EXPECT_EQ(zh.tool("list_persons"), "· Cy(person=" + cy.id + "):0 条记录, ~ ");
}

TEST(Overview, RendersTheSummaryOrReportsAMissingDatabase)
{
    McpHarness h;
    Member anna = h.root().addMember("Anna");
    Member ben = h.root().addMember("Ben", false);
    // Only the parent directory of Ben's database is created, not the file itself, so opening his
    // data fails with a missing-file error.
    std::filesystem::create_directories(std::filesystem::path(ben.dbPath).parent_path());
    h.root().upload(anna, {FamilyRoot::record("StepCount", "Phone", "2024-05-30 08:00:00 +0000",
                                              "2024-05-30 09:00:00 +0000", 4000, "count")});
    std::string text = h.tool("get_overview", {{"person", "Anna"}});
    // rfind at position 0 checks that the text begins with the coverage heading.
    EXPECT_EQ(text.rfind("[Data coverage]", 0), 0u) << text;
    EXPECT_NE(text.find("2024-05-30 ~ 2024-05-30"), std::string::npos);
    EXPECT_EQ(h.toolError("get_overview", {{"person", "Ben"}}),
              "-32603 打不开 Ben 的数据:库文件不存在:" + ben.dbPath);
    // Reading the member's overview resource reports exactly the same -32603 error as the
    // get_overview tool.
    EXPECT_EQ(McpHarness::errorOf(
                  h.request("resources/read", {{"uri", "cindervale://" + ben.id + "/overview"}})),
              "-32603 打不开 Ben 的数据:库文件不存在:" + ben.dbPath);
}

} // namespace
} // namespace cindervale::test
