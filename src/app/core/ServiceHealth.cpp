/*
 * Builds the service health report from a receiver link and a probe of the file system, then
 * reduces it to one headline. The link-only constructor makes a Probe from the link and hands it
 * to the probe constructor, which appends the receiver, data root, autostart, MCP and disk checks
 * in that fixed order. Because worst scans that order, the receiver's detail wins when several
 * checks are critical. Tests can pass their own probe, or a ready list of checks, so the machine
 * is never read.
 */
#include "app/core/ServiceHealth.h"

#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"
#include "app/core/ReceiverLink.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>

namespace cindervale
{

namespace
{

using Kind = StatusBadge::Kind;

// A passing check is always Kind::good; a failing one takes `otherwise`, which is critical for the
// receiver and data root and a warning for the rest.
ServiceHealth::Check check(const char *id, const char *name, bool good, Kind otherwise,
                           QString detail)
{
    return {id, AppTexts::text(name), good ? Kind::good : otherwise, std::move(detail)};
}

} // namespace

ServiceHealth::Probe ServiceHealth::Probe::of(const ReceiverLink &link)
{
    Probe probe;
    probe.unitPath = link.serviceUnitPath();
    probe.mcpPath = HelperInstall::installedPath(HelperInstall::mcpName, link.dataRoot());
    // The lambdas capture nothing and the paths are held as strings, so the probe keeps no
    // reference to the link.
    probe.exists = [](const std::string &path) {
        return QFileInfo::exists(QString::fromStdString(path));
    };
    probe.executable = [](const std::string &path) {
        const QFileInfo info(QString::fromStdString(path));
        return info.isFile() && info.isExecutable();
    };
    // An invalid or unready volume gives -1, which disk reports as unknown rather than as zero
    // free bytes.
    probe.freeBytes = [](const std::string &path) -> std::int64_t {
        const QStorageInfo volume(QString::fromStdString(path));
        if (!volume.isValid() || !volume.isReady())
            return -1;
        return volume.bytesAvailable();
    };
    return probe;
}

ServiceHealth::ServiceHealth(const ReceiverLink &link) : ServiceHealth(link, Probe::of(link)) {}

ServiceHealth::ServiceHealth(const ReceiverLink &link, const Probe &probe)
{
    const bool running = link.serviceRunning();
    checks.push_back(
        check("recv", "svc.receiver", running, Kind::critical,
              running ? AppTexts::text("svc.receiver.ok", {QString::number(link.status().port)})
                      : AppTexts::text("svc.receiver.down")));
    const bool rootOK = link.status().data_root_ok;
    checks.push_back(check("root", "svc.dataRoot", rootOK, Kind::critical,
                           AppTexts::text(rootOK ? "svc.dataRoot.ok" : "svc.dataRoot.bad")));
    // An empty std::function counts as a failed check instead of being called, so a test probe may
    // leave exists or executable unset.
    const bool unit = probe.exists && probe.exists(probe.unitPath);
    checks.push_back(check("auto", "svc.autostart", unit, Kind::warning,
                           AppTexts::text(unit ? "svc.autostart.ok" : "svc.autostart.no")));
    const bool mcp = probe.executable && probe.executable(probe.mcpPath);
    checks.push_back(check("mcp", "svc.mcp", mcp, Kind::warning,
                           AppTexts::text(mcp ? "svc.mcp.ok" : "svc.mcp.no")));
    // Without a freeBytes function the disk check falls back to unknown, which is a warning.
    checks.push_back(disk(probe.freeBytes ? probe.freeBytes(link.dataRoot()) : -1));
}

ServiceHealth::Check ServiceHealth::disk(std::int64_t freeBytes)
{
    Check c{"disk", AppTexts::text("svc.disk"), Kind::warning, AppTexts::text("svc.disk.unknown")};
    if (freeBytes < 0)
        return c;
    // Scaling by 2^-30 turns bytes into GiB: 268435456 bytes is 0.25 GiB, which is critical and
    // shows as 0.
    const double gib = std::ldexp(static_cast<double>(freeBytes), -30);
    // Below 0.5 GiB is critical, from 0.5 up to under 3 is a warning, and 3 or more is good.
    c.kind = gib < 0.5 ? Kind::critical : gib < 3.0 ? Kind::warning : Kind::good;
    c.detail = AppTexts::text("svc.disk.free", {QString::number(gib, 'f', 0)});
    return c;
}

ServiceHealth::Summary ServiceHealth::worst() const
{
    const auto critical = std::find_if(checks.begin(), checks.end(),
                                       [](const Check &c) { return c.kind == Kind::critical; });
    // Only the first critical check's detail reaches the summary, and the remaining checks are not
    // counted.
    if (critical != checks.end())
        return {Kind::critical, AppTexts::text("svc.state.down"), critical->detail};
    // With no critical check, every warning counts; a missing autostart unit and a missing MCP
    // server give a count of 2.
    const auto warnings = std::count_if(checks.begin(), checks.end(),
                                        [](const Check &c) { return c.kind == Kind::warning; });
    if (warnings > 0)
        return {Kind::warning, AppTexts::text("svc.state.warn"),
                AppTexts::text("svc.state.warnDetail", {QString::number(warnings)})};
    // The count is the size of whatever list was given, which is five for the link constructors.
    return {Kind::good, AppTexts::text("svc.state.ok"),
            AppTexts::text("svc.state.okDetail", {QString::number(checks.size())})};
}

QString ServiceHealth::label(StatusBadge::Kind kind)
{
    switch (kind) {
    case Kind::good:
        return AppTexts::text("svc.good");
    case Kind::warning:
    // Serious has no text of its own and reads as a warning.
    case Kind::serious:
        return AppTexts::text("svc.warn");
    case Kind::critical:
        return AppTexts::text("svc.bad");
    case Kind::none:
        break;
    }
    // Kind::none breaks out of the switch to a dash.
    return QStringLiteral("—");
}

} // namespace cindervale
