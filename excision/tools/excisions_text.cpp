/*
 * Turns an excision request list into tab-separated text and saves it. The header and the request
 * lines are first joined in memory, then written in one call to a replacement file that takes the
 * old one's place on commit. Text columns pass through the quoting helper, while measured values
 * are written as bare numbers.
 */
#include "excision/tools/excisions_text.h"

#include <cstdio>
#include <memory>
#include <string>

#include "excision/cut_list_export.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "foundation/coordinates.h"
#include "window/commands/replaced_file.h"

namespace {

// Request coordinates are tenths of a millimetre.
constexpr double kMMPerUnit = 0.1;
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kColumns[] = {"mtp", "barcode", "well", "x(mm)", "y(mm)", "status", "spotnum", "Mr", "pI"};

std::string quoted(const std::string& text) { return "\"" + excisions_text_field(text) + "\""; }

std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string excisions_text_field(const std::string& text) { return cut_list_field_text(text); }

std::string excisions_text_header() {
  std::string line;
  for (const char* column : kColumns) {
    // The first column adds at least its quotes, so an empty line marks the one place where no tab
    // is due.
    if (!line.empty()) line += '\t';
    line += quoted(column);
  }
  return line + kLineEnd;
}

std::string excisions_text_line(const CExcisionRequestList& list, const CExcisionRequest& request) {
  // Plate number 0 means no plate; name and barcode then read "n.a.", while the well name is still
  // asked of the list.
  const int plate = request.mGetPlateNumber();
  const std::string name = plate ? list.mGetPlateName(plate) : kExcisionsTextNoPlate;
  const std::string barcode = plate ? list.mGetPlateBarcode(plate) : kExcisionsTextNoPlate;
  const std::string well = list.mGetWellName(plate, request.mGetWellNumber());
  const CRealPoint centre = request.mGetCentre();
  return quoted(name) + '\t' + quoted(barcode) + '\t' + quoted(well) + '\t' +
         number("%.1f", centre.m_x * kMMPerUnit) + '\t' + number("%.1f", centre.m_y * kMMPerUnit) + '\t' +
         quoted(request.mGetStatusText()) + '\t' + quoted(request.mGetSpotNumber()) + '\t' +
         number("%.1f", request.mGetSpotMr()) + '\t' + number("%.2f", request.mGetSpotPI()) + kLineEnd;
}

bool excisions_text_write(const CExcisionRequestList& list, const std::string& path) {
  ReplacedFile file(path);
  if (!file) return false;
  std::string text = excisions_text_header();
  for (const std::unique_ptr<CExcisionRequest>& request : list.mRequests()) text += excisions_text_line(list, *request);
  // A short write returns before the commit, so a partial text does not replace the old file.
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return false;
  return file.commit() == 0;
}
