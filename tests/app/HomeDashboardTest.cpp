/*
 * Tests the home screen's logic: the service checks built from a ReceiverLink and a Probe, the
 * disk thresholds, the summary of the worst check, the devices card, the items card texts and the
 * judging of dropped URLs. Every shown text is compared with AppTexts::text under the English
 * fixture, so a change to a text key breaks these tests but a change to its wording does not. The
 * ServiceChecks fixture gives a link with no receiver behind it and a fake probe whose answers
 * come from three fields, so a test flips those fields and builds a fresh ServiceHealth to see the
 * effect.
 */
#include "app/core/HomeDashboard.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/ReceiverLink.h"
#include "app/core/ServiceHealth.h"

#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using Kind = StatusBadge::Kind;

namespace
{

using HomeTexts = test::EnglishTexts;

// A "member.overview" reply as the receiver sends it: two catalog kinds, one the catalog does
// not know, sources of every size, and one sync session.
MemberOverview overviewReply()
{
    // The reply is parsed from JSON with get<MemberOverview>, so the JSON conversion is tested as
    // well. The device counts of 1000, 3, 2 and 1 decide which devices the devices card lists and
    // which it folds into its rest line.
    return nlohmann::json::parse(R"({
        "person_id": "p_mum", "person": "Mum", "generated_at": 1714550400.5, "db_bytes": 4096,
        "last_sync_at": 1714550000, "latest": "2024-05-01 08:00:00 +0800",
        "items": [{"key": "StepCount", "count": 1200, "last": "2024-05-01 08:00:00 +0800"},
                  {"key": "HeartRate", "count": 3, "last": null},
                  {"key": "NewHealthType", "count": 7, "last": null}],
        "devices": [{"name": "Mum's iPhone", "aliases": ["Mum's iPhone", "Mum’s iPhone"],
                     "count": 1000, "last": "2024-05-01 08:00:00 +0800"},
                    {"name": "Watch", "aliases": ["Watch"], "count": 3, "last": null},
                    {"name": "Scale", "aliases": [], "count": 2, "last": null},
                    {"name": "Health", "aliases": [], "count": 1, "last": null}],
        "sessions": [{"start": "2024-05-01 07:59:00 +0800", "end": "2024-05-01 08:00:00 +0800",
                      "batches": 2, "bytes": 900, "records": 1203, "workouts": 0, "ecg": 0,
                      "summary": 0, "routes": 0, "source": "phone",
                      "types": {"StepCount": 1200, "HeartRate": 3}}]
    })")
        .get<MemberOverview>();
}

// Only the key of each card is set, because justSynced is only checked against card keys and the
// member id. The keys vector is taken by value so each key can be moved out of it.
MetricCards cardsOf(const std::string &member, std::vector<std::string> keys)
{
    MetricCards cards;
    cards.person_id = member;
    for (auto &key : keys) {
        MetricCard card;
        card.key = std::move(key);
        cards.cards.push_back(card);
    }
    return cards;
}

// A link in a given state, without any receiver behind it.
class ServiceChecks : public HomeTexts
{
protected:
    // m_dir is declared before m_link, so it already exists when the link is rooted under it. The
    // probe lambdas capture this and read m_unit, m_mcp and m_free each time they are called, so
    // changing those fields changes the next ServiceHealth built.
    ServiceChecks() : m_link((m_dir / "root").string(), nullptr)
    {
        m_probe.unitPath = "/unit";
        m_probe.mcpPath = "/mcp";
        m_probe.exists = [this](const std::string &path) { return path == "/unit" && m_unit; };
        m_probe.executable = [this](const std::string &path) { return path == "/mcp" && m_mcp; };
        m_probe.freeBytes = [this](const std::string &) { return m_free; };
    }

    // A new ServiceHealth is built on each call, so the kinds follow the current link state and
    // the current probe fields.
    std::vector<Kind> kinds() const
    {
        std::vector<Kind> out;
        for (const auto &check : ServiceHealth(m_link, m_probe).checks)
            out.push_back(check.kind);
        return out;
    }

    test::TempDir m_dir;
    ReceiverLink m_link;
    ServiceHealth::Probe m_probe;
    bool m_unit = true;
    bool m_mcp = true;
    // The default is 100 GiB, far above the 3 GiB the disk check needs to be good, so the disk
    // check stays good unless a test lowers it.
    std::int64_t m_free = std::int64_t{100} << 30;
};

void writeFile(const std::filesystem::path &path, const std::string &text)
{
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before the probe looks at it.
    std::ofstream(path) << text;
}

constexpr std::int64_t GiB = std::int64_t{1} << 30;

} // namespace

TEST_F(ServiceChecks, FiveChecksFollowTheLinkAndTheFiles)
{
    LinkStatus status;
    status.port = 8787;
    m_link.applyStatus(status);
    ServiceHealth health(m_link, m_probe);
    ASSERT_EQ(health.checks.size(), 5u);
    std::vector<std::string> ids;
    for (const auto &check : health.checks)
        ids.push_back(check.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"recv", "root", "auto", "mcp", "disk"}));
    EXPECT_EQ(kinds(), std::vector<Kind>(5, Kind::good));
    // The receiver's detail includes the port taken from the last status, 8787.
    EXPECT_EQ(health.checks[0].detail, AppTexts::text("svc.receiver.ok", {"8787"}));
    EXPECT_EQ(health.worst().title, AppTexts::text("svc.state.ok"));
    EXPECT_EQ(health.worst().detail, AppTexts::text("svc.state.okDetail", {"5"}));

    // The receiver stops answering: critical, and the data root keeps its last report.
    status.data_root_ok = false;
    m_link.applyStatus(status);
    m_link.applyStatusFailure(QStringLiteral("gone"));
    m_unit = false;
    m_mcp = false;
    // The order is recv, root, auto, mcp, disk. The missing unit and MCP server give only
    // warnings, and the disk check stays good from m_free.
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::critical, Kind::critical, Kind::warning,
                                          Kind::warning, Kind::good}));
    // The health built above is a snapshot of the old state, so it has to be built again before
    // its details reflect the failure.
    health = ServiceHealth(m_link, m_probe);
    EXPECT_EQ(health.checks[0].detail, AppTexts::text("svc.receiver.down"));
    EXPECT_EQ(health.checks[1].detail, AppTexts::text("svc.dataRoot.bad"));
    EXPECT_EQ(health.checks[2].detail, AppTexts::text("svc.autostart.no"));
    EXPECT_EQ(health.checks[3].detail, AppTexts::text("svc.mcp.no"));
    // The first critical check speaks for all; the warnings are not counted.
    EXPECT_EQ(health.worst().tone, Kind::critical);
    EXPECT_EQ(health.worst().title, AppTexts::text("svc.state.down"));
    EXPECT_EQ(health.worst().detail, AppTexts::text("svc.receiver.down"));
}

TEST_F(ServiceChecks, TheRealProbeReadsTheUnitTheMcpServerAndTheVolume)
{
    const auto unit = m_dir / "cindervale.service";
    m_link.setServiceUnitPath(unit.string());
    // Probe::of takes the unit path from the link. It also supplies an MCP path, and the test
    // creates that path's parent directory before writing the script there.
    const auto probe = ServiceHealth::Probe::of(m_link);
    EXPECT_EQ(probe.unitPath, unit.string());
    EXPECT_FALSE(probe.exists(probe.unitPath));
    writeFile(unit, "[Service]\n");
    EXPECT_TRUE(probe.exists(probe.unitPath));
    // Present but not executable is a warning like a missing one.
    std::filesystem::create_directories(std::filesystem::path(probe.mcpPath).parent_path());
    writeFile(probe.mcpPath, "#!/bin/sh\n");
    EXPECT_FALSE(probe.executable(probe.mcpPath));
    // A file written through ofstream normally has no execute bits, so only this permissions call
    // makes it executable.
    std::filesystem::permissions(probe.mcpPath, std::filesystem::perms::owner_all);
    EXPECT_TRUE(probe.executable(probe.mcpPath));
    EXPECT_GT(probe.freeBytes(m_link.dataRoot()), 0);
    // A path that does not exist gives a negative count, and disk() treats a negative count as
    // unknown.
    EXPECT_LT(probe.freeBytes((m_dir / "no" / "such" / "place").string()), 0);
}

TEST_F(HomeTexts, DiskThresholds)
{
    const struct
    {
        std::int64_t bytes;
        Kind kind;
        const char *shown;
    } cases[] = {
        {3 * GiB, Kind::good, "3"},    {GiB * 29 / 10, Kind::warning, "3"},
        {GiB / 2, Kind::warning, "1"}, {GiB * 4 / 10, Kind::critical, "0"},
        {0, Kind::critical, "0"},
    };
    for (const auto &c : cases) {
        const auto check = ServiceHealth::disk(c.bytes);
        EXPECT_EQ(check.kind, c.kind) << c.bytes;
        EXPECT_EQ(check.detail, AppTexts::text("svc.disk.free", {c.shown})) << c.bytes;
    }
    const auto unknown = ServiceHealth::disk(-1);
    EXPECT_EQ(unknown.kind, Kind::warning);
    EXPECT_EQ(unknown.detail, AppTexts::text("svc.disk.unknown"));
}

TEST_F(HomeTexts, WorstOfTheChecks)
{
    const auto check = [](const char *id, Kind kind) {
        // Each detail is set to the check's id, so the summary's detail shows which check it
        // picked.
        return ServiceHealth::Check{id, {}, kind, QString::fromLatin1(id)};
    };
    // One warning, no critical: orange, counted.
    auto summary = ServiceHealth({check("a", Kind::good), check("b", Kind::warning)}).worst();
    EXPECT_EQ(summary.tone, Kind::warning);
    EXPECT_EQ(summary.title, AppTexts::text("svc.state.warn"));
    EXPECT_EQ(summary.detail, AppTexts::text("svc.state.warnDetail", {"1"}));
    // Two critical checks: the first one's detail.
    summary = ServiceHealth({check("a", Kind::warning), check("b", Kind::critical),
                             check("c", Kind::critical)})
                  .worst();
    EXPECT_EQ(summary.tone, Kind::critical);
    EXPECT_EQ(summary.detail, QStringLiteral("b"));
    // Serious and none count as healthy; an empty list is all well with 0.
    summary = ServiceHealth({check("a", Kind::serious), check("b", Kind::none)}).worst();
    EXPECT_EQ(summary.tone, Kind::good);
    EXPECT_EQ(summary.detail, AppTexts::text("svc.state.okDetail", {"2"}));
    EXPECT_EQ(ServiceHealth(std::vector<ServiceHealth::Check>{}).worst().detail,
              AppTexts::text("svc.state.okDetail", {"0"}));

    EXPECT_EQ(ServiceHealth::label(Kind::serious), AppTexts::text("svc.warn"));
    EXPECT_EQ(ServiceHealth::label(Kind::critical), AppTexts::text("svc.bad"));
    EXPECT_EQ(ServiceHealth::label(Kind::none), QStringLiteral("—"));
}

TEST_F(HomeTexts, DevicesCardFromAnOverviewReply)
{
    // Only the iPhone with 1000 records and the watch with 3 are listed. The scale with 2 and the
    // health device with 1 fall into the rest line as 2 devices with 3 records.
    const auto model = DevicesCardModel::from(overviewReply().devices);
    ASSERT_EQ(model.listed.size(), 2u);
    EXPECT_EQ(model.listed[0].name, "Mum's iPhone");
    EXPECT_EQ(model.title(), AppTexts::text("home.devices.title", {"2"}));
    EXPECT_EQ(model.restLine(), AppTexts::text("home.devices.rest", {"2", "3"}));
    // The iPhone has two aliases and the merged line counts them. The watch has a single alias, so
    // it gets no merged line.
    EXPECT_EQ(DevicesCardModel::merged(model.listed[0]),
              AppTexts::text("home.devices.merged", {"2"}));
    EXPECT_EQ(DevicesCardModel::merged(model.listed[1]), std::nullopt);
    // The largest fills the area; a tiny share keeps 2 points.
    EXPECT_DOUBLE_EQ(model.barWidth(150, 1000), 150);
    EXPECT_DOUBLE_EQ(model.barWidth(150, 3), 2);

    const auto none = DevicesCardModel::from({});
    EXPECT_EQ(none.title(), AppTexts::text("home.devices.title", {"0"}));
    EXPECT_EQ(none.restLine(), std::nullopt);
    // With no devices the scale stays at 1.0.
    EXPECT_DOUBLE_EQ(none.scale, 1.0);
    // In this set a device with only 2 records is not listed, so both devices end up in the rest
    // line.
    const auto small = DevicesCardModel::from({{"A", {}, 2, {}}, {"B", {}, 1, {}}});
    EXPECT_TRUE(small.listed.empty());
    EXPECT_EQ(small.restLine(), AppTexts::text("home.devices.rest", {"2", "3"}));
}

TEST_F(HomeTexts, ItemsCardTextsFromAnOverviewReply)
{
    const MemberOverview overview = overviewReply();
    // title() takes no overview, so the figure it shows cannot come from this reply.
    EXPECT_EQ(ItemsCardTexts::title(), AppTexts::text("home.items.title", {"49"}));
    // Of the session's two kinds only the step count has a card.
    const MetricCards cards = cardsOf("p_mum", {"StepCount", "BodyMass"});
    // The session synced StepCount and HeartRate, while the cards are StepCount and BodyMass. Only
    // one key is shared, so the count is 1.
    EXPECT_EQ(ItemsCardTexts::justSynced(&cards, overview),
              AppTexts::text("cards.justSynced", {"1"}));
    // Another member's cards, no cards, or no session: no subtitle.
    const MetricCards others = cardsOf("p_dad", {"StepCount"});
    EXPECT_EQ(ItemsCardTexts::justSynced(&others, overview), std::nullopt);
    EXPECT_EQ(ItemsCardTexts::justSynced(nullptr, overview), std::nullopt);
    MemberOverview quiet = overview;
    quiet.sessions.clear();
    EXPECT_EQ(ItemsCardTexts::justSynced(&cards, quiet), std::nullopt);

    const auto &activity = MetricCatalog::groups().front();
    // The total is grouped by thousands, so 1234567 is shown as 1,234,567. The first catalog
    // group's English name is "Activity & Energy".
    EXPECT_EQ(ItemsCardTexts::groupHeader(activity, 9, 1234567),
              AppTexts::text("home.items.group", {"Activity & Energy", "9", "1,234,567"}));
    // A key the catalog does not know is shown by its raw key, has an empty unit and cannot be
    // opened.
    EXPECT_EQ(metricName("NewHealthType"), QStringLiteral("NewHealthType"));
    EXPECT_TRUE(ItemsCardTexts::unit("NewHealthType").isEmpty());
    EXPECT_TRUE(ItemsCardTexts::openable("StepCount"));
    EXPECT_FALSE(ItemsCardTexts::openable("NewHealthType"));
    // The language is forced only after every English comparison in this test, because the Chinese
    // name is checked last.
    AppTexts::forceLanguage(AppLanguage::zh);
    EXPECT_EQ(metricName("StepCount"), QStringLiteral("步数"));
}

TEST_F(HomeTexts, ADropImportsOnlyAZipArchiveAndSaysWhyNot)
{
    const auto file = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    // Any letter case of the extension; of two files only the first counts.
    auto drop = HomeDrop::judge({file("/tmp/Export.ZIP")});
    EXPECT_EQ(drop.path, "/tmp/Export.ZIP");
    EXPECT_EQ(drop.refusal, std::nullopt);
    drop = HomeDrop::judge({file("/tmp/a.zip"), file("/tmp/b.zip")});
    EXPECT_EQ(drop.path, "/tmp/a.zip");
    // The first file decides the drop, so the zip file in second place is ignored. The refusal
    // names only the file name, without its directory.
    drop = HomeDrop::judge({file("/tmp/导出.xml"), file("/tmp/b.zip")});
    EXPECT_EQ(drop.path, std::nullopt);
    EXPECT_EQ(drop.refusal, AppTexts::text("home.drop.notZip", {QStringLiteral("导出.xml")}));
    // A file named just "zip" has no ".zip" extension, so it is refused.
    drop = HomeDrop::judge({file("/tmp/zip")});
    EXPECT_EQ(drop.refusal, AppTexts::text("home.drop.notZip", {QStringLiteral("zip")}));
    // A web URL is not a local file, so the drop is refused with the not-a-file text rather than
    // the not-a-zip text.
    drop = HomeDrop::judge({QUrl(QStringLiteral("https://example.com/export.zip"))});
    EXPECT_EQ(drop.path, std::nullopt);
    EXPECT_EQ(drop.refusal, AppTexts::text("home.drop.notFile"));

    // carriesFiles only asks whether a local file is present, whatever its extension, and an empty
    // list carries none.
    EXPECT_FALSE(HomeDrop::carriesFiles({}));
    EXPECT_FALSE(HomeDrop::carriesFiles({QUrl(QStringLiteral("https://example.com/a.zip"))}));
    EXPECT_TRUE(HomeDrop::carriesFiles({file("/tmp/a.xml")}));
}
