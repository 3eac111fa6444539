#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QNetworkAccessManager;
class QTimer;

namespace cindervale
{

class AppPreferences;

// One release as the update manifest describes it.
struct UpdateRelease
{
    std::string version;
    std::int64_t build = 0;
    std::optional<std::string> url;
    std::optional<std::map<std::string, std::string>> notes;

    bool operator==(const UpdateRelease &) const = default;

    // The note in Chinese when wanted and written, else the English one, else empty.
    QString note(bool preferChinese) const;
};

// The update manifest "version.json": {"mac": release or null}; members not listed are ignored.
namespace UpdateManifest
{

// The release the manifest offers, none when "mac" is absent or null. Throws ReceiverError when
// the body is not such a document: not JSON, a release without "version" or "build", or a listed
// member of the wrong kind ("url" must be an absolute address).
std::optional<UpdateRelease> decode(std::string_view body);

// A build number as text: an optional sign, then decimal digits only; 0 for anything else.
std::int64_t parseBuild(std::string_view text);
// The running app's build and version, as the build gave them.
std::int64_t localBuild();
QString localVersion();

// Newer than the local build and not at or below the skipped build.
bool isAvailable(const UpdateRelease &release, std::int64_t localBuild,
                 std::optional<std::int64_t> skippedBuild);

} // namespace UpdateManifest

// The app's fixed web addresses, all on the product's web site.
namespace Links
{

QUrl website();
QUrl privacy();
QUrl download();
QUrl aiClients();
QUrl versionManifest();
QUrl macDownload();
QUrl iphoneDownload();
QUrl privacyPolicy();

// Only https pages on the product's own host are opened from what a manifest says.
bool isProductPage(const QUrl &url);
// Where a release is downloaded: its own page when that is a product page, else download().
QUrl downloadPage(const UpdateRelease &release);

} // namespace Links

// Reads the update manifest 10 s after start and then 24 h after each check ended, and on
// demand; publishes the release a banner offers. Lives on the GUI thread; the request runs in
// Qt's network stack without blocking it.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    struct ManualResult
    {
        enum class Kind
        {
            newer,
            upToDate,
            failed,
        };
        Kind kind = Kind::failed;
        std::optional<UpdateRelease> release; // with newer

        bool operator==(const ManualResult &) const = default;
    };

    // The preferences hold the skipped build; they are not owned.
    explicit UpdateChecker(AppPreferences &preferences, QObject *parent = nullptr);
    ~UpdateChecker() override;

    const std::optional<UpdateRelease> &available() const { return m_available; }
    // The banner's "later".
    void clearAvailable();
    const std::optional<ManualResult> &lastManualResult() const { return m_lastManual; }

    // Once: the first check after the first delay, each further one a period after the last
    // ended. Later calls do nothing.
    void startPeriodicChecks();
    bool periodicChecksStarted() const { return m_timer != nullptr; }

    // Fetches and evaluates the manifest; `done` gets the release, or none when the check
    // failed. `available` follows the release on every check that got one.
    void check(std::function<void(std::optional<UpdateRelease>)> done = {});
    // The same, its outcome kept in lastManualResult().
    void checkManually(std::function<void()> done = {});
    // Remembers the release's build as skipped and hides the banner.
    void skip(const UpdateRelease &release);

    // What tests change: where the manifest is, the transfer time-out, the schedule and the
    // build the app counts as its own.
    void setManifestUrl(QUrl url) { m_manifestUrl = std::move(url); }
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    void setSchedule(std::chrono::milliseconds first, std::chrono::milliseconds period);
    void setLocalBuild(std::int64_t build) { m_localBuild = build; }
    std::int64_t localBuild() const;

Q_SIGNALS:
    void availableChanged();
    void lastManualResultChanged();
    // A periodic check ended.
    void periodicCheckDone();

private:
    void setAvailable(std::optional<UpdateRelease> release);

    AppPreferences &m_preferences;
    QNetworkAccessManager *m_network;
    QTimer *m_timer = nullptr;
    QUrl m_manifestUrl;
    std::chrono::milliseconds m_transferTimeout{15000};
    std::chrono::milliseconds m_firstDelay{10000};
    std::chrono::milliseconds m_period{24LL * 3600 * 1000};
    std::optional<std::int64_t> m_localBuild;
    std::optional<UpdateRelease> m_available;
    std::optional<ManualResult> m_lastManual;
};

} // namespace cindervale
