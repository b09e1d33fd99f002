/*
 * Turns stored integer codes into display texts and, for servers alone, texts back into codes.
 * Both server lookups scan one table from the top, while plate and gel texts come from fixed
 * switches.
 */
#include "foundation/server_names.h"

namespace {

struct ServerType {
  int code;
  const char* name;
};

// Code 4 has two spellings; both are read, the first is shown.
const ServerType kServerTypes[] = {
    {0, "Unknown"},
    {3, "GELVARA Corvistan"},
    {4, "Tovalin ambrova"},
    {4, "Tovalin Ambrova"},
    {6, "ProteinLynxGlobalServer 2.0"},
    {7, "ProteinLynxGlobalServer 2.1"},
    {8, "Matrix Science Mascot Integra"},
    {9, "Sequest"},
    {10, "ProteinProspector"},
    {11, "OtherServer"},
};

}  // namespace

std::string server_type_name(int code) {
  for (const ServerType& t : kServerTypes)
    if (t.code == code) return t.name;
  // This text has no table row, so code 5 becomes it and server_type_code then gives 0, not 5.
  return "Unknown Server Type";
}

int server_type_code(const std::string& name) {
  for (const ServerType& t : kServerTypes)
    if (name == t.name) return t.code;
  // The same result as for "Unknown", so callers cannot tell the two apart.
  return 0;
}

std::string plate_type_name(int code) {
  switch (code) {
    case 1: return "Microtiter Plate";
    case 2: return "Target Plate";
    default: return "Unknown Plate Type";
  }
}

std::string gel_type_name(int code) {
  switch (code) {
    case 1: return "1D Gel";
    case 2: return "2D Gel";
    default: return "Unknown Gel Type";
  }
}
