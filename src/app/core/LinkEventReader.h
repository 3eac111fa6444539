#pragma once

#include "control/ControlProtocol.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cindervale
{

// One subscription to the receiver's events, read on a thread of its own. When the connection
// ends (the receiver stopped or restarted) it subscribes again after a pause that doubles from
// `firstPause` up to `longestPause`, and starts from `firstPause` again once a subscription holds.
// stop() shuts the connection down, so a reader blocked on a quiet connection ends at once and
// delivers nothing more.
class LinkEventReader
{
public:
    struct Handlers
    {
        // Each event, in the order read; called on the reader's thread.
        std::function<void(ControlEvent)> event;
        // The receiver accepted a subscription; `afterFailure` when an attempt of this reader
        // failed before it (so events may have been missed meanwhile). Reader's thread.
        std::function<void(bool afterFailure)> subscribed;
    };

    LinkEventReader(std::string socketPath, Handlers handlers, std::chrono::milliseconds firstPause,
                    std::chrono::milliseconds longestPause);
    // Stops; the thread ends by itself without being waited for.
    ~LinkEventReader();
    LinkEventReader(const LinkEventReader &) = delete;
    LinkEventReader &operator=(const LinkEventReader &) = delete;

    void stop();

    struct Shared; // between the reader's thread and stop()

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace cindervale
