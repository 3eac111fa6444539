/*
 * Gives the link's reply records their JSON conversions by describing each record once, as an
 * ordered list of key and member pairs that StrictJson uses both to write and to read. Each
 * to_json and from_json pair hands the same field lambda to StrictJson::writeRecord or
 * StrictJson::readRecord, so a key added to or renamed in a lambda changes both directions at
 * once. The member record also gets a std::hash, built from the same fields that its defaulted
 * equality compares.
 */
#include "app/core/ReceiverLinkReplies.h"

#include "control/ValueHash.h"
#include "wire/StrictJson.h"

namespace cindervale
{

using nlohmann::json;

namespace
{

// Every field in JSON order, for writing and strict reading alike.
constexpr auto memberFields = [](auto &m, auto &&visit) {
    visit("id", m.id);
    visit("name", m.name);
    visit("db_path", m.db_path);
    visit("db_bytes", m.db_bytes);
    visit("created_at", m.created_at);
    visit("devices", m.devices);
    visit("last_sync_at", m.last_sync_at);
};

constexpr auto statusFields = [](auto &s, auto &&visit) {
    visit("port", s.port);
    visit("host", s.host);
    visit("mac_name", s.mac_name);
    visit("service", s.service);
    visit("data_root", s.data_root);
    visit("data_root_ok", s.data_root_ok);
    visit("members", s.members);
    visit("busy", s.busy);
};

constexpr auto sessionFields = [](auto &s, auto &&visit) {
    visit("sid", s.sid);
    visit("code", s.code);
    visit("url", s.url);
    visit("intent", s.intent);
    visit("host", s.host);
    visit("port", s.port);
    visit("mac_name", s.mac_name);
    visit("target", s.target);
    visit("target_name", s.target_name);
};

// The trash reply is an object with a single entries key, not a bare array.
constexpr auto trashListFields = [](auto &l, auto &&visit) { visit("entries", l.entries); };

} // namespace

void to_json(json &j, const LinkMemberInfo &v)
{
    j = StrictJson::writeRecord(v, memberFields);
}
void from_json(const json &j, LinkMemberInfo &v)
{
    StrictJson::readRecord(j, v, memberFields);
}
void to_json(json &j, const LinkStatus &v)
{
    j = StrictJson::writeRecord(v, statusFields);
}
void from_json(const json &j, LinkStatus &v)
{
    StrictJson::readRecord(j, v, statusFields);
}
void to_json(json &j, const LinkSessionInfo &v)
{
    j = StrictJson::writeRecord(v, sessionFields);
}
void from_json(const json &j, LinkSessionInfo &v)
{
    StrictJson::readRecord(j, v, sessionFields);
}
void to_json(json &j, const LinkTrashList &v)
{
    j = StrictJson::writeRecord(v, trashListFields);
}
void from_json(const json &j, LinkTrashList &v)
{
    StrictJson::readRecord(j, v, trashListFields);
}

} // namespace cindervale

// Passes all seven fields, exactly the ones the defaulted operator== compares, so equal members
// hash alike; a field added to the struct belongs here too.
std::size_t
std::hash<cindervale::LinkMemberInfo>::operator()(const cindervale::LinkMemberInfo &v) const
{
    return cindervale::ValueHash::all(v.id, v.name, v.db_path, v.db_bytes, v.created_at, v.devices,
                                      v.last_sync_at);
}
