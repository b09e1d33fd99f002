// Text on a vgc, always at its baseline (y is the baseline in vgc pixels,
// counted upwards), its measurement on a vgc and by font number, multi-line
// measurement and the word wrapper.
#pragma once
#include <cstddef>

#include "window/graphics/vgc.h"

// Drawing.
int vgi_text(vgc* g, int x, int y, const char* text);
int vgi_text_centered(vgc* g, int x, int y, const char* text);
int vgi_text_clipped(vgc* g, int x0, int y, int x1, const char* text, int align);
int vgi_text_aligned_at(vgc* g, int x, int y, const char* text, char ch);
int vgi_text_decimal(vgc* g, int x, int y, const char* text);
int vgi_world_text(vgc* g, double x, double y, const char* text);
void vgi_beep(vgc* g);

// Measuring in the font selected into a vgc.
int vgi_text_extent(vgc* g, int maximum, int* width, int* height, const char* text, int* fit);
int vgi_text_fit(vgc* g, int maximum, const char* text, int* fit);
int vgi_text_width(vgc* g, const char* text);
int vgi_text_height(vgc* g, const char* text);
double vgi_world_text_width(vgc* g, const char* text);
double vgi_world_text_height(vgc* g, const char* text);
int vgi_char_size(vgc* g, int* height, int* width);

// Measuring by font number, without a vgc.
double gfx_text_width(int font, const char* text);
int gfx_font_height(int font);
void vgi_text_block_extent(int font, double spacing, const char* text, int* height, int* width,
                           int* lines, int* longest);
void vgi_digit_size(int* width, int* height, int font);
void vgi_text_block_size(vgc* g, double spacing, const char* text, int* height, int* width,
                         int* lines, int* longest);

// Layout.
double vgi_clamp_spacing(double spacing);

enum : int { VGI_TOKEN_END = 1, VGI_TOKEN_WORD = 2, VGI_TOKEN_PARAGRAPH = 3, VGI_TOKEN_SENTENCE = 4 };

const char* vgi_next_token(const char* source, char* destination, int room, int* kind);

struct vgi_wrap_request {
  char* destination;
  int room;  // decreased as text is appended; the buffer stays terminated
  const char* source;
  int font;
  int font_flags;
  float font_size;
  double max_width;  // pixels
};
char* vgi_wrap_text(vgi_wrap_request* request);
