/*
 * Builds a receiver service for tests on a temporary data root, with its clock, name and choice
 * dialogs and host facts supplied by the fixture instead of the system. The environment's lambdas
 * read fixture fields and a shared FakeDialogs at call time, so a test steers the running service
 * by changing `now`, `dialogs->name`, `dialogs->choice` or `beforeStore`. start must run before
 * inProcess, macKey or pairedPhone, which all dereference `service`. Session rotations and control
 * events from the service are recorded under eventLock for later checks.
 */
#pragma once

#include "TempDir.h"
#include "TestPhone.h"
#include "platform/ReceiverError.h"
#include "receiver/ReceiverService.h"
#include "store/Logger.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cindervale::test
{

// Dialogs that answer as the test says; a gate can hold the name dialog open.
struct FakeDialogs
{
    // Guards every field below; askName holds it while it waits on `changed`.
    std::mutex lock;
    std::condition_variable changed;
    Interaction::NameAnswer name{Interaction::Outcome::answered, "Grandma"};
    Interaction::ChoiceAnswer choice{Interaction::Outcome::answered, 0};
    std::vector<std::vector<std::string>> choicesShown;
    int nameDialogs = 0;
    // While true, askName marks the dialog open and then blocks until release clears this, so a
    // test can act while the dialog is up.
    bool holdNameDialog = false;
    bool nameDialogOpen = false;

    void release()
    {
        std::lock_guard guard(lock);
        holdNameDialog = false;
        changed.notify_all();
    }
    void waitUntilNameDialogOpen()
    {
        std::unique_lock guard(lock);
        // The predicate form returns at once if askName opened the dialog before this wait began.
        changed.wait(guard, [this] { return nameDialogOpen; });
    }
};

// A receiver service on a fresh data root with a fake clock, fake dialogs and fixed host facts,
// reached in process.
struct ServiceFixture : ::testing::Test
{
    TempDir dir;
    double now = 1'700'000'000.0;
    std::shared_ptr<Logger> log =
        std::make_shared<Logger>(dir / "receiver.log", Logger::Level::debug, false);
    // Initialised in declaration order: `dir` and `log` must stay declared above this, since its
    // initialiser uses both.
    std::shared_ptr<Roster> roster =
        std::make_shared<Roster>(dir / "members.json", log, [this] { return now; });
    std::shared_ptr<PairSession> session = std::make_shared<PairSession>();
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::mutex eventLock;
    std::vector<ControlEvent> events;
    int rotationsAnnounced = 0;
    std::function<void()> beforeStore;
    std::unique_ptr<ReceiverService> service;

    ServiceEnvironment environment()
    {
        ServiceEnvironment env;
        env.clock = [this] { return now; };
        // Copying the shared pointer lets the lambdas keep the dialogs alive without capturing the
        // fixture.
        auto fake = dialogs;
        env.askName = [fake](const std::string &) {
            std::unique_lock guard(fake->lock);
            ++fake->nameDialogs;
            fake->nameDialogOpen = true;
            fake->changed.notify_all();
            // Waiting releases the lock, so the test thread can call release meanwhile.
            fake->changed.wait(guard, [&] { return !fake->holdNameDialog; });
            fake->nameDialogOpen = false;
            return fake->name;
        };
        env.choosePerson = [fake](const std::string &, const std::vector<std::string> &names) {
            std::lock_guard guard(fake->lock);
            fake->choicesShown.push_back(names);
            return fake->choice;
        };
        env.displayName = [] { return std::string("Family Mac"); };
        env.lanIP = [] { return std::string("10.0.0.5"); };
        env.accountName = [] { return std::string("Alex Doe"); };
        // Forwards through the fixture member, so a test can set or clear beforeStore after start;
        // if it is empty, nothing runs.
        env.beforeStore = [this] {
            if (beforeStore)
                beforeStore();
        };
        return env;
    }

    // Replaces any earlier service; the callbacks capture `this` and append under eventLock.
    ReceiverService &start(bool allowUI = true)
    {
        service = std::make_unique<ReceiverService>(roster, session, dir.path().string(), allowUI,
                                                    log, environment());
        service->setServiceName("health-test");
        service->setPort(8787);
        service->setOnSessionRotated([this] {
            std::lock_guard guard(eventLock);
            ++rotationsAnnounced;
        });
        service->setOnEvent([this](const ControlEvent &event) {
            std::lock_guard guard(eventLock);
            events.push_back(event);
        });
        return *service;
    }

    PhoneTransport inProcess()
    {
        return [this](const PhoneRequest &request) {
            HTTPRequest http{request.method, request.path, request.headers, request.body};
            // Runs on the caller's thread with no network in between.
            HTTPReply reply = service->handle(http);
            // What goes on the wire must survive serialisation.
            return PhoneReply{reply.status, nlohmann::json::parse(reply.body.dump())};
        };
    }

    std::string macKey() const { return service->transportKey().publicRaw(); }

    std::vector<std::string> eventNames()
    {
        std::lock_guard guard(eventLock);
        std::vector<std::string> names;
        for (const ControlEvent &event : events)
            names.push_back(event.name);
        return names;
    }

    std::string logText() const;

    // A paired phone and the member it belongs to.
    TestPhone pairedPhone(const std::string &device = "Test iPhone")
    {
        TestPhone phone(inProcess(), device);
        // Pairs with the session's current key; a failure is reported with the reply body, but the
        // phone is still returned.
        auto pairing = phone.pairWithKey(macKey(), session->key());
        EXPECT_TRUE(pairing.reply) << pairing.body.dump();
        // Moves the fake clock on by the service's pair interval before the next step.
        now += ReceiverService::pairInterval;
        return phone;
    }
};

} // namespace cindervale::test
