#pragma once

#include "control/WorkoutResults.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// The state of a workout's heart-rate sheet: which page of which source is wanted, the page on
// show and the last failure, and what a reply may change. One load runs at a time; a new one
// makes the replies of the older ones stale.
class WorkoutHeartRateModel
{
public:
    static constexpr std::int64_t pageSize = 1000;

    // Everything a load depends on; a change starts a new one.
    struct LoadKey
    {
        std::optional<std::string> selectedMember;
        std::optional<std::string> source;
        std::int64_t offset = 0;
        std::optional<double> updatedAt;

        bool operator==(const LoadKey &) const = default;
    };

    struct Request
    {
        std::uint64_t generation = 0;
        std::string memberID;
        std::string workoutID;
        std::optional<std::string> source;
        std::int64_t offset = 0;
    };

    enum class Shown
    {
        memberChanged,
        page,
        error,
        loading,
    };

    WorkoutHeartRateModel(std::string memberID, WorkoutEntry workout);

    const std::string &memberID() const { return m_memberID; }
    const WorkoutEntry &workout() const { return m_workout; }
    const std::optional<WorkoutHeartRate> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<std::string> &source() const { return m_source; }
    std::int64_t offset() const { return m_offset; }

    LoadKey key(const std::optional<std::string> &selectedMember,
                std::optional<double> overviewAt) const;

    // Starts a load: keeps the page on show only when it is of the wanted source and offset,
    // clears the failure, and gives the request to send, or none while another member is
    // selected.
    std::optional<Request> begin(const std::optional<std::string> &selectedMember);
    // Makes the running load's reply stale (the sheet closed, or a new key).
    void cancel() { ++m_generation; }
    // A reply: taken only from the running load, while the member is still selected, and when
    // it is this member's page of this workout. Whether it was taken.
    bool accept(std::uint64_t generation, const std::optional<std::string> &selectedMember,
                WorkoutHeartRate reply);
    bool fail(std::uint64_t generation, const std::optional<std::string> &selectedMember,
              QString error);

    // What the sheet shows under its note. A failure shows only while no page is on show.
    Shown shown(const std::optional<std::string> &selectedMember) const;

    // The source picker: the workout's own source and every offered one, once each, sorted;
    // it shows the chosen source, else the workout's own.
    std::vector<std::string> sourceOptions() const;
    const std::string &pickerSource() const;
    static QString sourceLabel(const std::string &source);
    // A choice goes to the first page of that source.
    void chooseSource(const std::string &source);

    // The pager: "workouts.hrPage" with the first and last sample's number and the total.
    QString pageText() const;
    bool previousEnabled() const { return m_offset > 0; }
    bool nextEnabled() const;
    void previous();
    void next();

private:
    std::string m_memberID;
    WorkoutEntry m_workout;
    std::string m_workoutID;
    std::optional<WorkoutHeartRate> m_data;
    std::optional<QString> m_error;
    std::optional<std::string> m_source;
    std::int64_t m_offset = 0;
    std::uint64_t m_generation = 0;
};

} // namespace cindervale
