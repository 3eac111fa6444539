#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace cindervale
{

// Runs the receiver link's blocking work (control requests, pings, child processes) off the GUI
// thread and hands the results back to the owner's thread as queued calls. Each job gets a
// thread of its own, so a request that waits out its 60 s time-out never holds up another one.
// Once the worker is destroyed nothing more is delivered; jobs still running end on their own.
class LinkWorker
{
public:
    explicit LinkWorker(QObject *owner);
    ~LinkWorker();
    LinkWorker(const LinkWorker &) = delete;
    LinkWorker &operator=(const LinkWorker &) = delete;

    // Where results are posted; safe to keep and use from any thread.
    class Inbox
    {
    public:
        explicit Inbox(QObject *owner) : m_owner(owner) {}
        // Queues `task` onto the owner's thread; dropped once the owner is gone.
        void post(std::function<void()> task);
        void close();

    private:
        std::mutex m_lock;
        QObject *m_owner;
    };

    std::shared_ptr<Inbox> inbox() const { return m_inbox; }

    // `work` runs on a thread of its own; `done` then gets its result on the owner's thread.
    template <class Result> void run(std::function<Result()> work, std::function<void(Result)> done)
    {
        start([work = std::move(work), done = std::move(done)](Inbox &inbox) {
            auto result = std::make_shared<Result>(work());
            inbox.post([done, result] { done(std::move(*result)); });
        });
    }

private:
    void start(std::function<void(Inbox &)> job);

    std::shared_ptr<Inbox> m_inbox;
};

// `fn` as a callback that does nothing once `context` is destroyed (with no context: always
// runs) and nothing when empty. Made on the owner's thread.
template <class... Args>
std::function<void(Args...)> guarded(QObject *context, std::function<void(Args...)> fn)
{
    if (!fn)
        return [](Args...) {};
    if (!context)
        return fn;
    return [context = QPointer<QObject>(context), fn = std::move(fn)](Args... args) {
        if (context)
            fn(std::forward<Args>(args)...);
    };
}

} // namespace cindervale
