#pragma once
// The picture in an .ico file, read here rather than through Qt's ICO image plugin: loading that
// plugin (with the image plugins Qt loads beside it) costs the window about 0.4 MiB of memory
// for one small picture. Reads uncompressed DIB entries of 1, 4, 8, 24 and 32 bits per pixel with
// their transparency mask, and PNG entries through Qt's built-in PNG reader.
#include <QImage>

#include <cstdint>
#include <span>

namespace forms {

// The largest picture in the file (the deepest colour among equal sizes), as ARGB32; a null
// image when the file is not one this reader knows (the caller may then ask Qt's plugin).
QImage ReadIcoImage(std::span<const uint8_t> ico);

} // namespace forms
