// Gel spots items in image windows. A gel spots file holds the spots of a
// gel, not its picture: a window shows them over the gel's image (the
// filtered gel image or the scan of the same gel, open in the workset or in
// a file beside the gel spots file: NAME.gim, NAME.gsc, NAME.scn, NAME.tif
// or NAME.tiff), each spot outlined; without that image it shows the spots'
// own Gaussian picture on a plain background, and the opening's alert says
// which images were looked for.
#pragma once
#include <string>
#include <vector>

class Gvrwin;
class Wsitem;
class WsGspFileItem;

// The image the window draws under the item's spots, or null: an item of
// the same gel the item watches, or the first file beside it that opens
// and has the spots' pixel counts (opened once, kept by the item).
Wsitem* gsp_display_backdrop(WsGspFileItem* item);
// The path of the file beside the gel spots file that the window draws
// under the spots; empty when the backdrop is an item of the workset or
// there is none.
std::string gsp_display_backdrop_file(WsGspFileItem* item);
// The files looked for beside the gel spots file, in order.
std::vector<std::string> gsp_display_backdrop_names(const WsGspFileItem* item);
// Called when the item is shown in a window: with a backdrop the window
// gets the spots' outlines.
void gsp_display_shown(WsGspFileItem* item, Gvrwin* window);
// The note the opening of a file adds to its batch's alert (the alert comes
// before the windows, where it is seen): without a backdrop, the files
// looked for; empty otherwise, and after the first time.
std::string gsp_display_open_note(Wsitem* item);

// Puts the gel spots drawing in front of the image renderer the workset
// registered (an installer of the program's start-up list runs it, after
// the workset's).
void gsp_install_display();
