#pragma once

#include "control/ControlProtocol.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace cindervale
{

class ReceiverService;
struct Member;

// The control server's handler: runs the twenty commands of the control channel against the
// receiver's service. Safe to call from several threads at once; every step takes the service's
// locks one at a time and raises its events with no lock held.
class ControlCommands
{
public:
    explicit ControlCommands(ReceiverService &service);

    // Never throws: an unknown command or a failure is a response whose ok is false.
    ControlResponse control(const ControlRequest &request);

    // The current pairing session as the app shows it.
    nlohmann::json sessionJSON();
    // One roster member with the size of its database file and the number of its phones.
    static nlohmann::json memberJSON(const Member &member);

    // A result record as a JSON object; a number with no JSON form fails instead of turning into
    // null, and a record whose encoding is not an object fails with "摘要序列化失败".
    template <class T> static nlohmann::json jsonObject(const T &value)
    {
        nlohmann::json object = value;
        requireFinite(object);
        if (!object.is_object())
            throw ReceiverError("摘要序列化失败");
        return object;
    }

private:
    // Why the member's data cannot go to the trash now, by what its database holds: another
    // live process's import or take-back, or a take-back this receiver finishes (of a gone
    // process's run), whose rows would otherwise go into the trash half taken back.
    std::optional<std::string> runsRefusingDelete(const Member &member);
    using Run = nlohmann::json (ControlCommands::*)(const ControlRequest &);
    struct Entry
    {
        ControlProtocol::Command command;
        Run run;
    };
    // In the order of ControlProtocol::commands, which holds the names and time-outs.
    static const std::array<Entry, ControlProtocol::commands.size()> table;

    static void requireFinite(const nlohmann::json &value);
    Member member(const ControlRequest &request);
    void raise(const ControlEvent &event);

    nlohmann::json ping(const ControlRequest &request);
    nlohmann::json status(const ControlRequest &request);
    nlohmann::json sessionShow(const ControlRequest &request);
    nlohmann::json sessionNew(const ControlRequest &request);
    nlohmann::json memberRename(const ControlRequest &request);
    nlohmann::json memberDelete(const ControlRequest &request);
    nlohmann::json memberTrash(const ControlRequest &request);
    nlohmann::json memberRestore(const ControlRequest &request);
    nlohmann::json memberPurge(const ControlRequest &request);
    nlohmann::json memberCoverage(const ControlRequest &request);
    nlohmann::json memberSummary(const ControlRequest &request);
    nlohmann::json memberOverview(const ControlRequest &request);
    nlohmann::json memberSeries(const ControlRequest &request);
    nlohmann::json memberCards(const ControlRequest &request);
    nlohmann::json memberWorkouts(const ControlRequest &request);
    nlohmann::json memberWorkoutHeartRate(const ControlRequest &request);
    nlohmann::json importInspect(const ControlRequest &request);
    nlohmann::json importStart(const ControlRequest &request);
    nlohmann::json importCancel(const ControlRequest &request);
    nlohmann::json events(const ControlRequest &request);

    ReceiverService &m_service;
};

} // namespace cindervale
