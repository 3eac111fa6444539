#include "app/core/LinkWorker.h"

#include "app/core/BootLog.h"

#include <system_error>
#include <thread>

namespace cindervale
{

void LinkWorker::Inbox::post(std::function<void()> task)
{
    std::lock_guard lock(m_lock);
    // Under the lock, so the owner cannot go away between the check and the post; events posted
    // before it went are discarded with it.
    if (m_owner)
        QMetaObject::invokeMethod(m_owner, std::move(task), Qt::QueuedConnection);
}

void LinkWorker::Inbox::close()
{
    std::lock_guard lock(m_lock);
    m_owner = nullptr;
}

LinkWorker::LinkWorker(QObject *owner) : m_inbox(std::make_shared<Inbox>(owner)) {}

LinkWorker::~LinkWorker()
{
    m_inbox->close();
}

void LinkWorker::start(std::function<void(Inbox &)> job)
{
    try {
        std::thread([inbox = m_inbox, job = std::move(job)] { job(*inbox); }).detach();
    } catch (const std::system_error &e) {
        bootLog(std::string("后台线程开不了:") + e.what());
    }
}

} // namespace cindervale
