#pragma once

#include "app/core/Stamp.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cindervale
{

class ReceiverLink;

// The health of the app's background services, as the toolbar's status button shows it: five
// checks, each good, warning or critical, read afresh from the link and the file system.
struct ServiceHealth
{
    struct Check
    {
        std::string id; // "recv", "root", "auto", "mcp" or "disk"
        QString name;
        StatusBadge::Kind kind = StatusBadge::Kind::good;
        QString detail;
    };

    // The button's headline: its tone picks the dot's colour (critical red, warning orange,
    // good green).
    struct Summary
    {
        StatusBadge::Kind tone = StatusBadge::Kind::good;
        QString title;
        QString detail;
    };

    // What the checks read of the machine; tests put their own in place.
    struct Probe
    {
        std::string unitPath; // the receiver's systemd user unit
        std::string mcpPath;  // the installed MCP server
        std::function<bool(const std::string &)> exists;
        std::function<bool(const std::string &)> executable;
        // Bytes free for the user on the volume of the path; negative when unknown.
        std::function<std::int64_t(const std::string &)> freeBytes;

        // The real files of the link's data root.
        static Probe of(const ReceiverLink &link);
    };

    std::vector<Check> checks;

    explicit ServiceHealth(const ReceiverLink &link);
    ServiceHealth(const ReceiverLink &link, const Probe &probe);
    explicit ServiceHealth(std::vector<Check> list) : checks(std::move(list)) {}

    // The first critical check decides; else the warnings are counted; else all is well.
    Summary worst() const;

    // The disk check of so many free bytes (negative: unknown).
    static Check disk(std::int64_t freeBytes);
    // The badge text of a check's kind.
    static QString label(StatusBadge::Kind kind);
};

} // namespace cindervale
