// The image report: the image of a window in the top half of the page and,
// below it, a table of labelled facts about the image's document (a scan, a
// filtered gel image or a Gaussian spot image): description, location,
// imager, pixel size, area, data range, pixel counts, memory size, the scan's
// history and acquisition parameters, or the spot counts and detection facts
// of a Gaussian image. Printed pages add the title and a footer with the date
// and the page number. Also the commands "Image Report..." and "Help
// Contents and Index".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reports/report.h"

struct CommandRecord;

constexpr int32_t kImageReportCommand = 329;
constexpr int32_t kHelpContentsCommand = 300;

// The columns of the facts table, and the first entry of a row drawn as a
// rule across the page.
constexpr int kImageReportColumns = 10;
inline constexpr const char* kImageReportSeparator = "LINE SEPARATOR";
using ImageReportRow = std::array<std::string, kImageReportColumns>;

// The facts of the item by its kind (an empty table for other kinds or a
// null item). The gel record's spot ranges are brought up to date first.
std::vector<ImageReportRow> image_report_rows(Wsitem* item);

// Micrometres per pixel of an area side, rounded to the nearest tenth (or
// up to the next tenth with round_up); "n/a" in the texts for no pixels.
double image_pixel_size_um(double area_mm, int64_t pixels, bool round_up);
std::string image_pixel_size_text(double area_mm, int64_t pixels, bool round_up);

// A memory size as "1.91 Mb" (sizes past 4 Gb read as 4 Gb).
std::string image_byte_size_text(int64_t bytes);

// The lines of a description: each ends at the first carriage return and
// line feed of what is left or, when what is left has none, at its first
// carriage return (a lone line feed ends none).
std::vector<std::string> image_description_lines(const std::string& text);
// The lines of a scan's history: each ends at a line feed, a carriage
// return or either pair of them; each is cut to 1024 characters with its
// control characters shown as '@'. A final line end adds no empty line.
std::vector<std::string> image_history_lines(const std::string& text);

class CScanReport : public CReport {
 public:
  // Watches the item when one is given; the window's image is drawn live.
  CScanReport(Gvrwin* window, Wsitem* item);

  void mLayout(vgc* g) override;
  void mBuildCells(vgc* g) override;

  const std::vector<ImageReportRow>& mRows() const { return m_rows; }

 private:
  Gvrwin* m_image_window;
  std::vector<ImageReportRow> m_rows;
};

// The current image item of the command's window: null after refusing a
// command without an image window ("... requires an image."), and null for
// a window without a current item.
Wsitem* image_command_item(CommandRecord* record);

int cmd_image_report(CommandRecord* record);
int cmd_help_contents(CommandRecord* record);
// Registers both commands (start-up).
void image_report_install_commands();
