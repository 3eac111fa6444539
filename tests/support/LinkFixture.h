#pragma once

#include "FakeReceiver.h"
#include "ManualLinkClock.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "app/core/ReceiverLink.h"

#include <QSettings>
#include <chrono>
#include <gtest/gtest.h>

namespace cindervale::test
{

// A receiver link on a temporary data root with its own settings and a manual clock, talking to
// a fake receiver that lists two members, "p_mum" and "p_kid".
class LinkFixture : public testing::Test
{
protected:
    LinkFixture()
    {
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_kid", "Kid")});
        m_link.setBundledReceiver(std::nullopt);
        m_link.setLog([](const std::string &) {});
        m_link.setClock(m_clock.clock());
        m_link.setResubscribePauses(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    }

    // One refresh with its follow-up loads, waited for.
    void refreshed()
    {
        bool done = false;
        m_link.refresh(nullptr, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // Waits for a request method's callback.
    template <class T> T waitForResult(const std::function<void(std::function<void(T)>)> &call)
    {
        std::optional<T> result;
        call([&](T value) { result = std::move(value); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result ? std::move(*result) : T{};
    }

    void settle(int ms = 50)
    {
        waitFor([] { return false; }, ms);
    }

    TempDir m_dir;
    FakeReceiver m_fake{m_dir / "root"};
    ManualLinkClock m_clock;
    QSettings m_settings{QString::fromStdString((m_dir / "settings.ini").string()),
                         QSettings::IniFormat};
    AppPreferences m_preferences{m_settings};
    ReceiverLink m_link{(m_dir / "root").string(), &m_preferences};
};

} // namespace cindervale::test
