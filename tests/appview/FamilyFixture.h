/*
 * Populates screenshot tests with one family and opens sheets over the main window. SetUp gives
 * the fake receiver its members and trash, fixed replies for the overview and cards, and handlers
 * that build workouts, series and heart rate from each request's arguments. It then refreshes the
 * link and loads the cards, and waits for both. sheetsOver hands back named openers, each taking a
 * live MainWindow, so one test can open every sheet in turn over the same loaded data.
 */
#pragma once

#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "MedicalFixture.h"
#include "ScreenshotFixture.h"
#include "SeriesFixture.h"
#include "WorkoutsFixture.h"
#include "app/home/HomePane.h"
#include "app/medical/MedicalDetailSheet.h"
#include "app/workouts/WorkoutHeartRateSheet.h"
#include "wire/AppleFormat.h"

#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace cindervale::test
{

// A family as a person meets it: Mum with cards, their series, workouts and their heart rate,
// Dad, and Granny in the trash, served by a fake receiver; the link has the status and Mum's cards.
class FamilyWithData : public Screenshots
{
protected:
    void SetUp() override
    {
        MetricCards cards = cardsFixture(true);
        // Seconds since the epoch, read once. The overview stamp and the series handler both work
        // from this value, so the synced time and the last series point agree.
        const double now = static_cast<double>(std::time(nullptr));
        // 7200 s before now, so the member's data reads as synced two hours ago.
        MemberOverview overview = overviewFor(cards, AppleFormat::stampParser().format(now - 7200));
        overview.person = "Mum";
        // Only Mum and Dad are listed; Granny comes only from the trash reply.
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_dad", "Dad")});
        m_fake.reply("member.overview", overview);
        m_fake.reply("member.cards", cards);
        m_fake.reply("member.trash", trashOf("p_gran", "Granny"));
        // The handlers run for each request and read its arguments; args.at throws if the key is
        // missing.
        m_fake.on("member.workouts", [](const nlohmann::json &args) {
            return nlohmann::json(workoutsFixture(args.at("id").get<std::string>()));
        });
        m_fake.on("member.series", [now](const nlohmann::json &args) {
            MetricSeries series;
            series.key = args.at("key").get<std::string>();
            // StepCount is summed and its points sit around 8000; every other key is averaged
            // around 70.
            series.agg = series.key == "StepCount" ? "sum" : "avg";
            series.points = dailyPoints(now, 40, 0, series.key == "StepCount" ? 8000 : 70);
            return nlohmann::json(series);
        });
        m_fake.on("member.workout_heart_rate", [](const nlohmann::json &args) {
            return nlohmann::json(heartRateFixture(args.at("id").get<std::string>(),
                                                   args.at("offset").get<std::int64_t>(),
                                                   std::nullopt));
        });
        bool done = false;
        // The cards load inside the refresh's callback, so they come after the status and
        // overview; done flips only when both have finished.
        m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
        // ASSERT here stops SetUp on a timeout, so the test body never runs over half-loaded data.
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // Each sheet over the window, opened as the app opens it: its name and how to open it.
    using Opener = std::pair<const char *, std::function<QWidget *()>>;
    // The openers capture the window by reference, so it must outlive every call of them.
    std::vector<Opener> sheetsOver(MainWindow &w)
    {
        return {
            {"detail",
             [&w] { return qobject_cast<HomePane *>(w.pane())->openDetail("HeartRate"); }},
            {"import",
             [&w] { return qobject_cast<HomePane *>(w.pane())->openImport(std::nullopt); }},
            {"delete",
             [this, &w] {
                 // Asks to delete the first listed member; at(0) throws when the status has no
                 // members.
                 w.askDelete(m_link.status().members.at(0));
                 return w.deleteSheet();
             }},
            {"pairing",
             [this, &w] {
                 // The sheet is read right after the request with no wait, so the window must open
                 // it while handling the request.
                 m_router.request(MainTab::pair);
                 return w.pairingSheet();
             }},
            {"heart rate",
             [this, &w] {
                 // Parented to the window, which then owns it; the sheet is shown for the first
                 // fixture workout of p_mum.
                 auto *sheet = new WorkoutHeartRateSheet(m_link, "p_mum",
                                                         workoutsFixture("p_mum").workouts[0], &w);
                 sheet->present();
                 // The chart only exists once the heart-rate reply has arrived, so the picture
                 // waits for it.
                 EXPECT_TRUE(waitFor([&] { return sheet->chart() != nullptr; }));
                 return sheet;
             }},
            {"check-up",
             [&w] {
                 const MedicalData medical = FixtureMedicalSource::data("Mum");
                 // The first entry under one fixed indicator key of Mum's fixture medical data; at
                 // throws if that key is absent.
                 auto *sheet = new MedicalDetailSheet(medical.indicators.at("血常规")[0], &w);
                 sheet->present();
                 return sheet;
             }},
        };
    }

    // Built with the fixture, before SetUp runs, on a root folder inside the test's own directory.
    FakeReceiver m_fake{m_dir / "root"};
};

} // namespace cindervale::test
