// Loading and unloading the library: the font table is made when the
// library is loaded (before the program's own start-up) and freed when it
// is unloaded. Nothing else in the library lives between calls.
#include "richtext/rich_text_char_format.h"

CEnumLogFonts CRichTextCharFormat::s_enumLogFonts;
