// Building and painting the metric card grid of every catalog metric, as the data tab shows it
// (Release, Qt's offscreen platform, one 1,000-point-wide grid of four columns).
#include "AppBench.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "wire/AppleFormat.h"
#include "wire/MetricCardRules.h"
#include "wire/MetricCatalog.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>

using namespace cindervale;

namespace
{

constexpr int gridWidth = 1000;

// One card per catalog metric that gets cards, with a full week of sparkline and a comparison
// where the metric has one: the most the grid ever shows.
MetricCards everyCatalogCard()
{
    MetricCards cards;
    cards.person_id = "p_bench";
    const double now = static_cast<double>(std::time(nullptr));
    cards.today = AppleFormat::dayParser().format(now);
    int index = 0;
    for (const MetricCatalog::Item &item : MetricCatalog::all()) {
        if (MetricCardRules::hiddenInCards().contains(item.key))
            continue;
        ++index;
        const MetricInfo::Entry *info = MetricInfo::entry(item.key);
        const auto chart = info ? info->chart : MetricInfo::Chart::bar;
        MetricCard card;
        card.key = item.key;
        card.last = AppleFormat::stampParser().format(now - index * 600);
        card.age = index % 9;
        card.day = AppleFormat::dayParser().format(now - card.age * 86400.0);
        card.v = 40.0 + index * 13.7;
        card.label = chart == MetricInfo::Chart::bar       ? "today"
                     : chart == MetricInfo::Chart::band    ? "avg"
                     : chart == MetricInfo::Chart::sleep   ? "night"
                     : chart == MetricInfo::Chart::list    ? "event"
                     : chart == MetricInfo::Chart::stacked ? "today"
                                                           : "latest";
        if (chart == MetricInfo::Chart::band) {
            card.lo = *card.v * 0.8;
            card.hi = *card.v * 1.3;
            card.mean = *card.v * 1.02;
        }
        if (chart == MetricInfo::Chart::stacked)
            card.note = "Running";
        for (int day = 6; day >= 0; --day) {
            const double v = *card.v * (0.7 + 0.1 * ((index + day) % 6));
            SparkPoint point{AppleFormat::dayParser().format(now - day * 86400.0), v, std::nullopt,
                             std::nullopt};
            if (chart == MetricInfo::Chart::band) {
                point.lo = v * 0.8;
                point.hi = v * 1.3;
            }
            card.spark.push_back(point);
        }
        if (MetricCardRules::compare().contains(item.key))
            card.cmp = CardCompare{"sameTime", *card.v, *card.v * 0.9, 30};
        cards.cards.push_back(std::move(card));
    }
    return cards;
}

// Builds the grid of every card, lays it out and paints all of it.
void BuildAndPaintGrid(benchmark::State &state)
{
    const MetricCards cards = everyCatalogCard();
    const std::set<std::string, std::less<>> pinned{"HeartRate", "StepCount"};
    QImage canvas;
    for (auto _ : state) {
        MetricCardGrid grid([](const std::string &) {}, [](const std::string &) {});
        grid.setCards(cards.cards, cards.today, pinned, DisplayUnits::System::metric);
        grid.resize(gridWidth, grid.heightForWidth(gridWidth));
        if (canvas.size() != grid.size()) {
            canvas = QImage(grid.size(), QImage::Format_ARGB32_Premultiplied);
        }
        canvas.fill(Qt::white);
        grid.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["cards"] = static_cast<double>(cards.cards.size());
}
BENCHMARK(BuildAndPaintGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Painting a built grid again (a scroll or a hover repaints), all of it.
void RepaintGrid(benchmark::State &state)
{
    const MetricCards cards = everyCatalogCard();
    MetricCardGrid grid([](const std::string &) {}, [](const std::string &) {});
    grid.setCards(cards.cards, cards.today, {}, DisplayUnits::System::metric);
    grid.resize(gridWidth, grid.heightForWidth(gridWidth));
    QImage canvas(grid.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::white);
        grid.render(&canvas);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(RepaintGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A new cards reply for the same member: every card updated in place.
void UpdateGrid(benchmark::State &state)
{
    const MetricCards cards = everyCatalogCard();
    MetricCardGrid grid([](const std::string &) {}, [](const std::string &) {});
    grid.setCards(cards.cards, cards.today, {}, DisplayUnits::System::metric);
    for (auto _ : state)
        grid.setCards(cards.cards, cards.today, {}, DisplayUnits::System::metric);
}
BENCHMARK(UpdateGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return bench::runAppBenchmarks(argc, argv);
}
