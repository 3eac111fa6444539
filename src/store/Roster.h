#pragma once

#include "platform/Clock.h"
#include "wire/BackfillState.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

class Logger;

// One paired phone. Field names are the keys of "members.json".
struct PairedDevice
{
    std::string token;
    std::optional<std::string> model;
    std::optional<std::string> deviceName;
    double pairedAt = 0;
    std::optional<double> lastSeenAt;
    std::optional<HistoryHint> history;
    std::optional<std::string> key; // base64url of the 32-byte device key
};

struct Member
{
    std::string id;
    std::string name;
    std::string dbPath;
    double createdAt = 0;
    std::optional<double> lastSyncAt;
    std::vector<PairedDevice> devices;
    std::optional<BackfillState> backfill;
};

void to_json(nlohmann::json &j, const PairedDevice &d);
void from_json(const nlohmann::json &j, PairedDevice &d);
void to_json(nlohmann::json &j, const Member &m);
void from_json(const nlohmann::json &j, Member &m);

// The text form the roster and the trash write: every "/" inside strings as "\/". Throws
// ReceiverError when a text is not valid UTF-8.
std::string jsonWithEscapedSlashes(const nlohmann::json &j, int indent);

// The family's members and their paired phones, kept in "members.json" in the data root.
// Every operation holds the one lock for its whole body, the save included, and hands out copies.
class Roster
{
public:
    Roster(std::filesystem::path path, std::shared_ptr<Logger> log, Clock clock = systemNow);
    // Saves a sync time that touch left unsaved; failures are dropped.
    ~Roster();
    Roster(const Roster &) = delete;
    Roster &operator=(const Roster &) = delete;

    // Fills the list from the file. An absent file gives an empty roster. Throws ReceiverError
    // when the file exists but cannot be read (left untouched), or cannot be decoded (kept aside
    // under ".broken-<seconds>"), and, while such a kept-aside file waits without a roster
    // beside it, on every later load until a person has dealt with it. A read-only reader (the
    // MCP server) moves nothing and logs nothing: the file that does not decode stays in place
    // for the receiver to deal with, and the caller reports the error.
    void load(bool readOnly = false);

    Member create(const std::string &name, const std::string &dataRoot);
    std::string issueToken(const std::string &memberId, const std::optional<std::string> &model,
                           const std::optional<std::string> &deviceName,
                           const std::optional<std::string> &deviceKey);

    std::optional<Member> member(const std::string &id) const;
    std::optional<Member> memberNamed(const std::string &name) const;
    std::optional<Member> memberByToken(const std::string &token) const;
    std::optional<PairedDevice> device(const std::string &token) const;
    std::vector<Member> members() const;

    void rename(const std::string &id, const std::string &newName);
    // Notes a sync and the phone's back-fill state. A changed back-fill state is saved at once;
    // a sync time alone at most every `touchSaveInterval` seconds (every upload touches), so the
    // file's is never further behind than that.
    void touch(const std::string &id, const std::optional<BackfillState> &backfill);
    static constexpr double touchSaveInterval = 5;
    // Saves a sync time that touch held back, so that a clean stop loses none. Throws the save's
    // ReceiverError.
    void flush();
    Member remove(const std::string &id);
    Member restore(Member member);
    // Puts back a member that a failed deletion had just removed, its paired phones included.
    Member reinstate(Member member);
    void adoptLegacy(const std::filesystem::path &folder);

    static std::string legacyID(const std::string &name);

    const std::filesystem::path &path() const { return m_path; }

private:
    void saveLocked();
    void saveOrRevertLocked(std::vector<Member> previous);
    std::string freeNameLocked(const std::string &name) const;
    Member *findLocked(const std::string &id);
    // The member and device that hold a token; both null when none does.
    std::pair<const Member *, const PairedDevice *> findTokenLocked(const std::string &token) const;

    mutable std::mutex m_lock;
    std::filesystem::path m_path;
    std::shared_ptr<Logger> m_log;
    Clock m_clock;
    std::vector<Member> m_members;
    std::optional<double> m_touchSaved; // when touch last saved
    bool m_unsaved = false;             // a sync time is newer in memory than in the file
};

} // namespace cindervale
