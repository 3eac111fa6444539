#include "app/core/KeyedLoad.h"

#include "app/core/ReceiverLink.h"
#include "app/core/WorkoutList.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

using Load = KeyedLoad<WorkoutList, MemberWorkouts>;

// A view over the workout list whose requests wait in a queue until the test answers them.
struct View
{
    WorkoutList list;
    std::optional<std::string> selected = std::string("p_mum");
    std::vector<std::pair<WorkoutList::Request, Load::Reply>> sent;
    int shows = 0;
    Load load{list,
              {[this] { return selected; }, [this] { ++shows; },
               [this](const WorkoutList::Request &request, Load::Reply reply) {
                   sent.emplace_back(request, std::move(reply));
               }}};

    bool reload(double overviewAt)
    {
        return load.reloadIfChanged(list.key(selected, overviewAt, true));
    }
};

LinkReply<MemberWorkouts> workouts(const std::string &member, std::size_t count)
{
    return {MemberWorkouts{member, std::vector<WorkoutEntry>(count)}, {}};
}

} // namespace

TEST(KeyedLoad, TheSameKeyLoadsOnceANewKeyAgainAndAStaleReplyIsDropped)
{
    View view;
    ASSERT_TRUE(view.reload(100));
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].first.memberID, "p_mum");
    EXPECT_EQ(view.shows, 1); // the load shows as begun

    EXPECT_FALSE(view.reload(100));
    EXPECT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.shows, 1);

    ASSERT_TRUE(view.reload(200));
    ASSERT_EQ(view.sent.size(), 2u);
    EXPECT_EQ(view.shows, 2);

    // The first load's reply comes after the second began: dropped, nothing shown again.
    view.sent[0].second(workouts("p_mum", 1));
    EXPECT_FALSE(view.list.data());
    EXPECT_EQ(view.shows, 2);
    view.sent[1].second(workouts("p_mum", 2));
    ASSERT_TRUE(view.list.data());
    EXPECT_EQ(view.list.data()->workouts.size(), 2u);
    EXPECT_EQ(view.shows, 3);

    // Forgotten (the view left the screen and came back): the same key loads again, and a
    // failure reaches the model as one.
    view.load.forget();
    ASSERT_TRUE(view.reload(200));
    ASSERT_EQ(view.sent.size(), 3u);
    view.sent[2].second({std::nullopt, QStringLiteral("receiver down")});
    EXPECT_EQ(view.list.error(), QStringLiteral("receiver down"));
    EXPECT_EQ(view.shows, 5);
}

TEST(KeyedLoad, WithoutASelectedMemberALoadShowsButAsksNothing)
{
    View view;
    view.selected.reset();
    ASSERT_TRUE(view.reload(100));
    EXPECT_TRUE(view.sent.empty());
    EXPECT_EQ(view.shows, 1);
    EXPECT_EQ(view.list.shown(std::nullopt), WorkoutList::Shown::noMember);
}
