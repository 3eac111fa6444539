/*
 * Keeps one event subscription to the receiver alive on a detached thread, which opens a fresh
 * ControlClient per attempt, forwards its events and acceptance to the handlers, and retries after
 * a doubling pause. The thread and stop() meet only in Shared: the thread publishes its live
 * client there under the lock and clears it before the client is destroyed. stop() sets the flag,
 * interrupts whatever client is published and wakes a pause, so the thread returns at its next
 * check.
 */
#include "app/core/LinkEventReader.h"

#include "app/core/BootLog.h"
#include "control/ControlClient.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace cindervale
{

struct LinkEventReader::Shared
{
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    // Points at a ControlClient on the reader thread's stack; it is non-null only between
    // publishing and clearing under `lock`, so stop() never reaches a destroyed client.
    ControlClient *client = nullptr; // the reader's current client, for stop()

    // True when the full length passed without stop(); false as soon as `stopped` is set, and at
    // once if it already was, because the predicate is checked before waiting.
    bool pause(std::chrono::milliseconds length)
    {
        std::unique_lock guard(lock);
        return !wake.wait_for(guard, length, [this] { return stopped; });
    }
};

namespace
{

void readEvents(const std::shared_ptr<LinkEventReader::Shared> &shared, const std::string &path,
                const LinkEventReader::Handlers &handlers, std::chrono::milliseconds firstPause,
                std::chrono::milliseconds longestPause);

} // namespace

LinkEventReader::LinkEventReader(std::string socketPath, Handlers handlers,
                                 std::chrono::milliseconds firstPause,
                                 std::chrono::milliseconds longestPause)
    : m_shared(std::make_shared<Shared>())
{
    try {
        // The thread holds its own copy of the shared pointer, so Shared outlives the reader
        // object; detaching means the destructor never waits for it.
        std::thread([shared = m_shared, path = std::move(socketPath),
                     handlers = std::move(handlers), firstPause, longestPause] {
            readEvents(shared, path, handlers, firstPause, longestPause);
        }).detach();
    } catch (const std::system_error &e) {
        // When no thread can be started this is only logged; stop() still works on Shared, and no
        // handler is ever called.
        bootLog(std::string("事件线程开不了:") + e.what());
    }
}

LinkEventReader::~LinkEventReader()
{
    stop();
}

void LinkEventReader::stop()
{
    // Flag, interrupt and wake happen under the lock the thread uses to publish and clear its
    // client, so the interrupt reaches either a live client or none.
    std::lock_guard guard(m_shared->lock);
    m_shared->stopped = true;
    if (m_shared->client)
        m_shared->client->interrupt();
    m_shared->wake.notify_all();
}

namespace
{

void readEvents(const std::shared_ptr<LinkEventReader::Shared> &shared, const std::string &path,
                const LinkEventReader::Handlers &handlers, std::chrono::milliseconds firstPause,
                std::chrono::milliseconds longestPause)
{
    auto pause = firstPause;
    bool failedBefore = false;
    for (;;) {
        ControlClient client(path);
        {
            // A stop() that landed before this point ends the loop before the new client is
            // published.
            std::lock_guard guard(shared->lock);
            if (shared->stopped)
                return;
            shared->client = &client;
        }
        // Whether this attempt's subscription was accepted; it decides whether the backoff
        // restarts from `firstPause`.
        bool accepted = false;
        try {
            client.subscribe(
                [&](const ControlEvent &event) {
                    if (handlers.event)
                        handlers.event(event);
                },
                [&] {
                    accepted = true;
                    if (handlers.subscribed)
                        handlers.subscribed(failedBefore);
                });
        } catch (const std::exception &) {
            // the connection ended or was refused; try again after the pause
        }
        {
            // The client must be unpublished before the loop iteration ends and destroys it.
            std::lock_guard guard(shared->lock);
            shared->client = nullptr;
            if (shared->stopped)
                return;
        }
        // Set even after an accepted attempt, since a dropped connection may have lost events, so
        // every later acceptance reports true.
        failedBefore = true;
        if (accepted)
            pause = firstPause;
        if (!shared->pause(pause))
            return;
        // With a 1 s first pause and an 8 s longest, repeated failures wait 1, 2, 4, 8, 8 s; an
        // accepted attempt resets to 1 s, and the following wait is 2 s.
        pause = std::min(pause * 2, longestPause);
    }
}

} // namespace

} // namespace cindervale
