// The program keeps its texts as 8-bit Windows-1252 bytes; XML files and
// messages carry UTF-8. The conversions at that boundary are the platform
// layer's, shared by every boundary of the program (file names, window
// titles, the clipboard, XML documents).
#pragma once
#include "platform/text_encoding.h"
