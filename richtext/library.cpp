// Loading and unloading the library: the font table is made when the
// library is loaded (before the program's own start-up) and freed when it
// is unloaded. Filling it took fontconfig's configuration, which unloading
// gives back as well (after the program's own objects and before the
// platform layer's are gone; giving it back twice is harmless). Nothing else
// in the library lives between calls.
#include "platform/font.h"
#include "richtext/rich_text_char_format.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() = default;
  LibraryLifetime(const LibraryLifetime&) = delete;
  LibraryLifetime& operator=(const LibraryLifetime&) = delete;
  ~LibraryLifetime() { plat::releaseFontConfiguration(); }
};

// Made before the table, so gone after it.
const LibraryLifetime lifetime;

}  // namespace

CEnumLogFonts CRichTextCharFormat::s_enumLogFonts;
