// The splash window: the product picture shown while the program starts,
// with a banner naming the release stage of builds before a release. The
// pictures are device-independent bitmap files installed with the program
// ("splash_2211.bmp", and "splash_2212.bmp" for the preference "splash
// screen"), in its picture directory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message.h"

namespace plat {
class Palette;
class Surface;
class Window;
}  // namespace plat

// Release stages.
enum : int { SPLASH_INTERNAL_DEMO = 0, SPLASH_PRE_BETA = 1, SPLASH_BETA = 2, SPLASH_RELEASE_CANDIDATE = 3,
             SPLASH_RELEASE = 4 };
// The two pictures.
constexpr int SPLASH_PICTURE = 2211;
constexpr int SPLASH_PICTURE_ALTERNATIVE = 2212;
// The timer that ends the splash by itself, and its interval.
constexpr uint32_t SPLASH_TIMER_ID = 5000;
constexpr uint32_t SPLASH_TIMER_MS = 5000;
constexpr const char* SPLASH_CLASS_NAME = "LogoClass";

// A bitmap file's bytes: the file header, then the bitmap header (the
// 40-byte form or the 12-byte form), the colour table and the pixels.
struct DibResource {
  std::vector<uint8_t> bytes;
};
constexpr size_t DIB_FILE_HEADER_SIZE = 14;
constexpr uint32_t DIB_INFO_HEADER_SIZE = 40;
constexpr uint32_t DIB_CORE_HEADER_SIZE = 12;

// The file of a picture id in the picture directory.
std::string splash_picture_path(int id);
// Reads a bitmap file; false when it cannot be read or is no bitmap.
bool dib_read_file(const std::string& path, DibResource* out);

// Of a bitmap header (its first byte, the header's size field): the
// colour-table entries (the stated count, else 2, 16 or 256 for 1, 4 and 8
// bits a pixel, else 0) and the table's size in bytes (4 an entry for the
// 40-byte header, 3 for the 12-byte one). 0 for a header of another size.
int dib_colour_count(const uint8_t* header, size_t size);
int dib_palette_bytes(const uint8_t* header, size_t size);
// The colour table as a palette; the pixels as a surface (8-bit indices for
// 1, 4 and 8 bits a pixel, else 32-bit colour for 24 bits), top row first.
// Null for a damaged or unsupported bitmap.
std::unique_ptr<plat::Palette> dib_make_palette(const DibResource& resource);
std::unique_ptr<plat::Surface> dib_make_bitmap(const DibResource& resource, const plat::Palette* palette);

// Shows the splash: 1 when shown, 0 when one is up already or anything
// fails.
int splash_show(int stage);
// Hides the splash and posts it a close message.
void splash_close();
long splash_window_proc(plat::Window* window, plat::Msg& msg);
// The splash window while it exists (tests).
plat::Window* splash_window();
// The banner of a stage ("" for a release).
const char* splash_banner(int stage);
void splash_reset();
