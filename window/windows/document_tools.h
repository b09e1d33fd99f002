// The document-window tools of a document window: the records of the tool
// buttons that a document (an experiment or image window with its tiles)
// carries along its top edge, and the window operations that get, set and
// activate them. The manager and its palette belong to the overlays, which
// register their DocumentToolServices at start-up; until then no window has
// document tools and a document's whole area goes to its content.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/coordinates.h"

class Gvrwin;
struct MenuItemDesc;

// Kinds of a tool record.
enum : int32_t {
  DOC_TOOL_COMMAND = 0,   // a button that runs its command
  DOC_TOOL_WINDOW = 1,    // a window tool switched on and off
  DOC_TOOL_MOUSE = 2,     // a command assigned to the first mouse button
  DOC_TOOL_RESTORE = 3,   // "Restore selected overlays"
  DOC_TOOL_CLEAR = 4,     // "Clear all overlays"
  DOC_TOOL_SEPARATOR = 5,
};

// Window tools put their handler objects on the windows without an owner
// and with their command code as identifier, so that any of them is found
// and removed by its code alone.
inline const void* const kDocToolHandlerOwner = nullptr;

// One tool button of a document window.
struct CDocumentWindowTool {
  CDocumentWindowTool(int32_t tool_kind, int32_t code, int32_t properties)
      : function_code(code), kind(tool_kind), properties_code(properties) {}
  int32_t function_code;
  int32_t kind;
  int32_t properties_code;  // 0 or less: no properties
  bool active = false;
  // The main menu's item of the function code, whose icon and help text
  // the button shows; null when the code has none.
  const MenuItemDesc* menu_item = nullptr;
};

// The growable vector through which windows exchange their tool records.
class CDocumentWindowToolVec {
 public:
  CDocumentWindowToolVec() = default;
  virtual ~CDocumentWindowToolVec();
  std::vector<CDocumentWindowTool> tools;
};

// What a window keeps of its tools (the manager), deleted with the window.
class DocumentToolsHolder {
 public:
  virtual ~DocumentToolsHolder() = default;
};

// The overlays' side of the window operations below.
class DocumentToolServices {
 public:
  virtual ~DocumentToolServices() = default;
  virtual bool mHasDocumentTools(const Gvrwin* /*window*/) { return false; }
  // Without a manager the record is dropped: there is nothing to show it.
  virtual void mAddDocumentTool(Gvrwin* /*window*/, const CDocumentWindowTool& /*record*/) {}
  virtual int mGetDocumentTools(const Gvrwin* /*window*/, CDocumentWindowToolVec* /*out*/) { return 0; }
  virtual void mSetDocumentTools(Gvrwin* /*window*/, const CDocumentWindowToolVec& /*tools*/,
                                 bool /*activate*/) {}
  virtual int mActivateDocumentTools(Gvrwin* /*window*/) { return 0; }
  virtual bool mIsDocumentToolActive(const Gvrwin* /*window*/, int32_t /*code*/) { return false; }
  virtual Imgbox mLayoutToolStrip(Gvrwin* /*window*/, const Imgbox& area) { return area; }
  // A new document window, before it is shown to the user: the tools it
  // starts with.
  virtual void mDocumentOpened(Gvrwin* /*window*/) {}
};

DocumentToolServices& document_tool_services();
// Null returns to the default; the caller keeps ownership.
void document_tool_set_services(DocumentToolServices* services);
