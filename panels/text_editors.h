// Text editors ("PTE"): a multi-line editor in the element's own child
// window over a buffer or a string of the caller's. The editor itself is
// made through a factory that the rich-text library takes over once it is
// there; until then a plain editor of lines serves.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "window/panels/panel_desc.h"

class Gvrwin;
struct PanelEvent;

// What a panel asks of the editor of a text editor element.
class RichTextEditor {
 public:
  virtual ~RichTextEditor() = default;
  virtual void mTakeFocus() = 0;
  virtual void mSetText(const std::string& text) = 0;
  virtual std::string mGetText() const = 0;
  // The events and draws of the child window: HANDLER_STOP when taken,
  // HANDLER_GO_ON to pass an event on (Tab and Escape go to the panel).
  virtual int mHandleEvent(PanelEvent* event) = 0;
  virtual int mDraw(PanelEvent* event) = 0;
};

// Makes the editor of an element over a text; child is the element's
// window, null until the panel is shown.
using rich_text_factory = std::unique_ptr<RichTextEditor> (*)(const std::string& text, pel* element, Gvrwin* child);
// The factory the rich-text library installs at start-up; null brings the
// plain editor back.
void texteditor_set_factory(rich_text_factory factory);
std::unique_ptr<RichTextEditor> createRichTextPel(const std::string& text, pel* element, Gvrwin* child);
// The plain editor: lines of text, a caret, the editing and caret keys,
// Return for a new line, and a click to place the caret.
std::unique_ptr<RichTextEditor> texteditor_plain(const std::string& text, pel* element, Gvrwin* child);

// A text editor element's record: its editor and what it edits.
struct TextEditorRecord : PelTypeData {
  std::unique_ptr<RichTextEditor> editor;
  char* buffer = nullptr;            // the caller's, of size bytes
  int32_t size = 0;
  std::string* source = nullptr;     // or the caller's string
  bool changed = false;              // the last fetch found the texts different
};

TextEditorRecord* texteditor_record(const pel* e);
// Gives a text editor element its editor over a buffer of size bytes or a
// string (the one that is not null), and routes its window to it.
TextEditorRecord* texteditor_create(pel* e, char* buffer, int32_t size, std::string* source);
// Pushes the caller's text (or an empty one) into the editor.
void texteditor_set_text(pel* e);
void texteditor_focus(pnl* p, pel* e);
// Takes every editor's text back into its caller's buffer or string;
// answers how many of them changed. A buffer takes what fits.
int panel_fetch_editor_texts(pnl* p);
