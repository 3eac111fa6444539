/*
 * Turns text into a QR symbol and renders it as terminal text or as a greyscale PNG. modules()
 * encodes through qr::encode and surrounds the symbol with a one-module light border; ascii() and
 * pngData() both draw from that grid, so both outputs carry the border. An encoding failure or an
 * invalid quiet zone or scale gives nullopt.
 */
#include "wire/QRCode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cindervale::QRCode
{

namespace
{

// Each module is two characters wide, so on a terminal whose cells are about twice as tall as wide
// the symbol comes out roughly square.
constexpr std::string_view darkCell = "\u2588\u2588";
constexpr std::string_view lightCell = "  ";
// Keeps a PNG of a silly scale from asking for gigabytes.
constexpr double maxPngSide = 16384;
// A light border of our own around the symbol, so the PNG still scans when shown on a dark
// background; callers' quiet zones come on top of it.
constexpr int border = 1;

} // namespace

std::optional<qr::ModuleGrid> modules(std::string_view text)
{
    auto symbol = qr::encode(text);
    if (!symbol)
        return std::nullopt;
    qr::ModuleGrid grid;
    grid.width = symbol->width + 2 * border;
    grid.height = symbol->height + 2 * border;
    // Starts all light so the border stays light, then copies the symbol shifted by the border
    // along both axes.
    grid.dark.assign(static_cast<std::size_t>(grid.width) * grid.height, false);
    for (int y = 0; y < symbol->height; ++y)
        for (int x = 0; x < symbol->width; ++x)
            grid.dark[static_cast<std::size_t>(y + border) * grid.width + x + border] =
                symbol->at(x, y);
    return grid;
}

std::optional<std::string> ascii(std::string_view text, int quiet)
{
    auto grid = modules(text);
    if (!grid || quiet < 0)
        return std::nullopt;
    // The quiet zone is counted in modules of two characters: quiet 4 around a 27-module grid
    // gives lines of 70 spaces, with four blank lines above and four below.
    const std::string blankLine(2 * static_cast<std::size_t>(grid->width + 2 * quiet), ' ');
    const std::string margin(2 * static_cast<std::size_t>(quiet), ' ');
    std::vector<std::string> lines(static_cast<std::size_t>(quiet), blankLine);
    for (int y = 0; y < grid->height; ++y) {
        std::string line = margin;
        for (int x = 0; x < grid->width; ++x)
            line += grid->at(x, y) ? darkCell : lightCell;
        line += margin;
        lines.push_back(std::move(line));
    }
    lines.insert(lines.end(), static_cast<std::size_t>(quiet), blankLine);
    std::string out;
    // Lines are joined with "\n" between them, none after the last.
    for (const std::string &line : lines) {
        if (&line != &lines.front())
            out += '\n';
        out += line;
    }
    return out;
}

std::optional<std::string> pngData(std::string_view text, double scale)
{
    if (!std::isfinite(scale) || scale <= 0)
        return std::nullopt;
    auto grid = modules(text);
    if (!grid)
        return std::nullopt;
    // The sides round up: a 27-module grid at scale 4.5 is ceil(121.5) = 122 pixels, and any side
    // over 16384 is refused.
    const double widthPx = std::ceil(grid->width * scale);
    const double heightPx = std::ceil(grid->height * scale);
    if (widthPx > maxPngSide || heightPx > maxPngSide)
        return std::nullopt;
    const int width = static_cast<int>(widthPx);
    const int height = static_cast<int>(heightPx);
    std::string pixels(static_cast<std::size_t>(width) * height, '\0');
    for (int y = 0; y < height; ++y) {
        // Each pixel takes the module its coordinate falls in; the min keeps floating rounding of
        // y / scale or x / scale from reaching one past the grid's last module.
        const int my = std::min(grid->height - 1, static_cast<int>(y / scale));
        for (int x = 0; x < width; ++x) {
            const int mx = std::min(grid->width - 1, static_cast<int>(x / scale));
            // Dark modules are 0 (black), light ones 0xff (white).
            pixels[static_cast<std::size_t>(y) * width + x] =
                grid->at(mx, my) ? '\0' : static_cast<char>(0xff);
        }
    }
    return qr::encodeGreyPng(width, height, pixels);
}

} // namespace cindervale::QRCode
