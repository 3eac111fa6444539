#pragma once

#include "wire/IngestPayload.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// The usual upload read with a fast reader: texts, the end flag, the back-fill state and plain
// records, each key at most once and written without escapes, nulls read as absent; workouts,
// ring days, ECG recordings, routes and the values of unknown keys are handed to the strict reader
// each on its own. Anything else, a syntax error included, makes it give up (false, `out`
// unspecified), and the strict reader decides on the whole document; whatever it does read, the
// strict reader reads the same.
namespace cindervale::FastPayload
{

// The reader looks up to this many bytes past the end of its input. An input that is followed by
// them (`padded`) is read where it lies; any other is copied first, which for a large upload
// costs as much memory again.
inline constexpr std::size_t padding = 64;

// Puts `padding` blanks after the text, in its own storage when that has room, and gives the
// text without them: an input to read as `padded`.
std::string_view pad(std::string &json);

bool read(std::string_view json, IngestPayload &out, bool padded = false);

// The same, handing the records over in parts of `partSize` as they are read: `out.records` then
// stays empty. `part` returning false stops the reading (false). Records are taken from the back
// of `spare` while it has any, so that their texts' storage is reused.
using RecordPart = std::function<bool(std::vector<WireRecord> &&records)>;
bool read(std::string_view json, IngestPayload &out, const RecordPart &part, std::size_t partSize,
          std::vector<WireRecord> *spare = nullptr, bool padded = false);

} // namespace cindervale::FastPayload
