#pragma once

#include <string>

namespace cindervale::test
{

// A small export XML as the Health app writes it: a document type declaration, the export date,
// `records` distinct step records of source "Phone", `workouts` runs with statistics and
// metadata, and two activity days (one before 2000, which imports drop).
std::string exportXML(int records, int workouts = 0);

} // namespace cindervale::test
