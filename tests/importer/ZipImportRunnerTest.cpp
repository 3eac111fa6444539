// The import runner against a service of the test's own: a stop during a take-back, and the hold
// a deletion puts on a member's imports.
#include "importer/ZipImportRunner.h"

#include "ErrorMessage.h"
#include "ExportXML.h"
#include "TempDir.h"
#include "ZipWriter.h"
#include "platform/Fs.h"
#include "store/Logger.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// An export whose records all go to the store before the reader finds the archive damaged.
std::string exportFailingAtItsEnd()
{
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(50, 1));
    std::string bytes = w.bytes();
    ZipWriter::breakChecksum(bytes, "apple_health_export/export.xml");
    return bytes;
}

// A runner whose service stores nothing, and each step of whose take-backs takes ten seconds of
// the test's clock, the first waiting until the test lets it go on.
struct FakeService
{
    TempDir dir;
    std::shared_ptr<Logger> log =
        std::make_shared<Logger>(dir / "receiver.log", Logger::Level::debug, false);
    std::atomic<double> now{1000};
    int stepsNeeded = 0;
    std::atomic<int> steps{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool goOn = false;
    ZipImportRunner runner{service(), log};

    ZipImportRunner::Service service()
    {
        ZipImportRunner::Service s;
        s.dataRoot = dir.path().string();
        s.clock = [this] { return now.load(); };
        s.begin = [](const Member &) { return std::int64_t{1}; };
        s.store = [](const Member &, std::int64_t, const IngestPayload &) {
            return IngestOutcome{};
        };
        s.finish = [](const Member &, std::int64_t, const std::optional<ImportLedger> &) {};
        s.undoStep = [this](const Member &, std::int64_t) {
            std::unique_lock lock(mutex);
            if (++steps == 1) {
                changed.notify_all();
                changed.wait(lock, [&] { return goOn; });
            }
            now = now + 10;
            return steps >= stepsNeeded;
        };
        return s;
    }

    Member member(const std::string &id)
    {
        Member m;
        m.id = id;
        m.name = id;
        m.dbPath = (dir / id / "health.db").string();
        return m;
    }

    std::string archive()
    {
        const auto path = dir / "damaged.zip";
        fs::writeFileAtomic(path, exportFailingAtItsEnd());
        return path.string();
    }
};

} // namespace

TEST(ZipImportRunner, AStopFinishesATakeBackWithinItsTimeElseLeavesItBetweenTwoSteps)
{
    struct Case
    {
        const char *name;
        double seconds; // the stop's time
        int stepsNeeded;
        int stepsTaken;
        bool finished;
    };
    for (const Case &c :
         {Case{"within its time", 60, 4, 4, true}, Case{"past its time", 25, 100, 3, false}}) {
        SCOPED_TRACE(c.name);
        FakeService fake;
        fake.stepsNeeded = c.stepsNeeded;
        const std::string zip = fake.archive();
        fake.runner.start(fake.member("p1"), zip, false);
        {
            std::unique_lock lock(fake.mutex);
            fake.changed.wait(lock, [&] { return fake.steps > 0; });
        }
        std::thread stopper([&] { fake.runner.stop(c.seconds); });
        // Stopping once no import may start any more.
        while (messageOf([&] { fake.runner.start(fake.member("p2"), zip, false); }) !=
               "接收服务正在退出")
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard lock(fake.mutex);
            fake.goOn = true;
        }
        fake.changed.notify_all();
        stopper.join();

        EXPECT_FALSE(fake.runner.running());
        EXPECT_EQ(fake.steps, c.stepsTaken);
        const std::optional<ImportStatus> last = fake.runner.status("p1");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->stage, ImportStatus::Stage::failed);
        const std::string log = fs::readFile(fake.dir / "receiver.log");
        EXPECT_NE(log.find("正在撤回失败的导入,撤回完再退出"), std::string::npos);
        EXPECT_EQ(log.find("接收服务要退出,失败的导入没撤回完,下次启动时接着撤回") ==
                      std::string::npos,
                  c.finished)
            << log;
    }
}

TEST(ZipImportRunner, NoImportOfAMemberStartsWhileItIsHeldOffAndNoHoldWhileOneIsClaimed)
{
    FakeService fake;
    fake.stepsNeeded = 1;
    const std::string zip = fake.archive();
    ASSERT_TRUE(fake.runner.holdOff("p1"));
    ASSERT_TRUE(fake.runner.holdOff("p1")); // two deletions of one member at once
    EXPECT_EQ(messageOf([&] { fake.runner.start(fake.member("p1"), zip, false); }),
              "这个成员正在删除或已删除,不能导入");
    fake.runner.letIn("p1");
    EXPECT_EQ(messageOf([&] { fake.runner.start(fake.member("p1"), zip, false); }),
              "这个成员正在删除或已删除,不能导入");
    fake.runner.letIn("p1");

    // Claimed: no hold, until the import has ended.
    fake.runner.start(fake.member("p1"), zip, false);
    EXPECT_FALSE(fake.runner.holdOff("p1"));
    {
        std::unique_lock lock(fake.mutex);
        fake.changed.wait(lock, [&] { return fake.steps > 0; });
        fake.goOn = true;
    }
    fake.changed.notify_all();
    fake.runner.waitIdle();
    EXPECT_TRUE(fake.runner.holdOff("p1"));
    // Another member's imports are not held off.
    EXPECT_EQ(messageOf([&] { fake.runner.start(fake.member("p2"), zip, false); }), "no failure");
    fake.runner.waitIdle();
}
