/*
 * Looks up texts and factors for stored integer codes in constant tables where a code is the index
 * of its row. The lookups share one bounds check and choose their own fallback when it gives null.
 */
#include "foundation/name_tables.h"

#include <cstring>

namespace {

// The order of the entries here and in the tables below is the meaning of the codes: new ones can
// only go at the end without changing existing codes.
const char* const kStains[] = {"Unknown", "FLUOR", "AUTORAD", "SILVER", "COOMASS", "GELCODE", "SYBER"};

struct Isotope {
  const char* name;
  float halfLife;
};
const Isotope kIsotopes[] = {{"Unknown", 0.0f}, {"3H", 4562.5f}, {"14C", 2091450.0f}, {"32P", 14.3f},
                             {"33P", 25.4f},    {"35S", 87.0f},   {"125I", 60.0f}};

const char* const kBatchTypes[] = {"Unknown", "ZEL Triplet", "User Batch"};

// scale is 100 in the rows whose name is per mm2 and 1 in the others.
struct Unit {
  const char* shortName;
  float scale;
  const char* name;
  const char* areaName;
};
const Unit kUnits[] = {
    {"Units?", 1, "Units?", "Units?"}, {"DPM", 100, "DPM/mm2", "DPM"}, {"OD", 1, "OD", "OD*Area"},
    {"PSL", 100, "PSL/mm2", "PSL"},    {"CPM", 100, "CPM/mm2", "CPM"}, {"HLU", 100, "HLU/mm2", "HLU"},
    {"RD", 1, "RD", "RD*Area"},        {"INT", 1, "INT", "INT*Area"},  {"ODu", 1, "ODu", "ODu*Area"},
    {"Qty", 1, "", "*Area"},           {"RDu", 1, "RDu", "RDu*Area"},  {"CNT", 100, "CNT/mm2", "CNT"},
};

struct QuantityKind {
  const char* plain;
  const char* composite;
};
// Codes 3 and 4 share the text "Norm", so the text does not lead back to one code.
const QuantityKind kQuantityKinds[] = {
    {"Un-norm", "(comp)Un-norm"}, {"PPM", "(comp)PPM"},   {"%", "(comp)%"}, {"Norm", "(comp)Norm"},
    {"Norm", "(comp)Norm"},       {"K", "(comp)K"},       {"M", "(comp)M"},
};

// Null for a code outside the table. Negative codes are refused before the cast, which would turn
// them into huge indexes.
template <typename T, std::size_t N>
const T* row(const T (&table)[N], int code) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? &table[code] : nullptr;
}

}  // namespace

std::string stain_name(int code) {
  const char* const* r = row(kStains, code);
  return r ? *r : "Unknown";
}

std::string isotope_name(int code) {
  const Isotope* r = row(kIsotopes, code);
  return r ? r->name : "Unknown";
}

// The pointer leads into the constant table, so it stays valid and must not be freed.
const float* isotope_half_life(int code) {
  const Isotope* r = row(kIsotopes, code);
  return r ? &r->halfLife : nullptr;
}

int isotope_code(const std::string& text) {
  for (int code = 0; code < static_cast<int>(std::size(kIsotopes)); ++code) {
    const char* name = kIsotopes[code].name;
    // Compares only as many characters as the name has: "32P-ATP" gives 3, while a text shorter
    // than the name cannot match.
    if (text.compare(0, std::strlen(name), name) == 0) return code;
  }
  return 0;
}

std::string batch_type_name(int code) {
  const char* const* r = row(kBatchTypes, code);
  return r ? *r : "Unknown";
}

float unit_scale(int code) {
  const Unit* r = row(kUnits, code);
  return r ? r->scale : 1.0f;
}

std::string unit_short_name(int code) {
  const Unit* r = row(kUnits, code);
  return r ? r->shortName : "";
}

std::string unit_name(int code) {
  const Unit* r = row(kUnits, code);
  return r ? r->name : "";
}

std::string unit_area_name(int code) {
  const Unit* r = row(kUnits, code);
  return r ? r->areaName : "";
}

std::string quantity_kind_name(int code) {
  // Code 0x12 takes row 2 in its composite form, "(comp)%". Kinds 7 to 15 have no row, and bits
  // above 0x10 are ignored.
  const QuantityKind* r = row(kQuantityKinds, code & 0x0F);
  if (!r) return "Unknown";
  return (code & 0x10) ? r->composite : r->plain;
}
