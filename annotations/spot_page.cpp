/*
 * Takes a click on a gel to the annotated spot beneath it and shows what is known of that spot: an
 * HTML page in the browser, a file in an external viewer, or the page of a downloaded hit. The
 * command handler passes the click to annot_browse_at, which has annot_spot_at resolve it to a
 * spot of the gel and its partner on the master, then builds an AnnotSpotPage from the master
 * spot's key. That page object carries the key, the store and the output path between the steps.
 * The page must be written before the browser is started, because writing it sets the path.
 * Failures are reported in alerts along the way.
 */
#include "annotations/spot_page.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "annotations/ambrova_interface.h"
#include "annotations/link_templates.h"
#include "annotations/spot_annotations.h"
#include "annotations/spot_marks.h"
#include "detection/gel_spots.h"
#include "detection/spot_formats.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "reports/external_viewer.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int kPageMasterMember = 0;
// The click finds the valid spot (set-word bit 10) nearest the point.
constexpr int kPageValidBitNumber = 10;
// Set-word bits of master spots that carry a molecular weight and a pI.
constexpr uint32_t kPageMrBit = 0x20000;
constexpr uint32_t kPagePiBit = 0x40000;
// The heading lines' font sizes and colours, the header cells' colour and
// the category names' colour.
constexpr int kPageTitleSize = 5;
constexpr int kPageSubtitleSize = 4;
constexpr const char* kPageHeadingColor = "1c0b7e";
constexpr const char* kPageHeaderColor = "22612f";
constexpr const char* kPageNameColor = "aa0000";
// The file chooser of "openFile" entries.
constexpr int kPageChooserRows = 6;
constexpr int kPageChooserWidth = 40;
// The downloaded category of the hit identifiers ("HitId(Ambrova)").
constexpr int kPageHitCategory = 5;
// The folder of the command trace.
constexpr const char* kPageFolderKey = "tmp path";

constexpr const char* kPageTooFar = "The cursor is too far from a spot.";
constexpr const char* kPageMemberNotMatched = "Member is not matched.";
constexpr const char* kPageSpotNotMatched = "Spot is not matched to the master.";
constexpr const char* kPageNotAnnotated = "This spot is not annotated.";
constexpr const char* kPageUnableToStart = "Unable to start annotation browser.";

// Goes from the key back to the master spot and its SSP text. The result is empty without a
// master, for a key of 0 or less, or when no spot has the key, and annot_html_page_text takes that
// as a sign to build no page.
std::string page_ssp_text(const AnnotSpotPage& page) {
  const GelSpots* master = page.experiment->mGetGelSpots(kPageMasterMember);
  const int spot = master && page.key > 0 ? master->mFindSpotBySsp(page.key) : -1;
  return spot >= 0 ? master->mGetSspText(spot) : std::string();
}

std::string page_cell(const char* text) { return "<TD>" + annot_html_escape(text ? text : "") + "</TD>\n"; }

// A row has four cells with a link template and three without one. Names, descriptions and entry
// texts are escaped, while the anchor goes in as it is because it is markup itself.
std::string page_row(const CSpotAnnotCategory& category, const CSpotAnnotation* entry,
                     const AnnotLinkTemplate* link) {
  const char* text = entry && entry->mText() ? entry->mText() : "";
  std::string out = "<TR align=left valign=top>\n";
  out += std::string("<TD><FONT color=") + kPageNameColor + ">\n" + annot_html_escape(category.m_text.name) +
         "</FONT></TD>\n";
  out += page_cell(category.m_text.desc);
  if (!link) {
    out += page_cell(text);
  } else {
    // A hidden entry text still gets a blank cell, which keeps the link in the fourth column.
    out += link->m_hide ? std::string("<TD> </TD>\n") : page_cell(text);
    out += "<TD>\n" + (entry ? link->mBuildAnchor(text) : std::string()) + "</TD>\n";
  }
  return out + "</TR>\n";
}

// Without a configured folder the page goes to the current directory.
std::string page_folder() {
  const std::string folder = app_shell().mConfigString(kPageFolderKey);
  return folder.empty() ? std::string(".") : folder;
}

void page_alert(int kind, const char* message, const std::string& detail, const PlacementDesc* placement) {
  annot_alert(kind, message, detail.empty() ? nullptr : detail.c_str(), placement);
}

// The spot a browse shows, drawn on its window until the window goes.
int page_draw_browsed_spot(PanelEvent* event, HandlerEntry* entry) {
  // The owner must be the master's gel spots and the user value a master spot index, just as
  // annot_browse_at registers them; the cast cannot check this.
  auto* master = entry ? static_cast<const GelSpots*>(entry->owner) : nullptr;
  if (!event || !master || !event->gc) return 0;
  if (event->type != PE_REDRAW && event->type != PE_EXPOSE) return 0;
  const int spot = entry->user;
  // The handler outlives the browse that added it, so the index is tested against the current spot
  // count at each redraw.
  if (spot < 0 || spot >= master->totspots) return 0;
  annot_draw_highlight(event->gc, master, spot, "SSP " + master->mGetSspText(spot), GSP_COLOR_GREEN);
  return 0;
}

}  // namespace

AnnotSpotPage::AnnotSpotPage(MatchSet* experiment_, int32_t key_, float mr_, float pi_)
    : experiment(experiment_), key(key_), mr(mr_), pi(pi_), store(experiment_ ? annot_store_of(experiment_) : nullptr) {
  // A null experiment has no store either, so it fails here as well. The functions that take a
  // page rely on this and use its experiment and store unchecked.
  if (!store) throw CTLException(kAnnotTag);
  proteinName = store->mGetProteinNameText(key);
}

AnnotSpotPage::~AnnotSpotPage() = default;

std::string annot_html_page_text(const AnnotSpotPage& page) {
  const std::string ssp = page_ssp_text(page);
  if (ssp.empty()) return {};
  std::string out = "<HTML><HEAD>\n";
  out += "<TITLE>" + annot_html_escape(page.experiment->mGetDescription()) + "</TITLE>\n";
  out += "</HEAD>\n<BODY >\n<BR>\n";
  char second[64];
  // With 45.3 and 5.6 this gives "; Mr = 45.3 kDa ; pI = 5.6". A spot without values shows 0.0 for
  // both.
  std::snprintf(second, sizeof second, "; Mr = %.1f kDa ; pI = %.1f", double(page.mr), double(page.pi));
  const std::string lines[] = {"Spot information: SSP " + annot_html_escape(ssp),
                               annot_html_escape(page.proteinName) + second};
  const int sizes[] = {kPageTitleSize, kPageSubtitleSize};
  for (int i = 0; i < 2; ++i)
    out += "<CENTER>\n<FONT size=" + std::to_string(sizes[i]) + " color=" + kPageHeadingColor + ">" + lines[i] +
           "</FONT>\n</CENTER>\n<BR>\n";
  out += "<HR>\n<BODY>\n";
  const CSpotAnnotStore& store = *page.store;
  if (!store.mHasCategories()) {
    out += "<H2>No annotations.</H2>\n";
  } else {
    out += "<TABLE border=0 noshade cellpadding=3>\n<TR align=left>\n";
    for (const char* title : {"Category", "Description", "Annotation Entry", "Link"})
      out += std::string("<TH><FONT color=") + kPageHeaderColor + ">\n" + title + "</FONT>\n</TH>\n";
    out += "</TR>\n";
    // Two passes over the store put the categories with links above those without.
    for (int i = 0; i < store.mCount(); ++i) {
      const CSpotAnnotCategory& category = *store.mCategoryAt(i);
      if (!category.mHasLink()) continue;
      AnnotLinkTemplate link;
      link.mLoad(category.m_text.name);
      const CSpotAnnotation* entry = page.key > 0 ? category.mFindAnnotation(page.key) : nullptr;
      // With a usable template the category is listed only if the spot has an entry. With an
      // unusable one it is listed regardless, and without an entry its link cell stays empty.
      if (entry || !link.mIsUsable()) out += page_row(category, entry, &link);
    }
    for (int i = 0; i < store.mCount(); ++i) {
      const CSpotAnnotCategory& category = *store.mCategoryAt(i);
      if (category.mHasLink()) continue;
      // Categories without a link get a row even when the spot has no entry, with an empty entry
      // cell.
      out += page_row(category, page.key > 0 ? category.mFindAnnotation(page.key) : nullptr, nullptr);
    }
    out += "</TABLE>\n</BODY>\n";
  }
  out += "<P><P>\n<HR width=100%>\n</BODY>\n</HTML>\n";
  return out;
}

// Item "gelA" and SSP text "1204" give the file name "gelA_1204.html". The name depends on nothing
// else, so browsing the same spot again replaces its earlier page.
std::string annot_html_page_path(const AnnotSpotPage& page, const std::string& folder) {
  const std::string item = page.experiment->m_item ? page.experiment->m_item->mName() : std::string();
  return path_join(folder, item + "_" + page_ssp_text(page) + ".html");
}

// Returns false without an alert when there is no page text; the file failures below raise one.
// The path is stored in the page before the file is opened, for the alerts here and for
// annot_open_in_browser.
bool annot_write_html_page(AnnotSpotPage& page) {
  const std::string text = annot_html_page_text(page);
  if (text.empty()) return false;
  page.path = annot_html_page_path(page, page_folder());
  page.file.reset(std::fopen(page.path.c_str(), "w"));
  if (!page.file) {
    page_alert(ALERT_ERROR, "Unable to open html temp file.", page.path, nullptr);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), page.file.get()) == text.size();
  // Closing flushes the buffer, so a full disk may show up only in this result. release() gives up
  // ownership first, which keeps the page from closing the file a second time. The close runs even
  // after a short write.
  const bool closed = std::fclose(page.file.release()) == 0;
  if (!written || !closed) {
    page_alert(ALERT_ERROR, "Unable to open html temp file.", page.path, nullptr);
    return false;
  }
  return true;
}

// The path is encoded piece by piece so that its slashes stay slashes. "/tmp/x.html" splits into
// "", "tmp" and "x.html", and a slash goes before each piece but the first.
std::string annot_file_address(const std::string& path) {
  std::string out = "file://";
  std::size_t at = 0;
  // Running up to and including the size lets a path that ends in a slash yield a last empty
  // piece, which keeps that slash.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (at > 0) out += '/';
    out += annot_url_encode(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

bool annot_open_in_browser(const AnnotSpotPage& page) {
  std::string error;
  if (openInBrowser(annot_file_address(page.path), &error)) return true;
  page_alert(ALERT_ERROR, "Unable to launch browser", error, nullptr);
  return false;
}

// Accepts a bare name such as "report.pdf". A leading dot is refused, which rules out "." and
// "..", and so are both kinds of slash and control characters, so the name cannot lead out of the
// category's folder by a path.
bool annot_is_plain_file_name(const std::string& text) {
  if (text.empty() || text[0] == '.') return false;
  // As unsigned values, bytes from 0x80 up are not mistaken for control characters, so UTF-8 names
  // pass.
  for (unsigned char c : text)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// The two vectors grow together, so the row picked in the chooser is also the index of its
// category.
void annot_open_file_entry(const AnnotSpotPage& page, const PlacementDesc* placement) {
  std::vector<const CSpotAnnotCategory*> categories;
  std::vector<std::string> names;
  // A key of 0 or less stops the loop at once and leads to the alert for no entries.
  for (int i = 0; page.key > 0 && i < page.store->mCount(); ++i) {
    const CSpotAnnotCategory* category = page.store->mCategoryAt(i);
    if (category->m_type != ANNOT_KIND_OPEN_FILE || !category->mFindAnnotation(page.key)) continue;
    categories.push_back(category);
    names.push_back(category->m_text.name);
  }
  if (categories.empty()) {
    annot_alert(ALERT_ALERT, "There are no Open File category entries\nfor this spot.", nullptr, nullptr);
    return;
  }
  CAlertPanel chooser("Select File Category to Open", ALERT_ICON_QUERY, placement);
  chooser.mSetChoiceList(names, kPageChooserRows, kPageChooserWidth);
  const int chosen = chooser.mRun();
  if (chosen < 0 || chosen >= int(categories.size())) return;
  const CSpotAnnotCategory& category = *categories[std::size_t(chosen)];
  // The entry is looked up again after the chooser has run. One that is missing gives an empty
  // name, which annot_open_category_file refuses with an alert.
  const CSpotAnnotation* entry = category.mFindAnnotation(page.key);
  annot_open_category_file(category, entry && entry->mText() ? entry->mText() : "", placement);
}

bool annot_open_category_file(const CSpotAnnotCategory& category, const std::string& name,
                              const PlacementDesc* placement) {
  // The entry text is tested before it reaches the viewer, which gets the folder and the name as
  // separate arguments.
  if (!annot_is_plain_file_name(name)) {
    const std::string message = "The entry \"" + name + "\" is not the name of a file in the folder of " +
                                category.m_text.name + ".";
    annot_alert(ALERT_ERROR, message.c_str(), nullptr, placement);
    return false;
  }
  ExternalViewer viewer(category.m_text.opfile_ext);
  if (viewer.mOpen(category.m_text.opfile_path, name.c_str())) return true;
  annot_alert(ALERT_ERROR, viewer.mErrorText().c_str(), nullptr, placement);
  return false;
}

// Two cases get their own alert: no downloaded hit category at all, and a category that has no
// entry for this spot.
void annot_open_ambrova_hit(const AnnotSpotPage& page, const PlacementDesc* placement) {
  const CSpotAnnotCategory* hits = page.store->mGetAmbrovaCategory(kPageHitCategory);
  if (!hits) {
    annot_alert(ALERT_ALERT, "No Ambrova downloads have been performed.", nullptr, placement);
    return;
  }
  const CSpotAnnotation* entry = page.key > 0 ? hits->mFindAnnotation(page.key) : nullptr;
  if (!entry) {
    annot_alert(ALERT_ALERT, "This spot has no downloaded information from Ambrova.", nullptr, placement);
    return;
  }
  ambrova_open_hit_page(entry->mText() ? entry->mText() : "");
}

// Finds the spot on the clicked gel and then its index on the master. A click near spot 40 of a
// member whose partner is master spot 17 gives gelSpot 40 and masterSpot 17. Failures raise their
// alert here, so the caller only tests masterSpot and returns.
AnnotClickedSpot annot_spot_at(MatchSet* experiment, Gvrwin* window, GelSpots* gel, const Crdloc& point,
                               const PlacementDesc* placement) {
  AnnotClickedSpot out;
  GelSpots* master = experiment ? experiment->mGetGelSpots(kPageMasterMember) : nullptr;
  // A missing gel or master gives -1 as well and ends in the same alert as a click too far away.
  const int spot = gel && master ? gsp_find_spot_near_bit(gel, CRealPoint(point.x, point.y), kPageValidBitNumber) : -1;
  if (spot < 0) {
    annot_alert(ALERT_ALERT, kPageTooFar, nullptr, placement);
    return out;
  }
  PlacementDesc at{};
  // With a window, later alerts are placed at the spot found rather than at the click.
  at.mAtImagePoint(window, {gel->xcrd[spot], gel->ycrd[spot]});
  const PlacementDesc* near = window ? &at : placement;
  int k = spot;
  if (gel != master) {
    const SpotMatchList* list = annot_master_list_of(experiment, gel);
    if (!list) {
      annot_alert(ALERT_ALERT, kPageMemberNotMatched, nullptr, near);
      return out;
    }
    // The list leads from the master to the member, so a member's spot needs the reverse match.
    // The bounds are tested before the master is asked whether the spot is valid.
    k = list->mGetReverseMatch(spot);
    if (k < 0 || k >= master->totspots || !master->mIsValidSpot(k)) {
      annot_alert(ALERT_ALERT, kPageSpotNotMatched, nullptr, near);
      return out;
    }
  }
  out.gelSpot = spot;
  out.masterSpot = k;
  out.result = 0;
  return out;
}

int annot_browse_at(int32_t command, MatchSet* experiment, Gvrwin* window, GelSpots* gel, const Crdloc& point,
                    const PlacementDesc* placement) {
  const AnnotClickedSpot clicked = annot_spot_at(experiment, window, gel, point, placement);
  // Past this point the experiment, the master and the gel are known to be non-null, since
  // annot_spot_at fails without them.
  if (clicked.masterSpot < 0) return clicked.result;
  GelSpots* master = experiment->mGetGelSpots(kPageMasterMember);
  const int k = clicked.masterSpot;
  PlacementDesc at{};
  at.mAtImagePoint(window, {gel->xcrd[clicked.gelSpot], gel->ycrd[clicked.gelSpot]});
  // Annotations hang on the master's key, while the position above comes from the clicked gel.
  const int32_t key = master->mGetSpotAnnotationKey(k);
  const CSpotAnnotStore* store = annot_store_of(experiment);
  if (!store || key <= 0 || !store->mHasAnnotationFor(key)) {
    annot_alert(ALERT_ALERT, kPageNotAnnotated, nullptr, window ? &at : placement);
    return 0;
  }
  float mr = 0, pi = 0;
  // Both values stay 0 when no master spot is counted for these bits, and either array may be
  // missing on its own.
  if (gsp_count_spots_in_set(master, kPageMrBit | kPagePiBit) > 0) {
    mr = master->Mr ? master->Mr[k] : 0;
    pi = master->pI ? master->pI[k] : 0;
  }
  if (window) {
    // The handler draws only on redraw and expose events, so the window is exposed right after it
    // is added. This precedes the page, so the highlight stays even if the browse then fails.
    window->mAddDrawHandler(&page_draw_browsed_spot, master, k);
    skel_expose_all(window);
  }
  try {
    AnnotSpotPage page(experiment, key, mr, pi);
    switch (command) {
      case ANNOT_CMD_BROWSE:
        // The browser is started only for a page that was written completely. The steps in this
        // switch report their own failures, and the command still returns 0.
        if (annot_write_html_page(page)) annot_open_in_browser(page);
        break;
      case ANNOT_CMD_FIND_FILE: annot_open_file_entry(page, window ? &at : placement); break;
      case ANNOT_CMD_OPEN_AMBROVA: annot_open_ambrova_hit(page, window ? &at : placement); break;
      default: break;
    }
  } catch (const CTLException& e) {
    page_alert(ALERT_ALERT, kPageUnableToStart, e.text(), placement);
    return -1;
  } catch (...) {
    // Exceptions of other types carry no known text, so the alert has no detail. Catching them
    // here keeps them from leaving the command handler.
    annot_alert(ALERT_ALERT, kPageUnableToStart, nullptr, placement);
    return -1;
  }
  return 0;
}

int annot_browse_spot(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SHOWN);
  if (!c || !c->mset || !c->win) return -1;
  // The context's own gel spots take precedence over those the window shows. Should both be null,
  // annot_spot_at answers with its alert.
  GelSpots* gel = c->gel_spots ? c->gel_spots : annot_window_spots(c->win);
  return annot_browse_at(record->code, c->mset, c->win, gel, record->real, c->placement);
}
