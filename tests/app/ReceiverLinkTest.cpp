#include "app/core/ReceiverLink.h"

#include "ProcessLookup.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "control/ControlClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

using namespace cindervale;
using nlohmann::json;
using test::waitFor;

namespace
{

ReceiverLink::Status members(std::initializer_list<const char *> ids)
{
    ReceiverLink::Status status;
    for (const char *id : ids)
        status.members.push_back({id, std::string("name ") + id, "", std::nullopt});
    return status;
}

} // namespace

TEST(ReceiverLink, StatusReplyIsReadLeniently)
{
    auto status = ReceiverLink::Status::fromJson(json::parse(R"({"port": 8787,
        "data_root_ok": false, "members": [{"id": "p_1", "name": "Mum", "last_sync_at": 12.5,
        "db_path": "/x/health.db"}, {"name": "no id"}, {"id": "p_2"}, 7]})"));
    EXPECT_EQ(status.port, 8787);
    EXPECT_FALSE(status.data_root_ok);
    ASSERT_EQ(status.members.size(), 2u);
    EXPECT_EQ(status.members[0].last_sync_at, 12.5);
    EXPECT_EQ(status.members[1].name, "p_2");
    EXPECT_FALSE(status.members[1].last_sync_at);
    EXPECT_TRUE(ReceiverLink::Status::fromJson(json::array()).members.empty());
}

TEST(ReceiverLink, SelectionFallsBackToTheFirstMemberAndIsRemembered)
{
    test::TempDir dir;
    QSettings settings(QString::fromStdString((dir / "p.ini").string()), QSettings::IniFormat);
    AppPreferences prefs(settings);
    prefs.setSelectedMemberID(QStringLiteral("p_gone"));
    ReceiverLink link(dir.path().string(), &prefs);
    EXPECT_FALSE(link.selectedMember());
    EXPECT_FALSE(link.serviceRunning());

    link.applyStatus(members({"p_1", "p_2"}));
    EXPECT_TRUE(link.serviceRunning());
    EXPECT_EQ(link.selectedMember()->id, "p_1");
    EXPECT_EQ(prefs.selectedMemberID(), QStringLiteral("p_1"));

    EXPECT_TRUE(link.select("p_2"));
    EXPECT_EQ(link.selectedMember()->id, "p_2");
    EXPECT_EQ(prefs.selectedMemberID(), QStringLiteral("p_2"));

    link.applyStatus(members({}));
    EXPECT_FALSE(link.selectedMember());
    EXPECT_FALSE(prefs.selectedMemberID());

    link.applyStatusFailure(QStringLiteral("down"));
    EXPECT_FALSE(link.serviceRunning());
    EXPECT_EQ(link.error(), QStringLiteral("down"));
}

TEST(ReceiverLink, AStartWithoutAReceiverProgramSaysSo)
{
    test::TempDir dir;
    ReceiverLink link(dir.path().string(), nullptr);
    link.setBundledReceiver(std::nullopt);
    std::optional<std::optional<QString>> result;
    link.startReceiver(false, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QStringLiteral("找不到随 app 分发的接收服务可执行文件"));
}

TEST(ReceiverLink, StartsTheRealReceiverDetachedAndSeesItsMembers)
{
    test::TempDir dir;
    const std::string root = (dir / "root").string();
    ReceiverLink link(root, nullptr);
    link.setBundledReceiver(std::string(CV_RECEIVER_BIN));
    std::optional<std::optional<QString>> result;
    link.startReceiver(false, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    const pid_t pid = test::processWithArguments({"serve", "--data-root", root});
    EXPECT_FALSE(*result) << result->value_or(QString()).toStdString();
    EXPECT_TRUE(waitFor([&] { return link.serviceRunning(); }));
    EXPECT_TRUE(ControlClient::isRunning(root));
    EXPECT_TRUE(link.status().members.empty());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !ControlClient::isRunning(root); }));

    // The next status request fails and the link says the service is down.
    link.refresh();
    EXPECT_TRUE(waitFor([&] { return !link.serviceRunning(); }));
}
