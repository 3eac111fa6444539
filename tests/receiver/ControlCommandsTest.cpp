/*
 * Drives ControlCommands through a real ControlServer socket with LineClient connections, over a
 * real roster, pairing session and ReceiverService in a temp data root. Requests are
 * newline-separated JSON objects, and replies carry ok, result or error and the request's id.
 * Events raised by the service are broadcast only to clients that sent "events". The fixture
 * supplies a settable clock and a display-name reader that counts its calls and can be slowed, so
 * time-based refusals, races between deletion and import, trash, restore and purge, and
 * responsiveness under load can all be checked.
 */
#include "receiver/ControlCommands.h"

#include "ExportXML.h"
#include "LineClient.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "ZipWriter.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "receiver/ControlServer.h"
#include "receiver/ReceiverService.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "wire/IngestPayload.h"
#include "wire/PairSession.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

using namespace cindervale;
using namespace std::chrono_literals;
using nlohmann::json;
using test::LineClient;

namespace
{

// A receiver's control side in-process: a real roster, pairing session and service in a temp
// data root, its commands behind a real control server on a real socket.
class ControlCommandsTest : public ::testing::Test
{
protected:
    ControlCommandsTest()
    {
        m_log = std::make_shared<Logger>(m_dir / "receiver.log", Logger::Level::debug, false);
        m_roster = std::make_shared<Roster>(m_dir / "members.json", m_log);
        m_roster->load();
        m_session = std::make_shared<PairSession>();
        ServiceEnvironment env;
        // The service reads time from m_now, so a test moves time forward by adding seconds
        // instead of sleeping.
        env.clock = [this] { return m_now.load(); };
        env.displayName = [this] {
            ++m_nameReads;
            // as long as a child process that reads it takes, when a test says so
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nameReadMs.load()));
            return std::string("Test Mac");
        };
        env.lanIP = [] { return std::string("192.168.1.20"); };
        env.accountName = [] { return std::string("Tester"); };
        m_service = std::make_unique<ReceiverService>(m_roster, m_session, root(), false, m_log,
                                                      std::move(env));
        m_service->setPort(8787);
        m_service->setServiceName("health-test");
        m_commands = std::make_unique<ControlCommands>(*m_service);
        m_server = std::make_unique<ControlServer>(
            socketPath(), m_log,
            [this](const ControlRequest &request) { return m_commands->control(request); });
        // Service events go out through the server, which sends them only to subscribed clients.
        m_service->setOnEvent([this](const ControlEvent &event) { m_server->broadcast(event); });
        m_server->start();
    }

    std::string root() const { return m_dir.path().string(); }
    std::string socketPath() const { return ControlProtocol::socketPath(root()); }

    // A member with a database file of a few bytes and one paired phone.
    Member addMember(const std::string &name)
    {
        // The member's database is a plain 18-byte text file, which is the db_bytes value the
        // rename test expects.
        Member m = m_roster->create(name, root());
        std::filesystem::create_directories(std::filesystem::path(m.dbPath).parent_path());
        std::ofstream(m.dbPath) << "not yet a database";
        m_roster->issueToken(m.id, std::string("iPhone15,2"), std::string("Phone"), std::nullopt);
        // Read back after issuing the token, so the returned member lists its one device.
        return *m_roster->member(m.id);
    }

    // Members are destroyed in reverse order, so the server stops first and the temp folder is
    // removed last.
    test::TempDir m_dir;
    std::atomic<double> m_now{1.8e9};
    std::atomic<int> m_nameReadMs{0};
    std::atomic<int> m_nameReads{0};
    std::shared_ptr<Logger> m_log;
    std::shared_ptr<Roster> m_roster;
    std::shared_ptr<PairSession> m_session;
    std::unique_ptr<ReceiverService> m_service;
    std::unique_ptr<ControlCommands> m_commands;
    std::unique_ptr<ControlServer> m_server;
};

// Wraps a message as a JSON string so it can be compared with a reply's error field.
json error(const std::string &message)
{
    return message;
}

TEST_F(ControlCommandsTest, AnswersEachGoodOrBadLineOfOneWriteInOrder)
{
    LineClient client(socketPath());
    // One write carries bad JSON, a blank line, a valid ping and an unknown command; command names
    // are case-sensitive, so "Ping" is not recognised.
    client.send("{oops\n\n{\"id\":1,\"cmd\":\"ping\"}\n{\"cmd\":\"Ping\"}\n");
    // A line that cannot be parsed gets id 0.
    EXPECT_EQ(client.nextLine(), R"({"error":"不是合法的请求行","id":0,"ok":false})");
    EXPECT_EQ(client.nextLine(), R"({"id":1,"ok":true,"result":{"pong":true,"v":1}})");
    EXPECT_EQ(client.nextLine(), R"({"error":"不认识的命令:Ping","id":0,"ok":false})");
    // The blank line gets no reply, so no fourth line arrives.
    EXPECT_FALSE(client.nextLine(300ms));
}

TEST_F(ControlCommandsTest, RefusesBadArgumentsWithTheirMessages)
{
    const Member m = addMember("妈妈");
    const std::string sidBefore = m_session->sid();
    // A named pipe would hold the open until some writer came.
    const std::string fifo = (m_dir / "export.zip").string();
    // A named pipe is a path that exists but is not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string cmd;
        json args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"member.rename", {{"id", m.id}}, "member.rename 少了参数 name"},
        {"member.rename", {{"id", m.id}, {"name", 5}}, "member.rename 少了参数 name"},
        {"member.rename", {{"name", "x"}}, "member.rename 少了参数 id"},
        {"member.rename", {{"id", "p_none"}, {"name", "x"}}, "没有这个成员:p_none"},
        {"member.rename", {{"id", m.id}, {"name", " \t "}}, "名字不能为空"},
        {"session.new", {{"intent", "second"}}, "intent 只能是 first 或 member:second"},
        {"session.new", {{"intent", ""}}, "intent 只能是 first 或 member:"},
        {"session.new", {{"member_id", "p_none"}}, "没有这个成员:p_none"},
        {"member.delete", json::object(), "member.delete 少了参数 id"},
        {"member.delete", {{"id", ""}}, "member.delete 少了参数 id"},
        {"member.restore", {{"trash_id", 1}}, "member.restore 少了参数 trash_id"},
        {"member.restore",
         {{"trash_id", "x"}},
         "这个版本一台电脑只支持一位成员,先删除当前成员才能恢复"},
        {"member.purge", {{"trash_id", "gone-1"}}, "最近删除里没有这一项:gone-1"},
        {"import.start", {{"id", m.id}}, "import.start 少了参数 path"},
        {"import.start",
         {{"id", m.id}, {"path", "/nonexistent/export.zip"}},
         "打不开文件:/nonexistent/export.zip"},
        {"import.start", {{"id", m.id}, {"path", fifo}}, "不是普通文件:" + fifo},
        {"import.inspect", {{"id", m.id}, {"path", fifo}}, "不是普通文件:" + fifo},
        // the system would stop reading the path at the NUL, at the pipe
        {"import.start",
         {{"id", m.id}, {"path", fifo + std::string("\0.zip", 5)}},
         "文件路径里不能有 NUL 字符:" + fifo + "\\0.zip"},
        {"import.inspect",
         {{"id", m.id}, {"path", fifo + std::string("\0.zip", 5)}},
         "文件路径里不能有 NUL 字符:" + fifo + "\\0.zip"},
        {"import.inspect", {{"id", "p_none"}}, "没有这个成员:p_none"},
        {"member.summary", {{"id", "p_none"}}, "没有这个成员:p_none"},
    };
    LineClient client(socketPath());
    for (const auto &c : cases) {
        json reply = client.call(c.cmd, c.args);
        EXPECT_EQ(reply["ok"], false) << c.cmd << " " << c.args;
        EXPECT_EQ(reply["error"], error(c.message)) << c.cmd << " " << c.args;
    }
    // None of the refused requests changed the session or the member.
    EXPECT_EQ(m_session->sid(), sidBefore);
    EXPECT_EQ(m_roster->member(m.id)->name, "妈妈");
    // Nothing runs for that id, so nothing was cancelled.
    EXPECT_EQ(client.call("import.cancel", {{"id", "p_none"}})["result"],
              json({{"cancelled", false}}));
}

TEST_F(ControlCommandsTest, SubscribersHearOfANewSessionOthersDoNot)
{
    const Member m = addMember("爸爸");
    LineClient subscriber(socketPath());
    LineClient bystander(socketPath());
    LineClient app(socketPath());
    ASSERT_EQ(subscriber.call("events")["result"], json({{"subscribed", true}}));
    ASSERT_EQ(bystander.call("ping")["ok"], true);

    json session = app.call("session.new", {{"member_id", m.id}})["result"];
    // Naming an existing member gives the intent "first", with that member as the target.
    EXPECT_EQ(session["intent"], "first");
    EXPECT_EQ(session["target"], m.id);
    EXPECT_EQ(session["target_name"], "爸爸");
    EXPECT_EQ(session["port"], 8787);
    EXPECT_EQ(session["host"], "192.168.1.20");
    EXPECT_EQ(session["mac_name"], "Test Mac");
    EXPECT_EQ(session["sid"], m_session->sid());
    EXPECT_EQ(session["code"].get<std::string>().size(), 6u);
    EXPECT_NE(session["url"].get<std::string>().find(m_session->sid()), std::string::npos);

    auto event = subscriber.next();
    ASSERT_TRUE(event);
    EXPECT_EQ((*event)["event"], "session.rotated");
    EXPECT_EQ((*event)["data"]["sid"], session["sid"]);
    EXPECT_EQ((*event)["data"]["target"], m.id);
    // The bystander never sent "events", so it hears nothing within 300 ms.
    EXPECT_FALSE(bystander.nextLine(300ms));

    json forNewMember = app.call("session.new", {{"intent", "member"}})["result"];
    EXPECT_EQ(forNewMember["intent"], "member");
    EXPECT_FALSE(forNewMember.contains("target"));
    // session.show returns exactly what the last session.new answered.
    EXPECT_EQ(app.call("session.show")["result"], forNewMember);
    EXPECT_EQ(subscriber.next()->at("data").at("intent"), "member");
}

TEST_F(ControlCommandsTest, RenameAndStatusDescribeMembers)
{
    const Member m = addMember("Kid");
    LineClient subscriber(socketPath());
    subscriber.call("events");
    LineClient app(socketPath());

    json renamed = app.call("member.rename", {{"id", m.id}, {"name", "  小宝\t"}})["result"];
    // The stored name is trimmed, while the event carries the name as it was sent.
    EXPECT_EQ(renamed["name"], "小宝");
    EXPECT_EQ(renamed["devices"], 1);
    EXPECT_EQ(renamed["db_bytes"], 18);
    // last_sync_at is left out for a member who has never synced.
    EXPECT_FALSE(renamed.contains("last_sync_at"));
    EXPECT_EQ(subscriber.next()->at("data"),
              json({{"person_id", m.id}, {"what", "renamed"}, {"name", "  小宝\t"}}));

    json status = app.call("status")["result"];
    EXPECT_EQ(status["v"], 1);
    EXPECT_EQ(status["service"], "health-test");
    EXPECT_EQ(status["data_root"], root());
    EXPECT_EQ(status["data_root_ok"], true);
    EXPECT_EQ(status["busy"], false);
    ASSERT_EQ(status["members"].size(), 1u);
    EXPECT_EQ(status["members"][0], renamed);
}

TEST_F(ControlCommandsTest, DeleteTrashRestoreAndPurgeRoundTrip)
{
    const Member m = addMember("奶奶");
    LineClient subscriber(socketPath());
    subscriber.call("events");
    LineClient app(socketPath());

    // an import that is only starting (no job yet) holds the deletion off as well
    m_service->setImportHooks(
        {[] { return true; }, nullptr, [&m](const std::string &id) { return id == m.id; }});
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["error"],
              "正在给「奶奶」导入文件,导入完成或取消后再删");
    // an import into the member holds the deletion off until it has finished
    ImportStatus job;
    job.stage = ImportStatus::Stage::records;
    m_service->setImportHooks(
        {[] { return true; },
         [&job](const std::string &) -> std::optional<ImportStatus> { return job; }, nullptr});
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["error"],
              "正在给「奶奶」导入文件,导入完成或取消后再删");
    job.stage = ImportStatus::Stage::cancelled;
    // a phone uploading holds the deletion off until its transfer is over
    m_service->noteTransfer(m.id, "live", {}, {});
    // Ten seconds after a plain transfer, the phone still counts as syncing.
    m_now += 10;
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["error"],
              "「奶奶」的 iPhone 正在同步,同步结束后再删");
    // the phone's end-of-session batch shortens the wait to 1.6 s
    m_service->noteTransfer(m.id, "live", {}, {});
    // After endTransfer the wait is 1.6 s: 1 s later the deletion is still refused, and 2 s later
    // it is allowed.
    m_service->endTransfer(m.id);
    m_now += 1;
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["ok"], false);
    m_now += 1;

    app.call("session.new", {{"member_id", m.id}});
    // Consumes the session.rotated event so that the next event read is the deletion.
    subscriber.next();
    json entry = app.call("member.delete", {{"id", m.id}})["result"];
    EXPECT_EQ(entry["id"], m.id);
    EXPECT_EQ(entry["name"], "奶奶");
    EXPECT_EQ(entry["db_path"], m.dbPath);
    EXPECT_FALSE(m_roster->member(m.id));
    EXPECT_FALSE(std::filesystem::exists(m.dbPath));
    EXPECT_EQ(subscriber.next()->at("data"), json({{"person_id", m.id}, {"what", "deleted"}}));
    EXPECT_EQ(app.call("member.trash")["result"]["entries"], json::array({entry}));
    // the session still names the deleted member as its target, the app no longer sees it
    EXPECT_EQ(m_session->target(), m.id);
    EXPECT_FALSE(app.call("session.show")["result"].contains("target_name"));

    json restored = app.call("member.restore", {{"trash_id", entry["trash_id"]}})["result"];
    EXPECT_EQ(restored["id"], m.id);
    EXPECT_EQ(restored["devices"], 0); // phones pair again after a restore
    EXPECT_TRUE(std::filesystem::exists(m.dbPath));
    EXPECT_EQ(subscriber.next()->at("data"), json({{"person_id", m.id}, {"what", "restored"}}));
    EXPECT_EQ(app.call("member.trash")["result"], json({{"entries", json::array()}}));

    entry = app.call("member.delete", {{"id", m.id}})["result"];
    subscriber.next();
    EXPECT_EQ(app.call("member.purge", {{"trash_id", entry["trash_id"]}})["result"],
              json({{"purged", entry["trash_id"]}}));
    EXPECT_EQ(subscriber.next()->at("data"),
              json({{"what", "purged"}, {"trash_id", entry["trash_id"]}}));
    EXPECT_EQ(app.call("member.trash")["result"]["entries"], json::array());
    // Purging removes the entry's folder under deleted/ in the data root.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "deleted" / entry["trash_id"].get<std::string>()));
}

TEST_F(ControlCommandsTest, DeleteAgainstImportOneWinsCleanlyAndNoRunStaysOpen)
{
    Member m = m_roster->create("Grandma", root());
    {
        std::lock_guard lock(m_service->dbLock());
        m_service->openStore(m);
    }
    test::ZipWriter archive;
    archive.add("apple_health_export/export.xml", test::exportXML(300, 1));
    const std::string zip = (m_dir / "export.zip").string();
    archive.write(zip);
    const std::string importRefusal = "正在给「Grandma」导入文件,导入完成或取消后再删";
    // An import's batches count as a transfer, which holds deletions off as well.
    const std::string syncRefusal = "「Grandma」的 iPhone 正在同步,同步结束后再删";

    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Sixty seconds past the previous round, the transfer that round's import recorded no
        // longer holds deletions off.
        m_now += 60; // the last round's transfer is over
        ControlResponse started;
        // import.start on a second thread races member.delete on this one; whichever wins, the
        // loser's answer must be one of the expected refusals.
        std::thread app([&] {
            started = m_commands->control({1, "import.start", {{"id", m.id}, {"path", zip}}});
        });
        const ControlResponse deleted = m_commands->control({2, "member.delete", {{"id", m.id}}});
        app.join();
        m_service->importer().waitIdle();
        if (started.ok) {
            // The import went ahead (the deletion refused, or after it had ended): it completed.
            const auto job = m_service->importer().status(m.id);
            ASSERT_TRUE(job);
            EXPECT_EQ(job->stage, ImportStatus::Stage::done) << job->error.value_or("");
        }
        // A refused deletion means the import went first.
        if (!deleted.ok) {
            EXPECT_TRUE(started.ok);
            EXPECT_TRUE(deleted.error == importRefusal || deleted.error == syncRefusal)
                << deleted.error.value_or("");
            continue;
        }
        if (!started.ok) {
            EXPECT_TRUE(started.error == "这个成员正在删除或已删除,不能导入" ||
                        started.error == "没有这个成员:" + m.id)
                << started.error.value_or("");
        }
        const json restored =
            m_commands->control({3, "member.restore", {{"trash_id", deleted.result["trash_id"]}}})
                .result;
        ASSERT_EQ(restored["id"], m.id);
        // Read before anything opens the member again.
        sqlite::Db db(m.dbPath, 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
        // The restored database must hold no import run left running or undoing, whether the
        // import lost or was cut off by the deletion.
        sqlite::Stmt open(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', "
                              "'undoing')");
        ASSERT_TRUE(open.step());
        EXPECT_EQ(open.integer(0), 0);
    }
    // Restored, its imports start again.
    EXPECT_TRUE(m_commands->control({4, "import.start", {{"id", m.id}, {"path", zip}}}).ok);
    m_service->importer().waitIdle();
}

TEST_F(ControlCommandsTest, TheTrashEntryCountsTheMembersRecords)
{
    Member m = m_roster->create("Aunt", root());
    {
        std::lock_guard lock(m_service->dbLock());
        m_service->openStore(m).ingestDetailed(
            IngestPayload::decode(test::TestPhone::stepBatch(50).dump()));
    }
    // The 50 step records ingested above must show in the trash entry's record count.
    LineClient app(socketPath());
    json entry = app.call("member.delete", {{"id", m.id}})["result"];
    EXPECT_EQ(entry["records"], 50);
    EXPECT_GT(entry["bytes"], 0);
    EXPECT_EQ(entry["whole_dir"], true);
}

// A take-back that a gone process left is finished by the receiver; until it is, the member's data
// would go into the trash half taken back, so the delete holds off as for the receiver's own
// import.
TEST_F(ControlCommandsTest, ADeleteHoldsOffWhileTheReceiverTakesBackWhatAGoneProcessLeft)
{
    Member m = m_roster->create("Aunt", root());
    {
        std::lock_guard lock(m_service->dbLock());
        m_service->openStore(m).ingestDetailed(
            IngestPayload::decode(test::TestPhone::stepBatch(50).dump()));
    }
    {
        HealthStore other(m.dbPath, false, nullptr, false);
        const std::int64_t run = other.beginImport();
        other.ingestDetailed(
            IngestPayload::decode(test::TestPhone::stepBatch(100, "2023-03-01").dump()),
            std::nullopt, run);
        EXPECT_FALSE(other.undoImportStep(run)); // under way, then the process is gone
        // Points the run at a pid that no process holds and clears the boot and start-time fields,
        // so the run looks left behind by a process that is gone.
        other.exec("UPDATE import_runs SET pid = 999999999, boot = NULL, pid_start = NULL");
    }
    const std::string refusal = "正在撤回给「Aunt」导入的文件,撤回完再删";
    LineClient app(socketPath());
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["error"], refusal);
    // Taken over by the receiver, a step done.
    {
        std::lock_guard lock(m_service->dbLock());
        // One step of taking back is not enough to finish, so the deletion is still refused.
        EXPECT_FALSE(m_service->openStore(m).finishStaleImportStep());
    }
    EXPECT_EQ(app.call("member.delete", {{"id", m.id}})["error"], refusal);
    // Finished, the member goes with what it had.
    EXPECT_TRUE(m_service->finishStaleImports());
    const json entry = app.call("member.delete", {{"id", m.id}})["result"];
    // Only the 50 records from before the import remain; the import's 100 have been taken back.
    EXPECT_EQ(entry["records"], 50);
    EXPECT_FALSE(m_roster->member(m.id));
}

TEST_F(ControlCommandsTest, DeleteThatCannotMoveTheDataKeepsTheMember)
{
    const Member m = addMember("Grandpa");
    // A plain file where the trash folder should go makes moving the member's data fail.
    std::ofstream(m_dir / "deleted") << "a file where the trash folder belongs";

    LineClient app(socketPath());
    json reply = app.call("member.delete", {{"id", m.id}});
    EXPECT_EQ(reply["ok"], false);
    auto back = m_roster->member(m.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->devices.size(), 1u); // the phone keeps working
    EXPECT_TRUE(std::filesystem::exists(m.dbPath));
    EXPECT_EQ(app.call("status")["result"]["members"].size(), 1u);
}

TEST_F(ControlCommandsTest, RestoreThatCannotSaveTheRosterPutsTheDataBackInTheTrash)
{
    const Member m = addMember("Grandma");
    LineClient app(socketPath());
    json entry = app.call("member.delete", {{"id", m.id}})["result"];
    ASSERT_TRUE(entry.contains("trash_id")) << entry;
    // the roster can no longer be saved: its file's place is taken by a folder
    std::filesystem::remove(m_dir / "members.json");
    // A directory in the roster file's place makes saving the roster fail.
    std::filesystem::create_directory(m_dir / "members.json");

    json reply = app.call("member.restore", {{"trash_id", entry["trash_id"]}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(std::filesystem::exists(m.dbPath));
    json trash = app.call("member.trash")["result"]["entries"];
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["id"], m.id);

    // once the roster can be saved again the member comes back from there
    std::filesystem::remove(m_dir / "members.json");
    // The trash id is read again from the listing rather than reused from the first deletion.
    json restored = app.call("member.restore", {{"trash_id", trash[0]["trash_id"]}});
    EXPECT_EQ(restored["result"]["id"], m.id) << restored;
    EXPECT_TRUE(std::filesystem::exists(m.dbPath));
}

TEST_F(ControlCommandsTest, ASecondServerOnTheSocketIsRefusedWhileTheFirstAnswers)
{
    ControlServer second(socketPath(), m_log, [this](const ControlRequest &request) {
        return m_commands->control(request);
    });
    try {
        // start must throw, because the first server still holds the socket.
        second.start();
        FAIL() << "a second server started";
    } catch (const ReceiverError &e) {
        EXPECT_NE(e.message().find("另一份接收服务"), std::string::npos);
    }
    // Stopping the refused server must leave the first one's socket answering.
    second.stop();
    LineClient client(socketPath());
    EXPECT_EQ(client.call("ping")["result"], json({{"pong", true}, {"v", 1}}));
}

TEST(ControlResultsTest, ANumberWithoutJsonFormFailsInsteadOfBecomingNull)
{
    TrashEntry entry;
    // NaN has no JSON form, so jsonObject throws instead of writing null.
    entry.deleted_at = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(ControlCommands::jsonObject(entry), ReceiverError);
    entry.deleted_at = 1;
    EXPECT_EQ(ControlCommands::jsonObject(entry)["deleted_at"], 1);
}

TEST_F(ControlCommandsTest, EveryCommandOfTheProtocolIsDispatched)
{
    for (const auto &info : ControlProtocol::commands) {
        // Each command is sent with empty arguments; the reply may be any error except the one for
        // an unknown command, and it must echo the request id.
        ControlResponse response =
            m_commands->control(ControlRequest{9, std::string(info.name), {}});
        EXPECT_EQ(response.id, 9);
        EXPECT_NE(response.error.value_or(""), "不认识的命令:" + std::string(info.name));
    }
}

} // namespace

TEST_F(ControlCommandsTest, CardsOfAMemberDeletedMeanwhileCreateNothingAndRestoreWorks)
{
    // The member as a background recomputation read it just before the deletion.
    const Member m = addMember("Grandma");
    LineClient app(socketPath());
    json entry = app.call("member.delete", {{"id", m.id}})["result"];
    ASSERT_TRUE(entry.contains("trash_id")) << entry;

    // Each read uses the copy of the member taken before the deletion; each must throw and must
    // not recreate the member's folder.
    for (const auto &read : std::vector<std::function<void()>>{
             [&] { m_service->cards(m); }, [&] { m_service->overview(m); },
             [&] {
                 std::lock_guard lock(m_service->dbLock());
                 m_service->openStore(m);
             }}) {
        try {
            read();
            ADD_FAILURE() << "read a deleted member";
        } catch (const ReceiverError &e) {
            EXPECT_EQ(e.message(), "成员已删除");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(m.dbPath).parent_path()));

    json restored = app.call("member.restore", {{"trash_id", entry["trash_id"]}});
    EXPECT_EQ(restored["ok"], true) << restored;
    EXPECT_TRUE(std::filesystem::exists(m.dbPath));
}

TEST_F(ControlCommandsTest, PingIsAnsweredWhileTheCoverageBuildsTheCounters)
{
    // A member whose records predate the counters: the first coverage builds them.
    Member m = m_roster->create("Grandpa", root());
    {
        HealthStore store(m.dbPath, true, m_log, false);
        // A recursive CTE inserts 20,000 records (i from 0 to 19999), alternating StepCount and
        // HeartRate across spread-out dates.
        store.exec(
            "INSERT INTO records (type, source_name, start_date, start_day, value, value_num)"
            " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)"
            " SELECT CASE i % 2 WHEN 0 THEN 'StepCount' ELSE 'HeartRate' END, 'Phone',"
            " printf('2023-%02d-%02d %02d:00:00 +0800', 1 + i % 12, 1 + i % 28, i % 24),"
            " printf('2023-%02d-%02d', 1 + i % 12, 1 + i % 28), CAST(i AS TEXT), i FROM n");
        // Emptying stat_meta makes the first coverage request rebuild the counters.
        store.exec("DELETE FROM stat_meta");
    }
    // Another writer of the file holds the build up for as long as the test likes, as a long
    // build on a large member would.
    sqlite::Db other(m.dbPath, 2 /* SQLITE_OPEN_READWRITE */, std::chrono::milliseconds(0));
    other.exec("BEGIN IMMEDIATE");
    LineClient app(socketPath());
    // request sends without waiting for the reply, which is collected later with replyTo.
    const auto coverage = app.request("member.coverage", {{"id", m.id}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 s for the log line that marks the start of the first rebuild.
    while (fs::readFile(m_dir / "receiver.log").find("首页计数表:首次重算") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);

    LineClient pinger(socketPath());
    for (int i = 0; i < 5; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(pinger.call("ping")["ok"], true);
        // Each ping must be answered within 100 ms while the rebuild is blocked, so the control
        // side keeps serving during a coverage.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 100ms);
    }
    EXPECT_FALSE(app.next(50ms)); // still building
    other.exec("COMMIT");
    const auto answer = app.replyTo(coverage);
    ASSERT_TRUE(answer);
    // Once the lock is released the coverage completes and counts all 20,000 records.
    EXPECT_EQ((*answer)["result"]["records"], 20000) << *answer;
}

// Reading the computer's name may take a child process (hostnamectl): local clients that each
// subscribe and stream status requests without reading the replies never keep a fresh client's
// status waiting.
TEST_F(ControlCommandsTest, AFreshClientsStatusIsAnsweredDuringAFloodOfStatusRequests)
{
    addMember("Kid");
    m_nameReadMs = 20;
    // Each flooding client subscribes and then sends 50 status requests, ids 2 to 51, without
    // reading any replies.
    std::string stream = R"({"id":1,"cmd":"events"})"
                         "\n";
    for (int i = 2; i < 52; ++i)
        stream += json{{"id", i}, {"cmd", "status"}}.dump() + "\n";
    std::vector<std::unique_ptr<LineClient>> flood;
    // Forty clients make 2,000 status requests, each of which would cost 20 ms if it read the
    // name.
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<LineClient>(socketPath()));
        ASSERT_TRUE(flood.back()->connected());
        flood.back()->send(stream);
    }

    const auto sent = std::chrono::steady_clock::now();
    LineClient fresh(socketPath());
    ASSERT_TRUE(fresh.connected());
    const json status = fresh.call("status");
    // a generous bound: the flood's 2,000 readings of the name alone would take 40 s
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    EXPECT_EQ(status["result"]["mac_name"], "Test Mac") << status;
    EXPECT_EQ(status["result"]["members"].size(), 1u);
    // read when the service started, and not again while it is fresh
    EXPECT_EQ(m_nameReads, 1);
}
