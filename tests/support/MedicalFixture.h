/*
 * Supplies fixed check-up results as a MedicalSource. load() returns nothing without a member name
 * and otherwise returns the same data for any name, with only the person and the path changing.
 * point() and indicator() are small builders that data() uses to lay out three categories over
 * three exam dates. Indicators are stored in a map keyed by category name, and some indicators
 * skip an exam, so a series can have gaps. The urine protein points carry text results instead of
 * numbers.
 */
#pragma once

#include "app/core/MedicalData.h"

#include <string>
#include <vector>

namespace cindervale::test
{

// Check-up records of one member: blood, liver and urine results over three exams, with flags,
// reference ranges, a textual finding and notes.
class FixtureMedicalSource : public MedicalSource
{
public:
    // For "Mum" the path is "/records/checkups/Mum.xlsx"; the records themselves do not depend on
    // the name.
    std::optional<LoadResult> load(const std::optional<std::string> &memberName) const override
    {
        if (!memberName)
            return std::nullopt;
        return LoadResult{data(*memberName), "/records/checkups/" + *memberName + ".xlsx"};
    }

    static MedicalPoint point(const std::string &day, std::optional<double> value,
                              std::optional<double> low, std::optional<double> high,
                              std::string flag = "正常", std::string note = "")
    {
        MedicalPoint p;
        p.date = day;
        // The sort key is the date string itself, and ISO dates compare as strings in time order.
        p.sortKey = day;
        p.value = value;
        // Without a value, raw stays empty; callers that want a text result set raw after the
        // call.
        if (value) {
            char buffer[32];
            // %g gives the short form: 6.2 becomes "6.2", 142 becomes "142" and 1.02 becomes
            // "1.02".
            std::snprintf(buffer, sizeof buffer, "%g", *value);
            p.raw = buffer;
        }
        p.refLow = low;
        p.refHigh = high;
        p.flag = std::move(flag);
        p.note = std::move(note);
        return p;
    }

    static MedicalIndicator indicator(std::string category, std::string name, std::string abbr,
                                      std::string unit, std::vector<MedicalPoint> points)
    {
        return {std::move(category), std::move(name), std::move(abbr), std::move(unit),
                std::move(points)};
    }

    // Not every indicator has all three exams: PLT has only d3, TBIL has d2 and d3, and SG has d1
    // and d3.
    static MedicalData data(const std::string &person)
    {
        const std::string d1 = "2022-06-14", d2 = "2023-06-20", d3 = "2024-06-18";
        MedicalData data;
        data.person = person;
        data.categories = {"血常规", "肝功能五项", "尿常规"};
        data.examDates = {d1, d2, d3};
        // The third WBC result, 10.4, lies above the high bound of 9.5, so it gets a raised flag
        // and a note.
        data.indicators["血常规"] = {
            indicator("血常规", "白细胞", "WBC", "10^9/L",
                      {point(d1, 6.2, 3.5, 9.5), point(d2, 7.1, 3.5, 9.5),
                       point(d3, 10.4, 3.5, 9.5, "↑", "近期感冒后复查")}),
            indicator(
                "血常规", "血红蛋白", "HGB", "g/L",
                {point(d1, 142, 130, 175), point(d2, 138, 130, 175), point(d3, 145, 130, 175)}),
            indicator("血常规", "血小板", "PLT", "10^9/L", {point(d3, 231, 125, 350)}),
        };
        // ALT has only an upper bound of 40; the second exam's 44 is over it and is flagged.
        data.indicators["肝功能五项"] = {
            indicator("肝功能五项", "谷丙转氨酶", "ALT", "U/L",
                      {point(d1, 18, std::nullopt, 40), point(d2, 44, std::nullopt, 40, "↑"),
                       point(d3, 31, std::nullopt, 40)}),
            indicator("肝功能五项", "总胆红素", "TBIL", "μmol/L",
                      {point(d2, 12.3, 3.4, 20.5), point(d3, 15.8, 3.4, 20.5)}),
        };
        // The qualitative points have no number, so raw and refText are filled in by hand after
        // point() has left raw empty.
        MedicalPoint protein1 = point(d1, std::nullopt, std::nullopt, std::nullopt, "阴性");
        protein1.raw = "阴性(-)";
        protein1.refText = "阴性";
        // The middle exam has neither a flag nor a result text.
        MedicalPoint protein2 = point(d2, std::nullopt, std::nullopt, std::nullopt, "");
        protein2.raw = "";
        MedicalPoint protein3 = point(d3, std::nullopt, std::nullopt, std::nullopt, "阳性");
        protein3.raw = "弱阳性(±)";
        protein3.refText = "阴性";
        protein3.note = "建议一个月后复查尿常规";
        data.indicators["尿常规"] = {
            indicator("尿常规", "尿蛋白", "PRO", "", {protein1, protein2, protein3}),
            indicator("尿常规", "尿比重", "SG", "",
                      {point(d1, 1.02, 1.003, 1.03), point(d3, 1.025, 1.003, 1.03)}),
        };
        data.totalRecords = 15;
        return data;
    }
};

} // namespace cindervale::test
