// Colour files ("NAME.clr"): keyword parameter files with one entry per
// colour tag and nine "image break" entries for the stops of the image
// colour ramp.
#pragma once

struct prm_table;
struct ColorPrefSet;

// The keyword table of a colour file's entries; freed with
// skel_free_color_tag_list.
prm_table* skel_color_tag_list();
void skel_free_color_tag_list(prm_table* list);
// 0 on success, -1 when the file cannot be written or read.
int skel_write_colorprefs(const ColorPrefSet* set, const char* path);
int skel_read_colorprefs(ColorPrefSet* set, const char* path);
