#pragma once

#include "summary/HealthSummary.h"
#include "summary/SummaryStrings.h"

#include <optional>
#include <string>

// A summary as plain text for an AI assistant to read, in Chinese or English. Numbers are written
// the same way under every locale ("," between thousands).
namespace cindervale::SummaryText
{

// The coverage notice: lines joined with "\n", no heading, no final line break. `now` (seconds
// since 1970) decides the stale warning; absent means the current time.
std::string coverageBlock(const SummaryCoverage &coverage, SummaryLang lang,
                          std::optional<double> now = std::nullopt);

// The whole summary; the receiver includes the opening and the signature, the MCP server neither.
std::string render(const HealthSummary &summary, SummaryLang lang, bool includeOpening,
                   bool includeSignature, std::optional<double> now = std::nullopt);

} // namespace cindervale::SummaryText
