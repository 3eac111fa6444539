/*
 * Decides whether a newer mac build is offered, from a JSON manifest on the product site.
 * UpdateManifest decodes the manifest's "mac" release and compares build numbers, Links builds
 * site addresses and vets a release's own address, and UpdateChecker fetches the manifest, keeps
 * the release on offer and emits availableChanged when it changes. Periodic checks run on one
 * single-shot timer that is re-armed only after each check ends; a manual check records a
 * ManualResult. A build skipped in the preferences is not put on offer by any check.
 */
#include "app/core/UpdateCheck.h"

#include "app/core/AppPreferences.h"
#include "platform/ReceiverError.h"
#include "wire/ProductLinks.h"
#include "wire/StrictJson.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <charconv>

#ifndef CV_APP_VERSION
// Without a defined version, localVersion shows "?"; without a build, localBuild parses the empty
// text to 0, so any manifest build above 0 is newer.
#define CV_APP_VERSION ""
#endif
#ifndef CV_APP_BUILD
#define CV_APP_BUILD ""
#endif

namespace cindervale
{

namespace
{

QUrl onSite(const char *path)
{
    // The path is appended to the website text as is, with no separator added.
    return QUrl(QString::fromUtf8(ProductLinks::website.data(),
                                  static_cast<qsizetype>(ProductLinks::website.size())) +
                QString::fromLatin1(path));
}

UpdateRelease readRelease(const StrictJson::Json &json)
{
    // A missing or mistyped required field throws StrictJson::Error; a url must parse strictly as
    // an absolute address or it throws too.
    StrictJson::expectObject(json);
    UpdateRelease release;
    release.version = StrictJson::required<std::string>(json, "version");
    release.build = StrictJson::required<std::int64_t>(json, "build");
    release.url = StrictJson::optional<std::string>(json, "url");
    release.notes = StrictJson::optional<std::map<std::string, std::string>>(json, "notes");
    if (release.url) {
        const QUrl url(QString::fromStdString(*release.url), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            throw StrictJson::Error("url", "not an absolute address");
    }
    return release;
}

} // namespace

QString UpdateRelease::note(bool preferChinese) const
{
    if (!notes)
        return {};
    // Chinese only when preferred and present; otherwise English, else empty.
    if (preferChinese)
        if (auto it = notes->find("zh-Hans"); it != notes->end())
            return QString::fromStdString(it->second);
    if (auto it = notes->find("en"); it != notes->end())
        return QString::fromStdString(it->second);
    return {};
}

namespace UpdateManifest
{

std::optional<UpdateRelease> decode(std::string_view body)
{
    // Parse errors and a body that is no object throw out of here; a manifest without "mac" gives
    // none, and errors inside it are rethrown under "mac".
    const StrictJson::Json json = StrictJson::parse(body);
    StrictJson::expectObject(json);
    const StrictJson::Json *mac = StrictJson::find(json, "mac");
    if (!mac)
        return std::nullopt;
    try {
        return readRelease(*mac);
    } catch (const StrictJson::Error &error) {
        throw error.under("mac");
    }
}

std::int64_t parseBuild(std::string_view text)
{
    bool negative = false;
    // The sign is taken off so the digit test sees only digits, then "-" is put back; "+" is left
    // off because from_chars does not take it. E.g. "+42" gives 42, "-7" −7, "4a" 0, "" 0, and a
    // value past the int64 range 0.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    std::int64_t value = 0;
    std::string signedText = negative ? "-" : "";
    signedText += text;
    const auto [end, error] =
        std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    return error == std::errc() && end == signedText.data() + signedText.size() ? value : 0;
}

std::int64_t localBuild()
{
    return parseBuild(CV_APP_BUILD);
}

QString localVersion()
{
    const QString version = QStringLiteral(CV_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("?") : version;
}

bool isAvailable(const UpdateRelease &release, std::int64_t local,
                 std::optional<std::int64_t> skippedBuild)
{
    // E.g. local build 10 with build 12 skipped: release 12 is not available, 13 is.
    return release.build > local && (!skippedBuild || *skippedBuild < release.build);
}

} // namespace UpdateManifest

namespace Links
{

QUrl website()
{
    return onSite("");
}
QUrl privacy()
{
    return onSite("privacy");
}
QUrl download()
{
    return macDownload();
}
QUrl aiClients()
{
    return onSite("ai-clients");
}
QUrl versionManifest()
{
    return onSite("version.json");
}
QUrl macDownload()
{
    return onSite("mac");
}
QUrl iphoneDownload()
{
    return onSite("iphone");
}
QUrl privacyPolicy()
{
    return onSite("privacy");
}

bool isProductPage(const QUrl &url)
{
    const QUrl site = website();
    // Only the scheme, user info, host (case ignored) and port are checked; any path on the site
    // passes.
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
           url.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           (url.port() == -1 || url.port() == 443);
}

QUrl downloadPage(const UpdateRelease &release)
{
    // A manifest address elsewhere is ignored in favour of the download page.
    if (release.url) {
        const QUrl url(QString::fromStdString(*release.url), QUrl::StrictMode);
        if (isProductPage(url))
            return url;
    }
    return download();
}

} // namespace Links

UpdateChecker::UpdateChecker(AppPreferences &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_network(new QNetworkAccessManager(this)),
      m_manifestUrl(Links::versionManifest())
{}

UpdateChecker::~UpdateChecker() = default;

std::int64_t UpdateChecker::localBuild() const
{
    // m_localBuild, when set, takes the place of the built-in number.
    return m_localBuild ? *m_localBuild : UpdateManifest::localBuild();
}

void UpdateChecker::setSchedule(std::chrono::milliseconds first, std::chrono::milliseconds period)
{
    // The first delay is read when periodic checks start, the period at each re-arm, so a new
    // period takes effect at the next wait.
    m_firstDelay = first;
    m_period = period;
}

void UpdateChecker::clearAvailable()
{
    setAvailable(std::nullopt);
}

void UpdateChecker::setAvailable(std::optional<UpdateRelease> release)
{
    // No signal when the release on offer is unchanged.
    if (release == m_available)
        return;
    m_available = std::move(release);
    Q_EMIT availableChanged();
}

void UpdateChecker::startPeriodicChecks()
{
    // A second call keeps the existing timer.
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The next wait starts when a check has ended, so a slow site never stacks checks up.
    connect(m_timer, &QTimer::timeout, this, [this] {
        check([this](std::optional<UpdateRelease>) {
            // Re-armed whether or not the check succeeded.
            m_timer->start(m_period);
            Q_EMIT periodicCheckDone();
        });
    });
    m_timer->start(m_firstDelay);
}

void UpdateChecker::check(std::function<void(std::optional<UpdateRelease>)> done)
{
    QNetworkRequest request(m_manifestUrl);
    // Neither read from nor written to the cache, so each check sees the site's current manifest.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed to the final answer, never from https down to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_transferTimeout.count()));
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        // deleteLater frees the reply after this handler returns.
        reply->deleteLater();
        std::optional<UpdateRelease> release;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only HTTP 200 without a network error is decoded; anything else leaves release empty.
        if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 200) {
            try {
                const QByteArray body = reply->readAll();
                release = UpdateManifest::decode(std::string_view(body.constData(), body.size()));
            } catch (const ReceiverError &) {
                release.reset();
            }
        }
        // A failed check leaves what is on offer unchanged; a decoded release sets or clears it.
        if (release)
            setAvailable(
                UpdateManifest::isAvailable(*release, localBuild(), m_preferences.skippedBuild())
                    ? release
                    : std::nullopt);
        // done gets the decoded release even when it is not offered, e.g. because it was skipped.
        if (done)
            done(release);
    });
}

void UpdateChecker::checkManually(std::function<void()> done)
{
    // The previous result is cleared at once, with a signal, so it is not shown while the check
    // runs.
    if (m_lastManual) {
        m_lastManual.reset();
        Q_EMIT lastManualResultChanged();
    }
    check([this, done = std::move(done)](std::optional<UpdateRelease> release) {
        ManualResult result;
        // The skipped build is not considered here: a skipped build above the local one is
        // reported as newer.
        if (!release)
            result.kind = ManualResult::Kind::failed;
        else if (release->build > localBuild())
            result = {ManualResult::Kind::newer, release};
        else
            result.kind = ManualResult::Kind::upToDate;
        m_lastManual = result;
        Q_EMIT lastManualResultChanged();
        if (done)
            done();
    });
}

void UpdateChecker::skip(const UpdateRelease &release)
{
    // The skip is stored, so isAvailable hides this build in later checks too.
    m_preferences.setSkippedBuild(release.build);
    setAvailable(std::nullopt);
}

} // namespace cindervale
