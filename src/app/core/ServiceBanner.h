#pragma once

#include <QString>
#include <optional>

namespace cindervale
{

// What the service-down banner shows. It exists while the receiver does not answer; a start it
// began makes it busy (the buttons give way to a progress indicator) until the start returns,
// and a start that failed leaves its message in the banner until the next start.
class ServiceBanner
{
public:
    static bool shown(bool serviceRunning) { return !serviceRunning; }

    bool busy() const { return m_busy; }
    const std::optional<QString> &failure() const { return m_failure; }

    // False (nothing to start) while a start is already running.
    bool begin();
    // The start returned: none on success, else its message.
    void finish(const std::optional<QString> &failure);

private:
    bool m_busy = false;
    std::optional<QString> m_failure;
};

} // namespace cindervale
