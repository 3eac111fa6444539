/*
 * Checks how the receiver's replies decode into ReceiverLink's Status, MemberInfo, SessionInfo and
 * LinkTrashList through nlohmann::json's get. member() and status() build one reference reply, and
 * with() sets or drops a single key, so each case differs from that reference in exactly one
 * field. failure<T>() turns a StrictJson::Error into the path it reports, so a test can check
 * which field failed. The tests cover the shapes that are accepted, the path of a bad field, how a
 * Status is written back, and how members compare and hash.
 */
#include "app/core/ReceiverLink.h"
#include "wire/StrictJson.h"

#include <gtest/gtest.h>

using namespace cindervale;
using nlohmann::json;

namespace
{

// created_at is an integer and last_sync_at a fraction, so both numeric kinds are shown reading
// into the same double fields.
json member()
{
    return {{"id", "p_1"},         {"name", "Mum"}, {"db_path", "/d/p_1/health.db"},
            {"db_bytes", 4096},    {"devices", 2},  {"created_at", 1700000000},
            {"last_sync_at", 17.5}};
}

// "v" is part of the reply but is not kept in Status, because the written-back form equals this
// object with "v" removed. "busy" is left out, so its default applies.
json status()
{
    return {{"v", 1},
            {"port", 8787},
            {"host", "192.168.1.20"},
            {"mac_name", "Study"},
            {"service", "Cindervale-Study"},
            {"data_root", "/d"},
            {"data_root_ok", false},
            {"members", json::array({member()})}};
}

// Takes the object by value, so calls can be nested and status() stays untouched. Passing gone
// erases the key instead of storing a value.
json with(json object, const std::string &key, json value)
{
    if (value.is_discarded())
        object.erase(key);
    else
        object[key] = std::move(value);
    return object;
}

// A discarded value, used only as the marker that tells with() to remove a key.
const json gone = json(json::value_t::discarded);

// Where reading failed; none when it did not.
template <class T> std::optional<std::string> failure(const json &reply)
{
    // Only StrictJson::Error is caught, so any other exception fails the test. The result is the
    // failing path, such as "members[0].devices", and it is empty for the top level.
    try {
        (void)reply.get<T>();
    } catch (const StrictJson::Error &e) {
        return e.path();
    }
    return std::nullopt;
}

} // namespace

TEST(LinkReplies, StatusReadsEveryFieldAndIgnoresUnknownKeys)
{
    const auto s = status().get<ReceiverLink::Status>();
    EXPECT_EQ(s.port, 8787);
    EXPECT_EQ(s.host, "192.168.1.20");
    EXPECT_EQ(s.mac_name, "Study");
    EXPECT_EQ(s.service, "Cindervale-Study");
    EXPECT_EQ(s.data_root, "/d");
    EXPECT_FALSE(s.data_root_ok);
    EXPECT_FALSE(s.busy);
    ASSERT_EQ(s.members.size(), 1u);
    const ReceiverLink::MemberInfo &m = s.members[0];
    EXPECT_EQ(m.id, "p_1");
    EXPECT_EQ(m.db_bytes, 4096);
    EXPECT_EQ(m.devices, 2);
    EXPECT_EQ(m.created_at, 1700000000.0); // an integer is a number too
    EXPECT_EQ(m.last_sync_at, 17.5);

    // A null "busy" reads like an absent one, as false.
    EXPECT_FALSE(with(status(), "busy", nullptr).get<ReceiverLink::Status>().busy);
    EXPECT_EQ(with(status(), "busy", false).get<ReceiverLink::Status>().busy, false);
    EXPECT_TRUE(
        with(status(), "members", json::array()).get<ReceiverLink::Status>().members.empty());
    // An absent last_sync_at leaves the optional empty; it does not become zero.
    EXPECT_FALSE(with(member(), "last_sync_at", gone).get<ReceiverLink::MemberInfo>().last_sync_at);

    // Written back with the same keys, absent optionals left out.
    json written = s;
    // status() has no "busy" key, so this equality also shows that a false busy is not written.
    EXPECT_EQ(written, with(status(), "v", gone));
}

TEST(LinkReplies, ABadFieldFailsTheWholeReply)
{
    struct Case
    {
        json reply;
        std::string where;
    };
    // Each case gives a rejected reply and the path expected. For example, port must be an
    // integer, so both 8787.5 and "8787" fail. data_root_ok must not be null, while busy may be
    // null but must not be 1. members must be an array, and a top-level array fails with an empty
    // path.
    const Case cases[] = {
        {with(status(), "port", 8787.5), "port"},
        {with(status(), "port", "8787"), "port"},
        {with(status(), "host", gone), "host"},
        {with(status(), "data_root_ok", nullptr), "data_root_ok"},
        {with(status(), "busy", 1), "busy"},
        {with(status(), "members", json::array({with(member(), "devices", gone)})),
         "members[0].devices"},
        {with(status(), "members", json::array({with(member(), "db_bytes", 1.5)})),
         "members[0].db_bytes"},
        {with(status(), "members", json::object()), "members"},
        {json::array(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.dump());
        EXPECT_EQ(failure<ReceiverLink::Status>(c.reply), c.where);
    }
}

TEST(LinkReplies, SessionAndTrash)
{
    const json session{{"sid", "K7Q2ZP"},    {"key", "secret"},      {"code", "482913"},
                       {"intent", "member"}, {"url", "https://x/p"}, {"host", "10.0.0.2"},
                       {"port", 8787},       {"mac_name", "Study"}};
    // target and target_name are optional. The remaining fields are required, as the missing
    // "code" shows.
    const auto s = session.get<ReceiverLink::SessionInfo>();
    EXPECT_EQ(s.code, "482913");
    EXPECT_EQ(s.intent, "member");
    EXPECT_FALSE(s.target);
    EXPECT_FALSE(s.target_name);
    const auto targeted =
        with(with(session, "target", "p_1"), "target_name", "Mum").get<ReceiverLink::SessionInfo>();
    EXPECT_EQ(targeted.target, "p_1");
    EXPECT_EQ(targeted.target_name, "Mum");
    EXPECT_EQ(failure<ReceiverLink::SessionInfo>(with(session, "code", gone)), "code");

    const json emptyTrash{{"entries", json::array()}};
    EXPECT_TRUE(emptyTrash.get<LinkTrashList>().entries.empty());
    // "entries" is required even though an empty array is accepted.
    EXPECT_EQ(failure<LinkTrashList>(json::object()), "entries");
    const json entry{{"trash_id", "t1"},  {"id", "p_1"},     {"name", "Mum"},
                     {"deleted_at", 1.0}, {"purge_at", 2.0}, {"records", 3},
                     {"bytes", 4},        {"db_path", "/d"}, {"whole_dir", true}};
    const json trash{{"entries", {entry}}};
    EXPECT_EQ(trash.get<LinkTrashList>().entries.at(0).trash_id, "t1");
    EXPECT_EQ(failure<LinkTrashList>(json{{"entries", {with(entry, "whole_dir", gone)}}}),
              "entries[0].whole_dir");
}

TEST(LinkReplies, MembersCompareAndHashByEveryField)
{
    const auto a = member().get<ReceiverLink::MemberInfo>();
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ReceiverLink::MemberInfo>{}(a), std::hash<ReceiverLink::MemberInfo>{}(b));
    b.db_bytes += 1;
    EXPECT_NE(a, b);
    auto absent = a;
    absent.last_sync_at.reset();
    auto zero = a;
    zero.last_sync_at = 0.0;
    // An empty last_sync_at and one holding 0.0 differ both in equality and, for these two values,
    // in hash.
    EXPECT_NE(absent, zero);
    EXPECT_NE(std::hash<ReceiverLink::MemberInfo>{}(absent),
              std::hash<ReceiverLink::MemberInfo>{}(zero));

    // A default Status counts the data root as ok and has no members, and a default session's
    // intent is "first".
    const ReceiverLink::Status initial;
    EXPECT_TRUE(initial.data_root_ok);
    EXPECT_FALSE(initial.busy);
    EXPECT_TRUE(initial.members.empty());
    EXPECT_EQ(ReceiverLink::SessionInfo().intent, "first");
}
