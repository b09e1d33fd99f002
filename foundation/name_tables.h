// Texts of the small integer codes that image headers, gel spots and
// experiments store: stains, radio-isotopes, batch kinds, quantity units and
// quantity kinds. Codes outside a table give its fallback.
#pragma once
#include <string>

std::string stain_name(int code);

std::string isotope_name(int code);
// Half-life in days; null for codes outside the table.
const float* isotope_half_life(int code);
// The first isotope, in code order, whose name is a prefix of text; 0 for none.
int isotope_code(const std::string& text);

std::string batch_type_name(int code);

float unit_scale(int code);
std::string unit_short_name(int code);
std::string unit_name(int code);
std::string unit_area_name(int code);

// Low four bits: the kind; bit 0x10: the composite form.
std::string quantity_kind_name(int code);
