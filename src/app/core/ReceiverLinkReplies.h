#pragma once

#include "control/ImportResults.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// The receiver's replies that the link reads into types of its own: a member, the "status" reply
// and the pairing session. Read strictly: a required key that is missing, null or of another JSON
// kind fails the whole reply; unknown keys are ignored. The link names them ReceiverLink::Status,
// ReceiverLink::MemberInfo and ReceiverLink::SessionInfo.

// One member as the receiver reports it (in "status", and the reply of "member.restore").
struct LinkMemberInfo
{
    std::string id;
    std::string name;
    std::string db_path;
    std::int64_t db_bytes = 0;
    double created_at = 0;
    std::int64_t devices = 0;
    std::optional<double> last_sync_at;

    bool operator==(const LinkMemberInfo &) const = default;
};

// The reply of "status". Built without arguments it is what the link shows before the receiver
// first answered: no members, the data root usable.
struct LinkStatus
{
    std::int64_t port = 0;
    std::string host;
    std::string mac_name;
    std::string service;
    std::string data_root;
    bool data_root_ok = true;
    std::vector<LinkMemberInfo> members;
    std::optional<bool> busy;
};

// The reply of "session.show": the pairing session on offer.
struct LinkSessionInfo
{
    std::string sid;
    std::string code;
    std::string url;
    std::string intent = "first";
    std::string host;
    std::int64_t port = 0;
    std::string mac_name;
    std::optional<std::string> target;
    std::optional<std::string> target_name;
};

// The reply of "member.trash".
struct LinkTrashList
{
    std::vector<TrashEntry> entries;
};

void to_json(nlohmann::json &j, const LinkMemberInfo &value);
void from_json(const nlohmann::json &j, LinkMemberInfo &value);
void to_json(nlohmann::json &j, const LinkStatus &value);
void from_json(const nlohmann::json &j, LinkStatus &value);
void to_json(nlohmann::json &j, const LinkSessionInfo &value);
void from_json(const nlohmann::json &j, LinkSessionInfo &value);
void to_json(nlohmann::json &j, const LinkTrashList &value);
void from_json(const nlohmann::json &j, LinkTrashList &value);

} // namespace cindervale

template <> struct std::hash<cindervale::LinkMemberInfo>
{
    std::size_t operator()(const cindervale::LinkMemberInfo &value) const;
};
