/*
 * Creates, links and frees the nodes of a panel's element tree and replaces their texts. Records,
 * texts and child lists are zeroed C blocks whose allocation throws on failure, so a node is freed
 * through mFree and not with delete. A child's parent and position and its container's list
 * describe the same link from both ends; mAddChild and mDetach change them together, and freeing
 * relies on that to empty the list. Texts are private copies that the setters replace.
 */
#include "window/panels/panel_elements.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "window/panels/panel_desc.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

// Default colour tags of the nineteen slots; 0 leaves the slot all zero.
constexpr int kDefaultTags[PEL_COLOR_COUNT] = {239, 0,   0,   240, 239, 235, 236, 234, 237, 201,
                                               0,   246, 245, 247, 241, 242, 243, 244, 247};

// Null, empty and whitespace-only texts count as blank alike, so a message of spaces gives way to
// the menu text in mHelpText.
bool blank(const char* t) {
  if (!t) return true;
  for (; *t; ++t)
    if (*t != ' ' && *t != '\t' && *t != '\r' && *t != '\n') return false;
  return true;
}

// Copies before freeing, so that an element may be given its own text.
void replace_text(char** slot, const char* t) {
  // The copy comes first also because pel_strdup can throw: the slot then still holds its old
  // text. A null text empties the slot.
  char* copy = t ? pel_strdup(t) : nullptr;
  std::free(*slot);
  *slot = copy;
}

// Where the child sits in the container's list, -1 when it is not there.
int index_in(const pel* container, const pel* child) {
  // A child lists only under the container it names as its parent.
  if (child->parent != container) return -1;
  // The stored position is tried first and the list is searched when it does not match, so a stale
  // position costs time but not correctness.
  int at = child->position;
  if (at >= 0 && at < container->child_count && container->children[at] == child) return at;
  for (int i = 0; i < container->child_count; ++i)
    if (container->children[i] == child) return i;
  return -1;
}

}  // namespace

void* pel_calloc(std::size_t count, std::size_t size) {
  // A zero count or size is raised to 1, since calloc may return null for an empty request and
  // null here has to mean failure.
  void* block = std::calloc(count ? count : 1, size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

char* pel_strdup(const char* text) {
  std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(pel_calloc(n, 1));
  std::memcpy(copy, text, n);
  return copy;
}

pel* pel::mInit(pel* e, int32_t kind, const char* tag, int32_t ident) {
  if (!e) return nullptr;
  // The memset drops old pointers without freeing them, so the record passed in must not own texts
  // or children.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->ident = -1;
  e->align[0] = 33;
  e->align[1] = 17;
  e->state = PEL_TAKES_INPUT;
  e->packing[0] = 2;
  for (uint8_t& m : e->margin) m = 2;
  for (int i = 0; i < PEL_COLOR_COUNT; ++i)
    if (kDefaultTags[i]) e->color[i] = ColorSpec::mFromTag(kDefaultTags[i]);
  e->position = -1;
  e->current_index = -1;
  e->kind = kind;
  // Copies at most three characters: BUTTON is kept as BUT, and the next line supplies the
  // terminator that strncpy omits for such a tag.
  std::strncpy(e->tag, tag ? tag : "", 3);
  e->tag[3] = '\0';
  e->ident = ident;
  return e;
}

pel* pel::mNew(int32_t kind, const char* tag, int32_t ident) {
  return mInit(static_cast<pel*>(pel_calloc(1, sizeof(pel))), kind, tag, ident);
}

void pel::mFree(pel* e) {
  if (!e) return;
  if (e->owner) e->owner->mForgetPel(e);
  mDetach(e);
  while (e->child_count > 0) {
    // A listed child that names another parent would never leave the list.
    assert(e->children[e->child_count - 1]->parent == e);
    mDetach(e->children[e->child_count - 1]);
  }
  delete e->type_data;
  std::free(e->list_values);
  // The scroll bar is not in the child list, so it is freed here with whatever is below it.
  mFreeTree(e->scroll_bar);
  std::free(e->children);
  std::free(e->text);
  std::free(e->message);
  std::free(e->match_text);
  std::free(e->gauge.label);
  std::free(e->gauge.format);
  std::free(e);
}

void pel::mFreeTree(pel* e) {
  if (!e) return;
  while (e->child_count > 0) mFreeTree(e->children[e->child_count - 1]);
  mFree(e);
}

void pel::mSetText(const char* t) { replace_text(&text, t); }

void pel::mSetMessage(const char* t) { replace_text(&message, t); }

void pel::mSetMatchText(const char* t) { replace_text(&match_text, t); }

void pel::mSetGaugeTexts(const char* label, const char* format) {
  replace_text(&gauge.label, label);
  replace_text(&gauge.format, format);
}

// A function code is enough, even one without a menu text, for which mHelpText then answers "no
// help".
bool pel::mHasHelp() const { return code[0] != 0 || !blank(message); }

std::string pel::mHelpText() const {
  if (!blank(message)) return message;
  if (const char* t = fun_menu_text(code[0])) return t;
  return "no help";
}

void pel::mAddChild(pel* container, pel* child) {
  if (!child) return;
  // Whatever the new parent is, the child leaves its old container's list:
  // an entry left behind would outlive the child once either is freed.
  if (child->parent != container) mDetach(child);
  if (mIsContainer(container) && index_in(container, child) < 0) {
    if (container->child_count >= container->child_capacity) {
      // The capacity goes from 0 to 20, then from 20 to 46 (26 plus 20), so a long list is not
      // copied at each addition.
      int capacity = static_cast<int>(container->child_count * 1.3) + 20;
      auto** grown = static_cast<pel**>(pel_calloc(static_cast<std::size_t>(capacity), sizeof(pel*)));
      if (container->child_count)
        std::memcpy(grown, container->children, sizeof(pel*) * static_cast<std::size_t>(container->child_count));
      std::free(container->children);
      container->children = grown;
      container->child_capacity = capacity;
    }
    assert(container->child_count < container->child_capacity);
    child->position = container->child_count;
    container->children[container->child_count++] = child;
  }
  // For a parent that is not a container, this pointer is the whole link: no list is kept and
  // position is not set.
  child->parent = container;
}

void pel::mDetach(pel* child) {
  if (!child) return;
  pel* p = child->parent;
  if (mIsContainer(p)) {
    int at = index_in(p, child);
    if (at < 0) return;
    for (int i = at; i + 1 < p->child_count; ++i) p->children[i] = p->children[i + 1];
    p->children[--p->child_count] = nullptr;
    // Only those after it move.
    for (int i = at; i < p->child_count; ++i) p->children[i]->position = i;
  }
  child->parent = nullptr;
  child->position = -1;
}

void pel::mRestoreSize(pel* e) {
  if (!e) return;
  e->width = e->saved_width;
  e->height = e->saved_height;
  if (mIsContainer(e))
    for (int i = 0; i < e->child_count; ++i) mRestoreSize(e->children[i]);
}

bool pel::mColorsDiffer(const pel* e) {
  if (!e) return false;
  return e->color[1].mRed() != e->color[2].mRed() || e->color[1].mGreen() != e->color[2].mGreen() ||
         e->color[1].mBlue() != e->color[2].mBlue();
}

void pel::mShowEmbedded(pel* e, bool show) {
  if (!e || !e->embedded) return;
  if (WindowGroup* g = e->embedded->mGetGroup()) g->mShowMembers(show);
  else e->embedded->mShowHide(show);
}

void pel::mSetFont(pel* e, int32_t font) {
  if (e) e->font = font;
}

int32_t pel::mGetFont(const pel* e) {
  while (e && e->font == PEL_FONT_INHERIT) e = e->parent;
  return e ? e->font : 1;
}
