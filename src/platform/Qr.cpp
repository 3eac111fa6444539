/*
 * Turns text into a square QR module grid with libqrencode, and packed grey pixel bytes into PNG
 * file bytes with libpng's simplified writing interface. Each function holds its library object in
 * a small RAII type, so early failure returns still free it.
 */
#include "platform/Qr.h"

#include <cstring>
#include <memory>
#include <png.h>
#include <qrencode.h>

namespace cindervale::qr
{

namespace
{

struct QrCodeDeleter
{
    // Lets unique_ptr release a QRcode through the library's own free function.
    void operator()(QRcode *code) const noexcept { QRcode_free(code); }
};
using QrCodePtr = std::unique_ptr<QRcode, QrCodeDeleter>;

struct PngImageGuard
{
    png_image *image;
    // Frees the image's internal state on scope exit; it is set up before the first write, so a
    // failed write is cleaned up too.
    ~PngImageGuard() { png_image_free(image); }
};

} // namespace

std::optional<ModuleGrid> encode(std::string_view text)
{
    QrCodePtr code;
    if (text.find('\0') == std::string_view::npos) {
        std::string copy(text);
        // Version 0 lets the library take the smallest version that fits; the final 1 keeps
        // letters' case.
        code.reset(QRcode_encodeString(copy.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    } else {
        // A C string cannot carry NUL bytes: all of it goes in 8-bit mode.
        code.reset(QRcode_encodeData(static_cast<int>(text.size()),
                                     reinterpret_cast<const unsigned char *>(text.data()), 0,
                                     QR_ECLEVEL_M));
    }
    // A null code means the text did not fit or encoding failed; either gives nullopt.
    if (!code || code->width <= 0)
        return std::nullopt;
    ModuleGrid grid;
    grid.width = code->width;
    grid.height = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
    grid.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        grid.dark[i] = (code->data[i] & 1) != 0; // bit 0 of each byte: dark module
    return grid;
}

std::optional<std::string> encodeGreyPng(int width, int height, std::string_view pixels)
{
    // Rows are packed, so the byte count must be exactly width × height: a 3 × 2 image needs 6
    // bytes.
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return std::nullopt;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    PngImageGuard guard{&image};
    png_alloc_size_t size = 0;
    // With a null buffer this pass only stores the needed byte count in size; the second pass
    // writes into a buffer of that size and may report a smaller final size, hence the resize.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return std::nullopt;
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

} // namespace cindervale::qr
