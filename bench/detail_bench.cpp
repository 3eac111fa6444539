// From a "member.series" reply of five years of daily points to a painted detail chart, as the
// sheet does it: decode the reply, slice, flag and bucket it, build the marks and paint the chart
// (Release, Qt's offscreen platform, the sheet's chart size).
#include "AppBench.h"
#include "app/core/SeriesPipeline.h"
#include "app/core/Stamp.h"
#include "app/detail/PlainChartView.h"
#include "control/SeriesResults.h"
#include "wire/AppleFormat.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace cindervale;

namespace
{

constexpr int years = 5;

// The reply text of a metric's whole history, one point a day.
std::string fiveYears(const char *key, double base)
{
    const double now = nowSeconds();
    MetricSeries series;
    series.key = key;
    series.agg = "mean";
    for (int back = years * 365 - 1; back >= 0; --back) {
        SeriesPoint p;
        p.day = AppleFormat::dayParser().format(now - back * 86400.0);
        p.v = base * (0.8 + 0.03 * ((back * 7) % 13));
        p.lo = p.v * 0.8;
        p.hi = p.v * 1.3;
        p.n = 100;
        p.h = 14;
        p.w = back % 17 == 0 ? 2 : 15;
        p.wf = 7;
        p.wl = 22;
        series.points.push_back(p);
    }
    nlohmann::json j = series;
    return j.dump();
}

void ReplyToChart(benchmark::State &state, const char *key, double base, MetricDetail::Span range)
{
    const std::string reply = fiveYears(key, base);
    PlainChartView view;
    view.resize(676, 300);
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::size_t buckets = 0;
    for (auto _ : state) {
        const MetricSeries series = nlohmann::json::parse(reply).get<MetricSeries>();
        const auto derived = SeriesPipeline::SeriesView::of(series, key, range, nowSeconds(), 1);
        view.draw(derived.buckets, derived.gran, std::nullopt, key, QStringLiteral("bpm"));
        canvas.fill(Qt::white);
        static_cast<QWidget &>(view).render(&canvas); // the widget, not the scene
        buckets = derived.buckets.size();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["points"] = years * 365;
    state.counters["buckets"] = static_cast<double>(buckets);
}

BENCHMARK_CAPTURE(ReplyToChart, HeartRateAllMonths, "HeartRate", 70.0, MetricDetail::Span::all)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(ReplyToChart, HeartRateYearWeeks, "HeartRate", 70.0, MetricDetail::Span::y1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(ReplyToChart, HeartRate90Days, "HeartRate", 70.0, MetricDetail::Span::d90)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(ReplyToChart, StepsAllMonths, "StepCount", 8000.0, MetricDetail::Span::all)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(ReplyToChart, Steps90Days, "StepCount", 8000.0, MetricDetail::Span::d90)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return bench::runAppBenchmarks(argc, argv);
}
