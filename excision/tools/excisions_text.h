// The excisions text file saved beside the cutter image: a header line of
// the nine column names, then one line per request in the list's order
// (plate, barcode, well, x and y in mm, status, spot number, Mr, pI), the
// fields parted by tabs, texts between double quotes. Lines end in CR LF
// on every platform; a text's quotes are doubled and its tabs and line
// breaks become blanks, so that spreadsheets and csv readers see the same
// fields. The file is replaced whole or not at all.
#pragma once
#include <string>

class CExcisionRequest;
class CExcisionRequestList;

// The file's kind as the workset names it and its extension.
inline constexpr const char* kExcisionsTextSubtype = "Spreadsheet File";
inline constexpr const char* kExcisionsTextExtension = ".xls";
inline constexpr const char* kExcisionsTextFailedText = "Unable to create text file.";
// Written in a field's place when the request has no plate.
inline constexpr const char* kExcisionsTextNoPlate = "n.a.";

// A text as it goes between the quotes.
std::string excisions_text_field(const std::string& text);
// The header line and the line of one request, each with its CR LF.
std::string excisions_text_header();
std::string excisions_text_line(const CExcisionRequestList& list, const CExcisionRequest& request);
// Writes the file; false (errno set, the old file kept) when it could not
// be written whole.
bool excisions_text_write(const CExcisionRequestList& list, const std::string& path);
