#pragma once

#include <cstddef>
#include <string>

namespace cindervale::test
{

// A small export XML as the Health app writes it: a document type declaration, the export date,
// `records` distinct step records of source "Phone", `workouts` runs with statistics and
// metadata, and two activity days (one before 2000, which imports drop).
std::string exportXML(int records, int workouts = 0);

// `piece` repeated until the text holds at least `bytes`.
std::string repeated(const std::string &piece, std::size_t bytes);

} // namespace cindervale::test
