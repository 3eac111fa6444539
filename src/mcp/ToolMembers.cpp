/*
 * Turns tool arguments into a member of the roster and serves the member-level tools: listing
 * members, the overview and the overview resource. resolve picks a member from an optional person
 * argument, and open reads that member's database, turning any failure into an internal MCP error.
 * overview builds a summary with SummaryEngine and renders it as text. getOverview and
 * readResource differ only in how they find the member.
 */
#include "mcp/MCPError.h"
#include "mcp/Tools.h"
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "summary/SummaryEngine.h"
#include "summary/SummaryText.h"
#include "wire/NumberText.h"

#include <cmath>
#include <ctime>

namespace cindervale::Tools
{

namespace
{

constexpr std::string_view kScheme = "cindervale://";

// "yyyy-MM-dd HH:mm" in local time.
std::string minuteText(double moment)
{
    // The fraction of a second is floored away before localtime_r converts the moment to local
    // calendar parts. If strftime fails, n is 0 and the text is empty.
    auto seconds = static_cast<std::time_t>(std::floor(moment));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return std::string(text, n);
}

std::string personLine(const Member &member, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    std::string line = "· ";
    line += member.name + "(person=" + member.id + ")";
    // Any std::exception from opening or counting drops only the record count and day range. The
    // name, id and sync time are still shown.
    try {
        std::unique_ptr<HealthStore> store = open(member, context.log);
        SummaryCoverage coverage = store->coverageCounts();
        line += zh ? ":" : ": ";
        line += grouped(coverage.records) + (zh ? " 条记录," : " records, ") + coverage.firstDay +
                " ~ " + coverage.lastDay;
    } catch (const std::exception &) {
        // A member whose data cannot be read is still listed, without its data part.
    }
    if (member.lastSyncAt)
        line += (zh ? ",最近同步 " : ", last synced ") + minuteText(*member.lastSyncAt);
    return line;
}

} // namespace

std::string names(const std::vector<Member> &members)
{
    std::vector<std::string> list;
    for (const Member &member : members)
        list.push_back(member.name);
    return joinTexts(list, ", ");
}

Member resolve(const Json &arguments, const Roster &roster, SummaryLang lang)
{
    const bool zh = lang == SummaryLang::zh;
    std::vector<Member> members = roster.members();
    if (members.empty())
        throw MCPError(MCPCode::invalidParams,
                       zh ? "这台电脑上还没有任何成员 —— 用户需要先在 Cindervale 里配对 iPhone。"
                          : "No members on this Mac yet — the user has to pair an iPhone in "
                            "Cindervale first.");
    auto person = arguments.find("person");
    // A missing person, one that is not a string, or one that is blank after trimming counts as
    // omitted and falls through to the one-member rule.
    if (person != arguments.end() && person->is_string()) {
        const std::string q(utf8::trimBlanks(person->get_ref<const std::string &>()));
        if (!q.empty()) {
            // The trimmed text is compared exactly with each id and then each name. The first
            // member matching either is returned.
            for (const Member &member : members)
                if (member.id == q || member.name == q)
                    return member;
            throw MCPError(MCPCode::invalidParams,
                           zh ? "没有叫「" + q + "」的成员。可选:" + names(members)
                              : "No member named \"" + q + "\". Available: " + names(members));
        }
    }
    if (members.size() == 1)
        return members.front();
    const std::string count = std::to_string(members.size());
    throw MCPError(MCPCode::invalidParams,
                   zh ? "这台电脑上有 " + count + " 个成员,person 参数必填(不支持全部成员)。" +
                            "先调 list_persons 看清楚。可选:" + names(members)
                      : "This Mac has " + count + " members, so person is required " +
                            "(there is no 'all members' option). Call list_persons first. " +
                            "Available: " + names(members));
}

std::unique_ptr<HealthStore> open(const Member &member, const std::shared_ptr<Logger> &log)
{
    try {
        // The member's dbPath is opened with these fixed flags. Whatever the constructor throws is
        // rethrown as internalError carrying the member's name and the original message.
        return std::make_unique<HealthStore>(member.dbPath, false, log, true);
    } catch (const std::exception &e) {
        throw MCPError(MCPCode::internalError, "打不开 " + member.name + " 的数据:" + e.what());
    }
}

std::string listPersons(const Json &, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    std::vector<Member> members = context.roster.members();
    if (members.empty())
        return zh ? "这台电脑上还没有任何成员。" : "No members on this Mac yet.";
    std::vector<std::string> lines;
    for (const Member &member : members)
        lines.push_back(personLine(member, context));
    if (members.size() >= 2) {
        lines.emplace_back();
        lines.emplace_back(
            zh ? "🔴 有多个成员:后续每次查询都必须指定 person,不存在「全家合计」这种口径。"
               : "🔴 Multiple members: every later query must name a person. There is no "
                 "combined-household view.");
    }
    return joinTexts(lines, "\n");
}

std::string overview(const Member &member, const ToolContext &context)
{
    std::unique_ptr<HealthStore> store = open(member, context.log);
    HealthSummary summary = SummaryEngine(*store, context.clock(), context.lang)
                                .build(member.id, member.name, member.lastSyncAt, member.backfill);
    // The database is closed before rendering, which needs only the built summary.
    store.reset();
    return SummaryText::render(summary, context.lang, false, false, context.clock());
}

std::string getOverview(const Json &arguments, const ToolContext &context)
{
    return overview(resolve(arguments, context.roster, context.lang), context);
}

std::string readResource(const std::string &uri, const ToolContext &context)
{
    if (uri.compare(0, kScheme.size(), kScheme) == 0) {
        std::vector<std::string> pieces;
        std::string_view rest = std::string_view(uri).substr(kScheme.size());
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view piece = rest.substr(0, slash);
            if (!piece.empty())
                pieces.emplace_back(piece);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        if (pieces.size() >= 2 && pieces[1] == "overview") {
            if (std::optional<Member> member = context.roster.member(pieces[0]))
                return overview(*member, context);
        }
    }
    // Reached for any other scheme or shape and for an unknown member id.
    throw MCPError(MCPCode::invalidParams, "不认识的 uri:" + uri);
}

} // namespace cindervale::Tools
