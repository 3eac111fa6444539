#pragma once

#include "control/MemberOverview.h"
#include "control/SeriesResults.h"
#include "wire/MetricCatalog.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The rules of the home pane's data items card.
namespace ItemsCardTexts
{

// "home.items.title" with the number of catalog metrics.
QString title();
// In the cards mode: how many of the member's cards the newest sync session brought; none while
// the link holds no cards of this member or the member has no session.
std::optional<QString> justSynced(const MetricCards *cards, const MemberOverview &overview);
// A group's header: its name, its number of rows and their records.
QString groupHeader(const MetricCatalog::Group &group, std::size_t rows, std::int64_t total);
// The catalog's counting word of the row's records; empty for a kind the catalog lacks.
QString unit(std::string_view key);
// A row opens the metric's history when the app knows how to draw it.
bool openable(std::string_view key);

} // namespace ItemsCardTexts

// The home pane's card of the member's sources: every source with three records or more gets a
// row with a bar against the largest; the others are summed up in one line.
struct DevicesCardModel
{
    std::vector<DeviceStat> listed;
    std::vector<DeviceStat> rest;
    double scale = 1.0;

    // The overview's sources in its order (the receiver sends the largest first).
    static DevicesCardModel from(const std::vector<DeviceStat> &devices);

    QString title() const;
    // "home.devices.rest" with the number of small sources and their records; none without any.
    std::optional<QString> restLine() const;
    // "home.devices.merged" for a source whose name has two spellings or more.
    static std::optional<QString> merged(const DeviceStat &device);
    // The bar of a source in an area of the given width: proportional, at least 2 points.
    double barWidth(double available, std::int64_t count) const;
};

// What a drop on the home pane does: the path of the first dropped file when it is a zip
// archive (in any letter case), else the reason why nothing is imported.
struct HomeDrop
{
    std::optional<std::string> path;
    std::optional<QString> refusal;

    // Drags that carry no file are not taken at all.
    static bool carriesFiles(const QList<QUrl> &urls);
    static HomeDrop judge(const QList<QUrl> &urls);
};

} // namespace cindervale
