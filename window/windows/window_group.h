// Window groups: the grid of member windows ("Tile" windows) that a
// document window shows its images in, placed on a base window that fills
// the document's area.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/coordinates.h"

class Gvrwin;

constexpr int GROUP_MAX_MEMBERS = 225;

class WindowGroup {
 public:
  WindowGroup(Gvrwin* owner, const Imgbox& rect, bool adjust_owner, uint32_t member_flags,
              int member_type);
  ~WindowGroup();
  WindowGroup(const WindowGroup&) = delete;
  WindowGroup& operator=(const WindowGroup&) = delete;

  void mCreateBase(const Imgbox& rect);
  void mRetile(int rows, int columns);
  void mRelayout();
  // The base to that size, keeping its bottom left corner, and the members
  // placed in it at once.
  void mResizeBase(int width, int height);
  void mClear();
  void mClose();
  int mCount() const;
  Gvrwin* mMember(int index) const;
  void mSetMemberFlags(uint32_t bits);
  void mSetMemberType(int type);
  void mShowMembers(bool show);
  void mExposeMembers();
  void mDrawFrames(int index, bool select);
  Gvrwin* mSelectedMember(bool fallback) const;
  Gvrwin* mFindMemberShowing(int item_type, int subtype) const;
  bool mNoteClick(int member_id);

  Gvrwin* owner;
  int rows = 0, columns = 0;
  bool adjust_owner;
  uint32_t member_flags;
  int member_type;
  Gvrwin* base = nullptr;
  std::vector<Gvrwin*> members;
  int selected = -1, previous = -1, last_clicked = -1;
  bool destroyed = false;

 private:
  void dropMembers();
  void place(bool create);
};

void gfx_grid_shape(int n, int* rows, int* columns);
// The cumulative ends of `parts` as even as possible (small memory area; the
// caller frees it).
int* gfx_split_extent(int length, int parts);
Gvrwin* gfx_group_selected_member(Gvrwin* w, bool fallback);

// Every live group, so that shutdown can close them.
const std::vector<WindowGroup*>& gfx_window_groups();
void gfx_close_all_groups();

// A yes-or-no key of the user configuration ("auto_all_same",
// "click_to_focus", "maximized"): 1, true, yes or on.
bool gvr_config_flag(const char* key);
