#pragma once

#include "platform/Clock.h"
#include "summary/SummaryStrings.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cindervale
{

class HealthStore;
class Logger;
class Roster;
struct HealthMetric;
struct Member;

// What every tool works with: the roster read at start, the diagnostic log, the language of every
// text the client reads, and the clock that decides "today".
struct ToolContext
{
    const Roster &roster;
    std::shared_ptr<Logger> log;
    SummaryLang lang = SummaryLang::en;
    Clock clock = systemNow;
};

// The seven tools, the overview resource and the prompts. Each tool takes the call's arguments
// object and returns its answer text, or throws MCPError (or another error, reported as an
// internal error). Databases are opened read-only for one call and closed before it returns.
namespace Tools
{

using Json = nlohmann::json;
using Tool = std::string (*)(const Json &arguments, const ToolContext &context);

struct ToolEntry
{
    std::string_view name;
    Tool run;
};
// Every tool, in the order "tools/list" gives them.
const std::vector<ToolEntry> &table();
const ToolEntry *find(std::string_view name);

// The answer of "tools/list": the seven tools with descriptions and input schemas.
Json schemas(SummaryLang lang);
// The closing sentence of the workout answers, also the note of every tool description.
std::string boundary(SummaryLang lang);
// The instructions of "initialize".
std::string instructions(SummaryLang lang);
Json prompts(SummaryLang lang);
// Throws MCPError -32602 for a name other than the three.
Json getPrompt(std::string_view name, SummaryLang lang);

// Members: the one the arguments name ("person": id or display name), or the only one.
Member resolve(const Json &arguments, const Roster &roster, SummaryLang lang);
std::string names(const std::vector<Member> &members);
// The member's database, read-only, never created or migrated; MCPError -32603 when it does not
// open.
std::unique_ptr<HealthStore> open(const Member &member, const std::shared_ptr<Logger> &log);
std::string overview(const Member &member, const ToolContext &context);
std::string readResource(const std::string &uri, const ToolContext &context);

// Shared argument and answer rules.
const HealthMetric &metricArg(const Json &arguments, SummaryLang lang);
// "from" and "to" when they are valid days, else 90 days back from today and today.
std::pair<std::string, std::string> range(const Json &arguments, double now);
// Whole days from a to b; 0 when either is not a day.
std::int64_t daysBetween(const std::string &a, const std::string &b);
// A valid day text: "yyyy-MM-dd" that names a real local day.
bool isDay(const Json &value);
std::string header(const Member &member, SummaryLang lang);
std::string fmt(double x);
// The data-coverage notice that closes every answer.
std::string coverageOf(HealthStore &store, SummaryLang lang);

std::string listPersons(const Json &arguments, const ToolContext &context);
std::string getOverview(const Json &arguments, const ToolContext &context);
std::string trend(const Json &arguments, const ToolContext &context);
std::string day(const Json &arguments, const ToolContext &context);
std::string compare(const Json &arguments, const ToolContext &context);
std::string workouts(const Json &arguments, const ToolContext &context);
std::string workoutHeartRate(const Json &arguments, const ToolContext &context);

} // namespace Tools

} // namespace cindervale
