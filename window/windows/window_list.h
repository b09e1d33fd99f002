// Lists of program windows taken at one moment: the member windows of every
// window group, the document windows that own groups, or the windows below a
// window; sorted by the names of the items they show when asked. A list
// holds plain pointers: it is read at once and freed, never kept while
// windows come and go.
#pragma once
#include <memory>
#include <vector>

class Gvrwin;

class WindowList {
 public:
  WindowList() = default;
  explicit WindowList(std::vector<Gvrwin*> windows) : windows_(std::move(windows)) {}

  int mCount() const { return static_cast<int>(windows_.size()); }
  // Null outside the list.
  Gvrwin* mAt(int index) const;
  std::vector<Gvrwin*>::const_iterator begin() const { return windows_.begin(); }
  std::vector<Gvrwin*>::const_iterator end() const { return windows_.end(); }
  const std::vector<Gvrwin*>& mWindows() const { return windows_; }

  // By the names of the items of the windows' current slots, without
  // regard to case; windows of equal names (or none) keep their order.
  void mSortByItemName();

 private:
  std::vector<Gvrwin*> windows_;
};

void gvrwin_list_free(WindowList* list);
struct WindowListFree {
  void operator()(WindowList* list) const { gvrwin_list_free(list); }
};
// A list freed with gvrwin_list_free when it goes; null when memory is short.
using WindowListPtr = std::unique_ptr<WindowList, WindowListFree>;

// With documents_only, the owners of the window groups that are document
// windows; otherwise every member window of every group. Groups in the
// order they were made, members in their order in the group.
WindowListPtr gvrwin_list_new(bool documents_only);
// Every member window of every group.
WindowListPtr gvrwin_list_all();
// Every open program window: the member windows of every group (the gel
// windows of the documents among them), then the other registered windows.
std::vector<Gvrwin*> gvrwin_every_window();
