/*
 * Tests WorkoutHeartRateModel, which builds paged heart-rate requests for one member's workout and
 * takes or drops replies. Each begin returns a request stamped with a generation. accept and fail
 * take that generation with the currently selected member, and only a reply to the latest request
 * for the model's own member and workout is taken. The tests cover which page stays shown across
 * reloads, choosing a source, failures and the pager's offsets, with English texts forced by the
 * fixture.
 */
#include "app/core/WorkoutHeartRateModel.h"

#include "ForcedLanguage.h"
#include "app/core/AppTexts.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

// The workout every model and reply refers to; a reply whose workout has a different end counts as
// another workout.
WorkoutEntry workout()
{
    WorkoutEntry w;
    w.activity_type = "Running";
    w.source = "Watch";
    w.start = "2024-05-01 07:00:00 +0800";
    w.end = "2024-05-01 07:40:00 +0800";
    return w;
}

// A reply page with total 2500 and sources that include a duplicate and an empty name. Offset,
// sample count, has_more and next offset vary per test.
WorkoutHeartRate page(const std::string &person, const std::string &source, std::int64_t offset,
                      std::size_t samples, bool hasMore,
                      std::optional<std::int64_t> next = std::nullopt)
{
    WorkoutHeartRate r;
    r.person_id = person;
    r.workout = workout();
    r.source = source;
    r.available_sources = {"Phone", "Watch", "", "Phone"};
    r.samples.resize(samples);
    r.pagination.offset = offset;
    r.pagination.total_count = 2500;
    r.pagination.has_more = hasMore;
    r.pagination.next_offset = next;
    return r;
}

const std::optional<std::string> mum = std::string("p_mum");
const std::optional<std::string> dad = std::string("p_dad");

class HeartRateModel : public test::EnglishTexts
{
protected:
    // Loads the wanted page and answers it.
    void loadAnswered(WorkoutHeartRate reply)
    {
        auto request = model.begin(mum);
        ASSERT_TRUE(request);
        // ASSERT in a void helper returns only from the helper, so the calling test goes on after
        // a failure here.
        ASSERT_TRUE(model.accept(request->generation, mum, std::move(reply)));
    }

    // Built for member p_mum with no source chosen.
    WorkoutHeartRateModel model{"p_mum", workout()};
};

} // namespace

TEST_F(HeartRateModel, RequestCarriesTheWorkoutIdAndTheChosenSourceOnly)
{
    auto request = model.begin(mum);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->workoutID, workout().workout_id());
    EXPECT_EQ(request->memberID, "p_mum");
    // With no source chosen, the request names none and starts at offset 0.
    EXPECT_FALSE(request->source);
    EXPECT_EQ(request->offset, 0);
    // Another member selected: no request, and the sheet says so.
    EXPECT_FALSE(model.begin(dad));
    EXPECT_EQ(model.shown(dad), WorkoutHeartRateModel::Shown::memberChanged);
    EXPECT_EQ(model.shown(mum), WorkoutHeartRateModel::Shown::loading);
}

TEST_F(HeartRateModel, KeepsThePageOnlyForTheSameSourceAndOffset)
{
    // The first Watch page, with next offset 1000.
    loadAnswered(page("p_mum", "Watch", 0, 3, true, 1000));
    // A newer overview reloads the same page: it stays on show.
    model.begin(mum);
    EXPECT_TRUE(model.data());
    // A page turn clears it.
    model.next();
    EXPECT_EQ(model.offset(), 1000);
    model.begin(mum);
    EXPECT_FALSE(model.data());

    // Without a chosen source a page of another source than the workout's own is never kept.
    WorkoutHeartRateModel other("p_mum", workout());
    auto request = other.begin(mum);
    // With no source chosen the picker shows the workout's own source, Watch, while this page came
    // from Phone, so the next begin drops the page.
    ASSERT_TRUE(other.accept(request->generation, mum, page("p_mum", "Phone", 0, 3, false)));
    EXPECT_EQ(other.pickerSource(), "Watch");
    other.begin(mum);
    EXPECT_FALSE(other.data());
}

TEST_F(HeartRateModel, AFailureShowsOnlyWhenNoPageIsKept)
{
    loadAnswered(page("p_mum", "Watch", 0, 3, false));
    auto request = model.begin(mum);
    // A failure while a matching page is kept still shows the page.
    ASSERT_TRUE(model.fail(request->generation, mum, QStringLiteral("receiver down")));
    EXPECT_EQ(model.shown(mum), WorkoutHeartRateModel::Shown::page);

    // Choosing Phone no longer matches the kept Watch page, so the failure that follows is shown.
    model.chooseSource("Phone");
    request = model.begin(mum);
    ASSERT_TRUE(model.fail(request->generation, mum, QStringLiteral("receiver down")));
    EXPECT_EQ(model.shown(mum), WorkoutHeartRateModel::Shown::error);
    // The next load clears the failure.
    model.begin(mum);
    EXPECT_EQ(model.shown(mum), WorkoutHeartRateModel::Shown::loading);
}

TEST_F(HeartRateModel, DropsStaleRepliesAndOtherMembersOrWorkouts)
{
    // Two begins: only the second generation is current.
    auto first = model.begin(mum);
    auto second = model.begin(mum);
    // Rejected in turn: a stale generation, another member selected, a reply for another person, a
    // different workout, and a late failure.
    EXPECT_FALSE(model.accept(first->generation, mum, page("p_mum", "Watch", 0, 1, false)));
    EXPECT_FALSE(model.accept(second->generation, dad, page("p_mum", "Watch", 0, 1, false)));
    EXPECT_FALSE(model.accept(second->generation, mum, page("p_dad", "Watch", 0, 1, false)));
    WorkoutHeartRate otherWorkout = page("p_mum", "Watch", 0, 1, false);
    otherWorkout.workout.end = "2024-05-01 07:41:00 +0800";
    EXPECT_FALSE(model.accept(second->generation, mum, otherWorkout));
    EXPECT_FALSE(model.fail(first->generation, mum, QStringLiteral("late")));
    // cancel makes even the current generation stale and leaves neither data nor error.
    model.cancel();
    EXPECT_FALSE(model.accept(second->generation, mum, page("p_mum", "Watch", 0, 1, false)));
    EXPECT_FALSE(model.data());
    EXPECT_FALSE(model.error());
}

TEST_F(HeartRateModel, SourceOptionsAreUniqueAndSorted)
{
    loadAnswered(page("p_mum", "Watch", 0, 1, false));
    // Sources are deduplicated and sorted, so the empty name comes first, labelled Not recorded.
    EXPECT_EQ(model.sourceOptions(), (std::vector<std::string>{"", "Phone", "Watch"}));
    EXPECT_EQ(WorkoutHeartRateModel::sourceLabel(""), QStringLiteral("Not recorded"));
    // Choosing a source resets the offset to 0.
    model.chooseSource("Phone");
    EXPECT_EQ(model.pickerSource(), "Phone");
    EXPECT_EQ(model.offset(), 0);
}

TEST_F(HeartRateModel, PagerArithmetic)
{
    loadAnswered(page("p_mum", "Watch", 0, 1000, true, 1000));
    // The range runs from offset + 1 to offset + samples, followed by the total: 0 + 1 to 0 + 1000
    // of 2500.
    EXPECT_EQ(model.pageText(), QStringLiteral("1–1000 of 2500"));
    EXPECT_FALSE(model.previousEnabled());
    EXPECT_TRUE(model.nextEnabled());
    model.next();
    EXPECT_EQ(model.offset(), 1000);

    struct Case
    {
        std::int64_t from;
        std::int64_t to;
    };
    // previous steps back 1000 but never below 0: 1500 goes to 500, and both 500 and 1000 go to 0.
    for (const Case c : {Case{1500, 500}, Case{500, 0}, Case{1000, 0}}) {
        WorkoutHeartRateModel m("p_mum", workout());
        m.chooseSource("Watch");
        // Reaches the start offset by accepting a page whose next offset is from, then calling
        // next: at from 1500, the page at 0 points to 1500 and one next gets there.
        while (m.offset() != c.from) {
            auto r = m.begin(mum);
            m.accept(r->generation, mum, page("p_mum", "Watch", m.offset(), 1, true, c.from));
            m.next();
        }
        m.previous();
        EXPECT_EQ(m.offset(), c.to) << c.from;
    }

    // has_more without a next offset leaves the offset; an empty page counts from 0.
    WorkoutHeartRateModel m("p_mum", workout());
    auto r = m.begin(mum);
    // An empty page with has_more but no next offset: next stays enabled yet does not move, and
    // the range reads 0–0.
    m.accept(r->generation, mum, page("p_mum", "Watch", 0, 0, true));
    EXPECT_TRUE(m.nextEnabled());
    m.next();
    EXPECT_EQ(m.offset(), 0);
    EXPECT_EQ(m.pageText(), QStringLiteral("0–0 of 2500"));
}
