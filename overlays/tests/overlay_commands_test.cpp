// The overlay commands on a document of two tiles, one showing a filtered
// image and one a Gaussian image: the context check and its refusals, the
// handlers that a tool put on the mouse button installs and that its
// replacement takes off again (the overlays stay drawn), and the question
// an alignment of volumes asks first; copy and paste from the menus, the
// paste's menu state, and the "Text Overlay Tools" and "Volume Tools"
// guides.
#include "overlays/overlay_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/overlay_spots.h"
#include "overlays/overlay_clipboard.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_tasks.h"
#include "overlays/overlay_visitors.h"
#include "overlays/overlay_window_handlers.h"
#include "shell/mouse_buttons.h"
#include "testing/overlay_shapes.h"
#include "testing/panel_fixture.h"
#include "testing/window_test_util.h"
#include "window/commands/command_table.h"
#include "window/menus/context_menu.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/image_services.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_types.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace {

using ovtest::BoxShape;

CImageRect box(int left, int bottom, int right, int top) { return CImageRect(top, left, right, bottom); }

// The answer the alignment's question gets, and what it was asked.
struct Question {
  int answer = 1;
  std::vector<std::string> asked;
};
Question g_question;
int answer_question(const char* message, const char* detail, Gvrwin*) {
  g_question.asked.push_back(std::string(message) + " / " + (detail ? detail : ""));
  return g_question.answer;
}

class OverlayCommands : public PanelTest, protected wstest::WorksetEnv {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    install();
    overlays_install_tree_services();
    g_question = {};
    toolkit_dialog_hooks().ask_yes_no = &answer_question;
    static FunctionTableEntry rows[] = {{OVERLAY_CMD_SELECT_TOOL, &overlay_tool_command, 0, FUN_MOUSE_IMAGE1, 0}};
    fun_table_register(rows, 1);
    doc = gvrwin_new_document("Gel", nullptr);
    ASSERT_NE(doc, nullptr);
    doc->group->mRetile(1, 2);
    filtered = doc->group->mMember(0);
    gaussian = doc->group->mMember(1);
    filtered->mGetSlot(SLOT_CURRENT)->item = wstest::attached(WS_KIND_FILTERED, "gel");
    gaussian->mGetSlot(SLOT_CURRENT)->item = wstest::attached(WS_KIND_GAUSSIAN, "gauss");
  }
  void TearDown() override {
    for (int i = 0; i < doc->group->mCount(); ++i) doc->group->mMember(i)->mGetSlot(SLOT_CURRENT)->item = nullptr;
    gfx_close_all_windows();
    toolkit_dialog_hooks().ask_yes_no = nullptr;
    overlay_clipboard_reset();
    skel_close_guides();
    overlay_tools_reset_state();
    menu_set_services(nullptr);
    overlays_reset_state();
    gsp_set_overlay_access(nullptr);
    app_set_overlays(nullptr);
    uninstall();
    PanelTest::TearDown();
  }
  CommandRecord record(int32_t code, Gvrwin* window, int32_t origin = FUN_ORIGIN_MOUSE) const {
    CommandRecord r{};
    r.code = code;
    r.window = window;
    r.origin = origin;
    return r;
  }
  std::vector<std::string> alert_texts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }
  static bool has_draw(Gvrwin* w) { return w->mFindDrawHandler(overlayDrawHandler, nullptr) != nullptr; }
  static bool has_events(Gvrwin* w) { return w->mFindEventHandler(overlayEventHandler, nullptr) != nullptr; }

  Gvrwin* doc = nullptr;
  Gvrwin* filtered = nullptr;
  Gvrwin* gaussian = nullptr;
};

TEST_F(OverlayCommands, TheCheckRefusesWhatTheCommandCannotWorkOn) {
  struct Case {
    const char* name;
    int32_t code;
    bool on_gaussian;
    bool lenient;
    bool allowed;
    const char* alert;
  } cases[] = {
      {"circle on the filtered image", OVERLAY_CMD_CIRCLE_TOOL, false, false, true, nullptr},
      {"circle on the Gaussian image", OVERLAY_CMD_CIRCLE_TOOL, true, false, false,
       "This command is not valid on this image."},
      {"rectangle on the Gaussian image", OVERLAY_CMD_RECT_TOOL, true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.alerts.clear();
    CommandRecord r = record(c.code, c.on_gaussian ? gaussian : filtered);
    EXPECT_EQ(overlayCommandCheck(&r, false, c.lenient), c.allowed);
    EXPECT_EQ(alert_texts(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
  }
  // A tile without an item, unless lenient.
  Wsitem* shown = gaussian->mGetSlot(SLOT_CURRENT)->item;
  gaussian->mGetSlot(SLOT_CURRENT)->item = nullptr;
  commands.alerts.clear();
  CommandRecord empty = record(OVERLAY_CMD_CONTOUR_TOOL, gaussian);
  EXPECT_FALSE(overlayCommandCheck(&empty, false, false));
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"There is no image assigned to this window."});
  gaussian->mGetSlot(SLOT_CURRENT)->item = shown;
  // A document whose tiles show no image supports no overlays.
  Gvrwin* other = gvrwin_new_document("Other", nullptr);
  commands.alerts.clear();
  CommandRecord none = record(OVERLAY_CMD_LINE_TOOL, other->group->mMember(0));
  EXPECT_FALSE(overlayCommandCheck(&none, false, true));
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"Overlays not supported on this image."});
}

TEST_F(OverlayCommands, TheButtonTakingAToolInstallsTheHandlersAndLosingItTakesTheEventsOff) {
  ASSERT_FALSE(has_draw(filtered));
  CommandRecord assigned = record(OVERLAY_CMD_CONTOUR_TOOL, doc, MOUSE_ORIGIN_ASSIGNED);
  EXPECT_EQ(overlay_tool_command(&assigned), 0);
  for (Gvrwin* w : {filtered, gaussian}) {
    EXPECT_TRUE(has_draw(w));
    EXPECT_TRUE(has_events(w));
  }
  CommandRecord replaced = record(OVERLAY_CMD_CONTOUR_TOOL, doc, MOUSE_ORIGIN_UNASSIGNED);
  EXPECT_EQ(overlay_tool_command(&replaced), 0);
  for (Gvrwin* w : {filtered, gaussian}) {
    EXPECT_TRUE(has_draw(w)) << "the overlays stay drawn";
    EXPECT_FALSE(has_events(w));
  }
  EXPECT_TRUE(commands.alerts.empty());
}

int g_menus_made = 0;
void attach_menu(Gvrwin* window) {
  ++g_menus_made;
  auto* menu = new CGelvaraContextMenu;
  if (menu->mAttach(window) != 1) delete menu;
}

// A gel opened in a tile of its own, as the workset's image services see the
// tile's view set up: the kind's context menu, once however often the view
// is set up again, and the overlay data item's handlers: the draw handler,
// and the events while an overlay tool holds the button (only then: the
// keys and the pointer belong to whatever tool holds it otherwise). The
// document window is no tile.
TEST_F(OverlayCommands, ATileOpenedOnAnImageTakesTheOverlayEventsOnlyWhileAToolHoldsTheButton) {
  ws_register_window_images();
  g_menus_made = 0;
  ws_type_set_context_menu_hook(WS_KIND_FILTERED, 0, &attach_menu);
  auto open_gel = [&](const char* name) {
    Gvrwin* tile = gvrwin_new_document(name, nullptr)->group->mMember(0);
    Wsitem* image = wstest::attached(WS_KIND_FILTERED, name);
    tile->mGetSlot(SLOT_CURRENT)->item = image;
    EXPECT_NE(COverlayFindRoot(image), nullptr);
    image_services().mViewAttached(tile);
    return tile;
  };
  Gvrwin* plain = open_gel("plain");
  EXPECT_TRUE(has_draw(plain));
  EXPECT_FALSE(has_events(plain)) << "no overlay tool holds the button";
  image_services().mViewAttached(plain);
  EXPECT_EQ(g_menus_made, 1);
  EXPECT_NE(plain->mFindEventHandler(CContextMenu_event_handler, nullptr), nullptr);

  CommandRecord assigned = record(OVERLAY_CMD_RECT_TOOL, doc, MOUSE_ORIGIN_ASSIGNED);
  EXPECT_EQ(overlay_tool_command(&assigned), 0);
  Gvrwin* later = open_gel("later");
  EXPECT_TRUE(has_draw(later));
  EXPECT_TRUE(has_events(later)) << "the tool holds the button";
  EXPECT_TRUE(has_events(later->mGetDocumentWindow())) << "its document window passes its keys on";
  EXPECT_FALSE(COverlayWindowOpened(later->mGetDocumentWindow()));

  CommandRecord replaced = record(OVERLAY_CMD_RECT_TOOL, doc, MOUSE_ORIGIN_UNASSIGNED);
  EXPECT_EQ(overlay_tool_command(&replaced), 0);
  Gvrwin* last = open_gel("last");
  EXPECT_TRUE(has_draw(last));
  EXPECT_FALSE(has_events(last));
  EXPECT_EQ(g_menus_made, 3);
  for (Gvrwin* w : {plain, later, last}) w->mGetSlot(SLOT_CURRENT)->item = nullptr;
  image_set_services(nullptr);
}

TEST_F(OverlayCommands, AligningVolumesAsksFirstAndNoChangesNothing) {
  CRootOverlay* root = overlay_window_root(filtered);
  ASSERT_NE(root, nullptr);
  auto* volume = new BoxShape(root, box(10, 10, 20, 20), "v", OverlayKind::Volume);
  auto* shape = new BoxShape(root, box(40, 40, 50, 50), "s");
  volume->mSelect(nullptr);
  shape->mSelect(nullptr);
  const CImageRect before = volume->mGetBounds(), other = shape->mGetBounds();
  CommandRecord r = record(OVERLAY_CMD_ALIGN_LEFT, filtered, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_align_command_handler(&r), 0);
  ASSERT_EQ(g_question.asked.size(), 1u);
  EXPECT_EQ(g_question.asked[0],
            "Align Overlays / This may move volume objects and therefore modify volume data\nContinue?");
  EXPECT_EQ(volume->mGetBounds(), before);
  EXPECT_EQ(shape->mGetBounds(), other);
  // Yes aligns; the align commands also put the select tool on the button.
  g_question.answer = 0;
  EXPECT_EQ(overlay_align_command_handler(&r), 0);
  EXPECT_EQ(volume->mGetBounds().m_left, shape->mGetBounds().m_left);
  EXPECT_EQ(mouse_get_button_command(kOverlayToolMouseRow), OVERLAY_CMD_SELECT_TOOL);
  mouse_set_button_command(kOverlayToolMouseRow, 0, nullptr, 0, nullptr);
  // Without an image on the window the command says what it needs.
  Wsitem* shown = filtered->mGetSlot(SLOT_CURRENT)->item;
  filtered->mGetSlot(SLOT_CURRENT)->item = nullptr;
  commands.alerts.clear();
  EXPECT_EQ(overlay_align_command_handler(&r), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.rfind("This command requires an image. If no image is open,\n", 0), 0u);
  filtered->mGetSlot(SLOT_CURRENT)->item = shown;
}

TEST_F(OverlayCommands, TheOverlayGuideGivesTheSelectToolTheButtonOnlyOverImages) {
  static const GuideEntry entries[] = {{OVERLAY_CMD_SELECT_TOOL, 0, nullptr, nullptr, 0}};
  const GuideDesc guide{"Spot Boundary Tools", entries, 1, 0x21, 0, nullptr};
  ASSERT_EQ(gfx_current_image_group(), doc->group);
  EXPECT_TRUE(app_overlays().mShowOverlayToolGuide(&guide, 7013));
  EXPECT_EQ(mouse_get_button_command(kOverlayToolMouseRow), OVERLAY_CMD_SELECT_TOOL);
  EXPECT_TRUE(commands.alerts.empty());
  mouse_set_button_command(kOverlayToolMouseRow, 0, nullptr, 0, nullptr);
  // Tiles showing nothing: the guide still opens (here: closes again, as
  // the guide commands toggle), and the user hears why the tool is not set.
  for (Gvrwin* w : {filtered, gaussian}) w->mGetSlot(SLOT_CURRENT)->item = nullptr;
  EXPECT_TRUE(app_overlays().mShowOverlayToolGuide(&guide, 7013));
  EXPECT_EQ(mouse_get_button_command(kOverlayToolMouseRow), 0);
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"Overlays not supported on this image."});
}

TEST_F(OverlayCommands, CopyAndPasteFromTheMenusAndThePastesMenuState) {
  overlay_tools_install();
  CRootOverlay* root = overlay_window_root(filtered);
  ASSERT_NE(root, nullptr);
  auto* shape = new BoxShape(root, box(10, 10, 20, 20), "s");
  ASSERT_EQ(gfx_current_image_window(), filtered);
  EXPECT_FALSE(menu_services().mOverlayCanPaste()) << "an empty clipboard";
  CommandRecord copy = record(OVERLAY_CMD_COPY, filtered, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_clipboard_command(&copy), 0);
  EXPECT_EQ(overlay_clipboard_count(), 0) << "nothing selected";
  shape->mSelect(nullptr);
  EXPECT_EQ(overlay_clipboard_command(&copy), 0);
  EXPECT_EQ(overlay_clipboard_count(), 1);
  EXPECT_TRUE(menu_services().mOverlayCanPaste());
  // The paste goes into the same image (a second copy on top) but not into
  // a Gaussian image.
  CommandRecord paste = record(OVERLAY_CMD_PASTE, filtered, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_clipboard_command(&paste), 0);
  EXPECT_EQ(root->mDirectChildCount(), 2);
  EXPECT_FALSE(shape->mIsSelected());
  commands.alerts.clear();
  CommandRecord refused = record(OVERLAY_CMD_PASTE, gaussian, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_clipboard_command(&refused), -1);
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"This command is not allowed for Gaussian Images."});
  CRootOverlay* gauss = overlay_window_tree(gaussian);
  EXPECT_EQ(gauss ? gauss->mDirectChildCount() : 0, 0);
  // The current window's image has no tree: nothing to paste into.
  doc->group->selected = 1;
  ASSERT_EQ(gfx_current_image_window(), gaussian);
  EXPECT_FALSE(menu_services().mOverlayCanPaste());
}

TEST_F(OverlayCommands, TheArrayToolRefusesAGaussianImageAndTheUngroupAsksFirst) {
  CommandRecord array = record(OVERLAY_CMD_ARRAY_TOOL, gaussian, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_array_command(&array), 0);
  EXPECT_EQ(alert_texts(), std::vector<std::string>{"This command is not valid on this image."});
  CommandRecord ungroup = record(OVERLAY_CMD_ARRAY_UNGROUP, filtered, FUN_ORIGIN_MENU);
  EXPECT_EQ(overlay_array_command(&ungroup), 0);
  EXPECT_EQ(g_question.asked, std::vector<std::string>{"Warning, Operation cannot be undone / You may want to save "
                                                       "your image first.\n Proceed with ungroup ?"});
}

TEST_F(OverlayCommands, TheVolumeMasksCommandRunByItsCodeShowsAndHidesTheMasks) {
  EXPECT_FALSE(overlay_volume_masks_shown());
  CommandRecord masks = record(OVERLAY_CMD_VOLUME_MASKS, filtered, FUN_ORIGIN_MENU);
  for (bool shown : {true, false}) {
    EXPECT_EQ(overlay_volume_masks_command(&masks), 0);
    EXPECT_EQ(overlay_volume_masks_shown(), shown);
  }
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(OverlayCommands, TheOverlayToolGuidesOpenWithTheSelectTool) {
  struct Case {
    int32_t code;
    int (*command)(CommandRecord*);
    const GuideDesc* guide;
    const char* name;
  } cases[] = {
      {OVERLAY_CMD_TEXT_GUIDE, overlay_text_guide_command, overlay_text_guide(), "Text Overlay Tools"},
      {OVERLAY_CMD_TEXT_GUIDE_HIDDEN, overlay_text_guide_command, overlay_text_guide(), "Text Overlay Tools"},
      {OVERLAY_CMD_VOLUME_GUIDE, overlay_volume_guide_command, overlay_volume_guide(), "Volume Tools"},
      {OVERLAY_CMD_VOLUME_GUIDE_HIDDEN, overlay_volume_guide_command, overlay_volume_guide(), "Volume Tools"},
  };
  // The program's menus, whose lines give the buttons their icons.
  if (skmenu_main_menu() != skmenu_main_bar()) skmenu_init(skmenu_main_bar());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CommandRecord r = record(c.code, nullptr, FUN_ORIGIN_MENU);
    wtest::DebugCapture log;
    EXPECT_EQ(c.command(&r), 0);
    // Every button shows its command's icon and names a menu line.
    EXPECT_EQ(log.text().find("No icon"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("No menu line"), std::string::npos) << log.text();
    EXPECT_EQ(mouse_get_button_command(kOverlayToolMouseRow), OVERLAY_CMD_SELECT_TOOL);
    const pnl* panel = guide_panel(c.guide);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(std::string(c.guide->name), c.name);
    EXPECT_EQ(skel_close_guides_of_key(c.code), 1);
    mouse_set_button_command(kOverlayToolMouseRow, 0, nullptr, 0, nullptr);
  }
  EXPECT_TRUE(commands.alerts.empty());
}

}  // namespace
