/*
 * Computes the texts and layout numbers of the home pane's items card, devices card and drop
 * target. The ItemsCardTexts functions read the metric catalog and pick Chinese or English through
 * AppTexts. DevicesCardModel::from splits the overview's sources once and sets the bar scale;
 * title, restLine and barWidth then read only that split and scale. HomeDrop::judge looks at
 * dropped URLs and gives either a zip path to import or a refusal text.
 */
#include "app/core/HomeDashboard.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "wire/MetricInfo.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace cindervale
{

namespace
{

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace

namespace ItemsCardTexts
{

QString title()
{
    return AppTexts::text("home.items.title",
                          {QString::number(static_cast<qlonglong>(MetricCatalog::all().size()))});
}

std::optional<QString> justSynced(const MetricCards *cards, const MemberOverview &overview)
{
    // Gives none when there are no cards, when the cards belong to another person, or when the
    // member has no session.
    if (!cards || cards->person_id != overview.person_id || overview.sessions.empty())
        return std::nullopt;
    const auto &types = overview.sessions.front().types;
    // Counts the member's cards whose key appears among the newest session's types.
    const auto n =
        std::count_if(cards->cards.begin(), cards->cards.end(), [&types](const MetricCard &card) {
            return types.find(card.key) != types.end();
        });
    return AppTexts::text("cards.justSynced", {QString::number(n)});
}

QString groupHeader(const MetricCatalog::Group &group, std::size_t rows, std::int64_t total)
{
    // The group's name is taken in Chinese or English according to AppTexts::isChinese.
    return AppTexts::text("home.items.group", {qs(AppTexts::isChinese() ? group.zh : group.en),
                                               QString::number(static_cast<qlonglong>(rows)),
                                               AppTexts::groupedNumber(total)});
}

QString unit(std::string_view key)
{
    const MetricCatalog::Item *item = catalogItem(key);
    // A key missing from the catalog gets an empty unit.
    if (!item)
        return {};
    return qs(AppTexts::isChinese() ? item->unitZh : item->unitEn);
}

bool openable(std::string_view key)
{
    return MetricInfo::entry(key) != nullptr;
}

} // namespace ItemsCardTexts

DevicesCardModel DevicesCardModel::from(const std::vector<DeviceStat> &devices)
{
    DevicesCardModel model;
    for (const DeviceStat &device : devices)
        (device.count > 2 ? model.listed : model.rest).push_back(device);
    if (!model.listed.empty()) {
        // The scale is the largest listed count; with nothing listed it stays 1.0.
        const auto largest = std::max_element(
            model.listed.begin(), model.listed.end(),
            [](const DeviceStat &a, const DeviceStat &b) { return a.count < b.count; });
        model.scale = static_cast<double>(largest->count);
    }
    return model;
}

QString DevicesCardModel::title() const
{
    return AppTexts::text("home.devices.title",
                          {QString::number(static_cast<qlonglong>(listed.size()))});
}

std::optional<QString> DevicesCardModel::restLine() const
{
    if (rest.empty())
        return std::nullopt;
    std::int64_t sum = 0;
    for (const DeviceStat &device : rest)
        sum += device.count;
    return AppTexts::text(
        "home.devices.rest",
        {QString::number(static_cast<qlonglong>(rest.size())), AppTexts::groupedNumber(sum)});
}

std::optional<QString> DevicesCardModel::merged(const DeviceStat &device)
{
    // A source with fewer than two aliases gets no merged note.
    if (device.aliases.size() < 2)
        return std::nullopt;
    return AppTexts::text("home.devices.merged",
                          {QString::number(static_cast<qlonglong>(device.aliases.size()))});
}

double DevicesCardModel::barWidth(double available, std::int64_t count) const
{
    // Example: available 200, count 50 and scale 100 give 100. Any result below 2, or a non-finite
    // one such as from a zero scale, becomes 2.
    const double width = available * static_cast<double>(count) / scale;
    return std::isfinite(width) ? std::max(2.0, width) : 2.0;
}

bool HomeDrop::carriesFiles(const QList<QUrl> &urls)
{
    // True when any URL is a local file, not only the first.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); });
}

HomeDrop HomeDrop::judge(const QList<QUrl> &urls)
{
    HomeDrop drop;
    // Only the first URL is judged: a non-file first URL is refused even when later ones are
    // files.
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        drop.refusal = AppTexts::text("home.drop.notFile");
        return drop;
    }
    const QString path = urls.front().toLocalFile();
    const QFileInfo info(path);
    // The suffix after the last dot is compared in lower case, so "a.ZIP" is accepted.
    if (info.suffix().toLower() != QStringLiteral("zip")) {
        drop.refusal = AppTexts::text("home.drop.notZip", {info.fileName()});
        return drop;
    }
    // On success only path is set and refusal stays none.
    drop.path = path.toStdString();
    return drop;
}

} // namespace cindervale
