// The link against the real receiver program.

#include "app/core/ReceiverLink.h"

#include "ProcessLookup.h"
#include "QtWait.h"
#include "ReceiverProcess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "wire/Base64Url.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using namespace cindervale::test;
using namespace std::chrono_literals;
using nlohmann::json;

namespace
{

void quiet(ReceiverLink &link)
{
    link.setLog([](const std::string &) {});
}

// Waits against the real program are bounds, not expectations: a loaded machine running a
// sanitized receiver may take many seconds for what normally takes milliseconds.
constexpr int bound = 90000;

// Rotates the pairing session until the link has seen the rotation: its subscription is live.
bool subscribed(ReceiverLink &link, const std::string &root)
{
    return waitFor(
        [&] {
            if (link.lastEvent() == "session.rotated")
                return true;
            try {
                ControlClient(ControlProtocol::socketPath(root)).request("session.new");
            } catch (const ReceiverError &) {
            }
            waitFor([] { return false; }, 100);
            return link.lastEvent() == "session.rotated";
        },
        bound);
}

} // namespace

TEST(ReceiverLinkProcess, StartsTheRealReceiverDetachedAndSeesItGo)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    ReceiverLink link(root, nullptr);
    quiet(link);
    link.setBundledReceiver(std::string(CV_RECEIVER_BIN));
    std::optional<std::optional<QString>> result;
    link.startReceiver(false, nullptr, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    const pid_t pid = processWithArguments({"serve", "--data-root", root});
    EXPECT_FALSE(*result) << result->value_or(QString()).toStdString();
    EXPECT_TRUE(waitFor([&] { return link.serviceRunning(); }));
    EXPECT_TRUE(link.status().members.empty());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !ControlClient::isRunning(root); }));

    // The next status request fails and the link says the service is down.
    link.refresh();
    EXPECT_TRUE(waitFor([&] { return !link.serviceRunning(); }));
    EXPECT_TRUE(link.error());
}

TEST(ReceiverLinkProcess, FollowsPairingAndUploadsAndSubscribesAgainAfterARestart)
{
    TempDir dir;
    const auto root = dir / "root";
    auto receiver = std::make_unique<ReceiverProcess>(
        CV_RECEIVER_BIN, root,
        std::vector<std::string>{"--port", std::to_string(freeLoopbackPort())});
    ReceiverLink link(root.string(), nullptr);
    quiet(link);
    link.setBundledReceiver(std::nullopt);
    link.setResubscribePauses(50ms, 200ms);
    link.start();
    ASSERT_TRUE(waitFor([&] { return link.serviceRunning(); }, bound));
    ASSERT_TRUE(subscribed(link, root.string()));

    TestPhone phone(httpTransport(receiver->port()));
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    const json session =
        ControlClient(ControlProtocol::socketPath(root.string())).request("session.show");
    auto pairing = phone.pairWithKey(macKey, session["key"]);
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    const std::string id = (*pairing.reply)["person_id"];
    ASSERT_TRUE(waitFor([&] { return link.pairedCount() == 1; }, bound));
    // The refresh after the pairing brings the new member, who is selected.
    ASSERT_TRUE(waitFor([&] { return link.status().members.size() == 1; }, bound));
    EXPECT_EQ(link.selectedID(), id);

    ASSERT_EQ(phone.upload(TestPhone::stepBatch(30)).status, 200);
    // The transfer may also come with an overview the link loads meanwhile; the event is what
    // this waits for.
    ASSERT_TRUE(waitFor(
        [&] { return link.transfers().count(id) == 1 && link.lastEvent() == "ingested"; }, bound));
    ASSERT_TRUE(waitFor([&] { return link.transfer().has_value(); }, bound));
    ASSERT_TRUE(
        waitFor([&] { return link.overview() && link.overview()->totalRecords() == 30; }, bound));

    // Stopped and started again (on another port): the link subscribes again by itself.
    EXPECT_EQ(receiver->stop(), 0);
    receiver.reset();
    receiver = std::make_unique<ReceiverProcess>(
        CV_RECEIVER_BIN, root,
        std::vector<std::string>{"--port", std::to_string(freeLoopbackPort())});
    ASSERT_TRUE(subscribed(link, root.string()));
    EXPECT_TRUE(link.serviceRunning());
    TestPhone again(httpTransport(receiver->port()));
    again.deviceKey = phone.deviceKey;
    again.token = phone.token;
    const double before = link.transfers().at(id).at;
    ASSERT_EQ(again.upload(TestPhone::stepBatch(60, "2024-05-02")).status, 200);
    ASSERT_TRUE(waitFor(
        [&] {
            return link.transfers().count(id) == 1 && link.transfers().at(id).at > before &&
                   link.lastEvent() == "ingested";
        },
        bound));
    EXPECT_EQ(link.pairedCount(), 1);
}
