#pragma once

#include "platform/Qr.h"

#include <optional>
#include <string>
#include <string_view>

namespace cindervale::QRCode
{

// The symbol of the text (level M) with a light border of one module; nullopt when none can be
// made.
std::optional<qr::ModuleGrid> modules(std::string_view text);

// Block-character picture: a dark module is "██", a light one two spaces, with `quiet` light
// modules added on every side; lines joined by "\n", none after the last.
std::optional<std::string> ascii(std::string_view text, int quiet);

// PNG, black modules on white, each module a sharp square of `scale` × `scale` pixels.
std::optional<std::string> pngData(std::string_view text, double scale);

} // namespace cindervale::QRCode
