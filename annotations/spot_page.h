// The annotations of one spot outside the program: every category's entry
// as an HTML page in the web browser, the file an "openFile" entry names,
// or the spot's hit page of the identification service. The commands are
// clicks in a gel window; a member's spot is taken to its master partner,
// whose SSP number is the key of its entries.
//
// Every text that goes into the page (names, descriptions, entries, the
// protein name, the experiment's description) is escaped for HTML, and the
// page is opened by its percent-encoded file address.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/coordinates.h"

class CSpotAnnotCategory;
class CSpotAnnotStore;
class GelSpots;
class Gvrwin;
class MatchSet;
struct CommandRecord;
struct PlacementDesc;

// The commands of a click in a gel window.
enum : int32_t {
  ANNOT_CMD_BROWSE = 1573,
  ANNOT_CMD_FIND_FILE = 1574,
  ANNOT_CMD_OPEN_AMBROVA = 1575,
};

// The context of one browse. Throws CTLException("HA") without an
// experiment or its store.
struct AnnotSpotPage {
  AnnotSpotPage(MatchSet* experiment, int32_t key, float mr, float pi);
  ~AnnotSpotPage();
  AnnotSpotPage(const AnnotSpotPage&) = delete;
  AnnotSpotPage& operator=(const AnnotSpotPage&) = delete;

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  MatchSet* experiment;
  int32_t key;
  float mr;
  float pi;
  CSpotAnnotStore* store;
  std::string proteinName;
  std::string path;
  std::unique_ptr<std::FILE, FileCloser> file;
};

// The page of the spot, or empty when no master spot carries the key (0
// never does).
std::string annot_html_page_text(const AnnotSpotPage& page);
// The page's file name in a folder: "<experiment item>_<SSP text>.html".
std::string annot_html_page_path(const AnnotSpotPage& page, const std::string& folder);
// Writes the page into the user folder (the folder of the command trace);
// false when there is nothing to write or the file cannot be made ("Unable
// to open html temp file." with the path).
bool annot_write_html_page(AnnotSpotPage& page);
// "file://" and the path, every part of it percent-encoded.
std::string annot_file_address(const std::string& path);
bool annot_open_in_browser(const AnnotSpotPage& page);
// A text that names a file inside a folder: not empty, no "/" or "\", no
// leading "." and no control characters.
bool annot_is_plain_file_name(const std::string& text);
void annot_open_file_entry(const AnnotSpotPage& page, const PlacementDesc* placement);
// Opens the file of an entry in the category's folder with the application
// of its extension; a name that is not a plain file name is refused with an
// alert naming it.
bool annot_open_category_file(const CSpotAnnotCategory& category, const std::string& name,
                              const PlacementDesc* placement);
void annot_open_ambrova_hit(const AnnotSpotPage& page, const PlacementDesc* placement);

// What a click in a gel window reached: the master spot index, -1 with the
// alert shown (or, for a spot without entries, 0 with "This spot is not
// annotated.").
struct AnnotClickedSpot {
  int result = -1;
  int masterSpot = -1;
  int gelSpot = -1;
};
// The valid spot less than 20 image pixels from the point in x and y,
// taken to the master. Alerts at the placement (too far) and then at the
// spot.
AnnotClickedSpot annot_spot_at(MatchSet* experiment, Gvrwin* window, GelSpots* gel, const Crdloc& point,
                               const PlacementDesc* placement);
// The browse of a command (1573 to 1575) at an image point of a window
// showing gel spots of the experiment; the command's result.
int annot_browse_at(int32_t command, MatchSet* experiment, Gvrwin* window, GelSpots* gel, const Crdloc& point,
                    const PlacementDesc* placement);
// The handler of the commands 1573 to 1575.
int annot_browse_spot(CommandRecord* record);
