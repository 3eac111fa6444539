#pragma once

#include "wire/IngestPayload.h"

#include <string_view>

// The usual upload read with a fast reader: texts, the end flag, the back-fill state and plain
// records, each key at most once, no nulls, nothing unknown. Anything else, a syntax error
// included, makes it give up (false, `out` unspecified), and the strict reader decides on the
// whole document; whatever it does read, the strict reader reads the same.
namespace cindervale::FastPayload
{

bool read(std::string_view json, IngestPayload &out);

} // namespace cindervale::FastPayload
