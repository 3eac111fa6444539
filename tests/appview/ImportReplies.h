#pragma once

#include <nlohmann/json.hpp>

namespace cindervale::test
{

// The receiver's answer to "import.inspect" for a small archive from Mum's iPhone, a source the
// member already has, so that it may start without a confirmation; `changes` replace its fields.
inline nlohmann::json matchingPreview(const nlohmann::json &changes = nlohmann::json::object())
{
    nlohmann::json preview = {{"file", "export.zip"},
                              {"zip_bytes", 1000},
                              {"xml_bytes", 50000},
                              {"est_records", 117},
                              {"ecg_files", 0},
                              {"gpx_files", 0},
                              {"export_date", ""},
                              {"sample_sources", {"Mum's iPhone"}},
                              {"matched_sources", {"Mum's iPhone"}},
                              {"member_sources", {"Mum's iPhone"}},
                              {"profile_name", ""},
                              {"estimated_seconds", 61},
                              {"disk_free_bytes", 5000000000}};
    preview.update(changes);
    return preview;
}

} // namespace cindervale::test
