/*
 * Drives a test phone over real HTTP on loopback. The service's handler is wrapped in a listener,
 * and the listener's bound port is fed back to the service. The phone then pings, pairs, uploads a
 * sealed batch and ends its session. Finally the listener is stopped and background work is
 * drained.
 */
#include "ServiceFixture.h"

using namespace cindervale;
using namespace cindervale::test;

// The phone's whole path through the real listener on loopback.
TEST_F(ServiceFixture, PhonePairsAndUploadsThroughTheListener)
{
    start();
    HTTPServer server([this](HTTPRequest request) { return service->handle(std::move(request)); },
                      nullptr, 0, "health-test", {{"v", "3"}});
    server.setFatalHandler([] { ADD_FAILURE() << "listener failed"; });
    server.startAndWait(8.0);
    // The service learns the bound port only after startAndWait returns, and the ingest address it
    // hands out at pairing carries that port.
    service->setPort(server.port());

    TestPhone phone(httpTransport(server.port()));
    EXPECT_EQ(phone.ping().body["persons"], 0);
    auto pairing = phone.pairWithKey(macKey(), session->key());
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    EXPECT_EQ(phone.ingestURL, "http://10.0.0.5:" + std::to_string(server.port()) + "/ingest");
    // The listener tells the real peer, whatever the phone claims.
    EXPECT_NE(logText().find("(127.0.0.1) v2"), std::string::npos);

    auto stored = phone.upload(TestPhone::stepBatch(200));
    EXPECT_EQ(stored.status, 200);
    EXPECT_TRUE(stored.sealed);
    EXPECT_EQ(stored.reply["records_new"], 200);
    auto ended = phone.upload({{"session_end", true}});
    EXPECT_EQ(ended.reply, (nlohmann::json{{"ok", true}}));
    server.stop();
    service->waitForBackgroundWork();
}
