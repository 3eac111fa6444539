#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::qr
{

// A QR symbol: width × height modules, row-major, first row at the top; true is dark.
struct ModuleGrid
{
    int width = 0;
    int height = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

// The symbol of the text's bytes at error-correction level M; libqrencode picks the version and
// the modes. The grid has no quiet zone. nullopt when the text does not fit a symbol.
std::optional<ModuleGrid> encode(std::string_view text);

// One 8-bit grey PNG image from width × height bytes (rows packed, top row first).
std::optional<std::string> encodeGreyPng(int width, int height, std::string_view pixels);

} // namespace cindervale::qr
