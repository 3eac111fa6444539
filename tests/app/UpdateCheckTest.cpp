/*
 * Tests the update manifest decoder, the choice of download links and UpdateChecker against a
 * loopback HTTP server. The fixture keeps preferences in an INI file in a temp dir, so a skipped
 * build persists between checks. It points the checker at the server and claims local build 100.
 * manual() starts a manual check and waits for its callback before reading lastManualResult.
 * Manual and periodic checks both update the available release shown as a banner, but only manual
 * checks set a result.
 */
#include "app/core/UpdateCheck.h"

#include "LoopbackHttp.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "platform/ReceiverError.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;
using Kind = UpdateChecker::ManualResult::Kind;

namespace
{

// A minimal manifest with version 2.0 and the given build. extra is spliced in raw just before the
// closing braces, so it must begin with a comma.
QByteArray manifest(std::int64_t build, const char *extra = "")
{
    return QByteArray(R"({"mac":{"version":"2.0","build":)") + QByteArray::number(build) + extra +
           "}}";
}

class UpdateCheck : public testing::Test
{
protected:
    // Settings live in m_dir, the preferences wrap the settings and the checker reads the
    // preferences. Their declaration order gives this construction order.
    UpdateCheck()
        : m_settings(QString::fromStdString((m_dir / "settings.ini").string()),
                     QSettings::IniFormat),
          m_preferences(m_settings), m_checker(m_preferences)
    {
        m_checker.setManifestUrl(m_http.url());
        m_checker.setLocalBuild(100);
    }

    // A callback that never comes fails the test through the EXPECT, yet whatever result is stored
    // is still returned.
    std::optional<UpdateChecker::ManualResult> manual()
    {
        bool done = false;
        m_checker.checkManually([&] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return m_checker.lastManualResult();
    }

    TempDir m_dir;
    QSettings m_settings;
    AppPreferences m_preferences;
    LoopbackHttp m_http;
    UpdateChecker m_checker;
};

} // namespace

TEST(UpdateManifest, DecodesStrictly)
{
    // Only the mac entry is read; unknown keys such as extra are ignored and the windows entry is
    // not looked at.
    const auto release = UpdateManifest::decode(
        R"({"mac":{"version":"1.4","build":140,"url":"https://cindervale.app/mac/1.4",)"
        R"("notes":{"en":"Faster","zh-Hans":"更快"},"extra":1},"windows":{}})");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.4");
    EXPECT_EQ(release->build, 140);
    // note(true) picks the zh-Hans note, note(false) the English one.
    EXPECT_EQ(release->note(true), QStringLiteral("更快"));
    EXPECT_EQ(release->note(false), QStringLiteral("Faster"));
    // A null or missing mac entry means no release, not an error.
    EXPECT_FALSE(UpdateManifest::decode(R"({"mac":null})"));
    EXPECT_FALSE(UpdateManifest::decode(R"({})"));

    // Wrong shapes throw ReceiverError: text that isn't JSON, a root that isn't an object, a mac
    // that isn't an object, a missing version, a build that is a string or a fraction, a url that
    // isn't an address or isn't a string, and a note that isn't a string.
    for (const char *bad :
         {R"(not json)", R"([])", R"({"mac":[]})", R"({"mac":{"build":1}})",
          R"({"mac":{"version":"1","build":"2"}})", R"({"mac":{"version":"1","build":2.5}})",
          R"({"mac":{"version":"1","build":2,"url":"not an address"}})",
          R"({"mac":{"version":"1","build":2,"url":5}})",
          R"({"mac":{"version":"1","build":2,"notes":{"en":3}}})"})
        EXPECT_THROW(UpdateManifest::decode(bad), ReceiverError) << bad;
}

TEST(UpdateManifest, NotesFallBackToEnglishOnly)
{
    // With only an English note, asking for Chinese falls back to English.
    UpdateRelease release{"1", 1, std::nullopt, std::map<std::string, std::string>{{"en", "E"}}};
    EXPECT_EQ(release.note(true), QStringLiteral("E"));
    // With no English note the text is empty even though other languages exist, and missing notes
    // give empty too.
    release.notes = {{"zh-Hans", "中"}, {"fr", "F"}};
    EXPECT_EQ(release.note(false), QString());
    release.notes.reset();
    EXPECT_EQ(release.note(true), QString());
}

TEST(UpdateManifest, BuildNumbersParseAsWholeDecimalNumbersOnly)
{
    // Only an optional sign followed by digits parses. Anything else, including a leading space, a
    // lone sign or a value too large for int64, gives 0.
    const std::pair<const char *, std::int64_t> cases[] = {
        {"42", 42}, {"+7", 7},  {"-3", -3},
        {"1.2", 0}, {"", 0},    {"+", 0},
        {"12a", 0}, {" 12", 0}, {"99999999999999999999", 0}};
    for (const auto &[text, build] : cases)
        EXPECT_EQ(UpdateManifest::parseBuild(text), build) << text;
}

TEST(UpdateLinks, OnlyHttpsPagesOfTheProductHostAreOpened)
{
    EXPECT_EQ(Links::versionManifest().toString(),
              QStringLiteral("https://cindervale.app/version.json"));
    EXPECT_EQ(Links::iphoneDownload().toString(), QStringLiteral("https://cindervale.app/iphone"));
    // Without a url the generic download page is used.
    UpdateRelease release{"2", 2, std::nullopt, std::nullopt};
    EXPECT_EQ(Links::downloadPage(release), Links::download());
    release.url = "https://cindervale.app/mac/2";
    EXPECT_EQ(Links::downloadPage(release).toString(),
              QStringLiteral("https://cindervale.app/mac/2"));
    // Any url that isn't https on exactly the product host, with the default port and no user
    // part, falls back to the generic download page.
    for (const char *foreign : {"http://cindervale.app/mac", "https://cindervale.app.evil.test/mac",
                                "https://user@cindervale.app/mac", "file:///etc/passwd",
                                "https://cindervale.app:8443/"}) {
        release.url = foreign;
        EXPECT_EQ(Links::downloadPage(release), Links::download()) << foreign;
    }
}

TEST_F(UpdateCheck, DecisionTable)
{
    struct Case
    {
        const char *name;
        int status;
        QByteArray body;
        std::optional<std::int64_t> skipped;
        std::optional<std::int64_t> available; // the banner's build afterwards
        Kind manual;
    };
    // Local build is 100. A higher build becomes available and reports newer, and an equal or
    // lower one clears the banner and reports up to date. A build equal to the skipped one still
    // reports newer to the manual check but sets no banner; one above it shows.
    const Case cases[] = {
        {"newer", 200, manifest(101), std::nullopt, 101, Kind::newer},
        {"same build clears", 200, manifest(100), std::nullopt, std::nullopt, Kind::upToDate},
        {"older", 200, manifest(12), std::nullopt, std::nullopt, Kind::upToDate},
        {"skipped build", 200, manifest(120), 120, std::nullopt, Kind::newer},
        {"above the skipped build", 200, manifest(121), 120, 121, Kind::newer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resets between cases: no banner and no stored skipped build.
        m_checker.clearAvailable();
        m_settings.remove(QString::fromLatin1(AppPreferences::skippedBuildKey));
        if (c.skipped)
            m_preferences.setSkippedBuild(*c.skipped);
        m_http.answer(c.status, c.body);
        const auto result = manual();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, c.manual);
        EXPECT_EQ(m_checker.available() ? std::optional(m_checker.available()->build)
                                        : std::nullopt,
                  c.available);
    }
    // The request is a plain GET of the manifest.
    EXPECT_TRUE(m_http.lastRequest().startsWith("GET /version.json HTTP/1.1"));
}

TEST_F(UpdateCheck, FailuresKeepTheBannerAndReportFailed)
{
    // A first successful check sets the banner at build 150, which every failure below must keep.
    m_http.answer(200, manifest(150));
    manual();
    ASSERT_TRUE(m_checker.available());

    // Fails on a non-200 status even with a valid body, on a redirect with no Location, on a body
    // that isn't JSON, on a null mac and on a mac without version.
    const std::pair<int, QByteArray> failures[] = {{404, manifest(160)},
                                                   {204, {}},
                                                   {304, {}},
                                                   {301, {}},
                                                   {200, "not json"},
                                                   {200, R"({"mac":null})"},
                                                   {200, R"({"mac":{"build":170}})"}};
    for (const auto &[status, body] : failures) {
        SCOPED_TRACE(status);
        m_http.answer(status, body);
        EXPECT_EQ(manual()->kind, Kind::failed);
        ASSERT_TRUE(m_checker.available());
        EXPECT_EQ(m_checker.available()->build, 150);
    }

    // A site that accepts the connection and never answers runs into the transfer time-out.
    m_http.silence();
    // A short transfer time-out so the silent server makes the check fail quickly.
    m_checker.setTransferTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(manual()->kind, Kind::failed);
    EXPECT_EQ(m_checker.available()->build, 150);
}

TEST_F(UpdateCheck, RedirectsAreFollowedToTheFinalAnswer)
{
    // The site moved its manifest: the check reads it where it went, through two hops.
    m_http.answer(404, {});
    // Every unrouted path answers 404, so only these routes succeed. The first hop gives a
    // relative Location and the second an absolute one.
    m_http.route("/version.json", 301, {}, "Location: /v2/version.json\r\n");
    m_http.route("/v2/version.json", 302, {},
                 "Location: " + m_http.url("/v3.json").toEncoded() + "\r\n");
    m_http.route("/v3.json", 200, manifest(140));
    const auto result = manual();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Kind::newer);
    ASSERT_TRUE(m_checker.available());
    EXPECT_EQ(m_checker.available()->build, 140);
    // One request per hop: two redirects and the final answer.
    EXPECT_EQ(m_http.requests(), 3);

    // A redirect that ends nowhere is a failed check.
    m_http.route("/v3.json", 404, {});
    // The last hop now answers 404, so the chain fails and the banner from the earlier check
    // stays.
    EXPECT_EQ(manual()->kind, Kind::failed);
    EXPECT_EQ(m_checker.available()->build, 140);
}

TEST_F(UpdateCheck, SkipHidesUntilAHigherBuild)
{
    m_http.answer(200, manifest(130));
    manual();
    ASSERT_TRUE(m_checker.available());
    // skip stores the build in preferences and hides the banner at once.
    m_checker.skip(*m_checker.available());
    EXPECT_FALSE(m_checker.available());
    EXPECT_EQ(m_preferences.skippedBuild(), 130);

    bool done = false;
    // A check of the same skipped build keeps the banner hidden; the callback's argument is not
    // used here.
    m_checker.check([&](auto) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(m_checker.available());
    // One build above the skipped one shows again.
    m_http.answer(200, manifest(131));
    done = false;
    m_checker.check([&](auto) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(m_checker.available());
    EXPECT_EQ(m_checker.available()->build, 131);
}

TEST_F(UpdateCheck, PeriodicChecksStartOnceAndWaitFromTheEndOfEachCheck)
{
    m_http.answer(200, manifest(101));
    // The first check comes 50 ms after starting, and each later one 1500 ms after the previous
    // check ends.
    m_checker.setSchedule(std::chrono::milliseconds(50), std::chrono::milliseconds(1500));
    QSignalSpy done(&m_checker, &UpdateChecker::periodicCheckDone);
    m_checker.startPeriodicChecks();
    // The second start must not add a second schedule.
    m_checker.startPeriodicChecks();
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    EXPECT_TRUE(m_checker.available());
    EXPECT_FALSE(m_checker.lastManualResult()); // periodic checks leave the About line alone
    // A second task would have asked at the same moment as the first.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(m_http.requests(), 1);
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
    // The gap is measured from the end of the first check; 1400 rather than 1500 leaves room for
    // timer slack.
    EXPECT_GE(sinceFirst.elapsed(), 1400);
    EXPECT_EQ(m_http.requests(), 2);
}
