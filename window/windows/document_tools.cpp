/*
 * Forwards a window's document-tool operations to whichever DocumentToolServices is registered,
 * with the window itself as the first argument. One slot serves all windows and is looked up anew
 * at each call, so a later registration also takes effect for windows that are already open.
 */
#include "window/windows/document_tools.h"

#include "window/services/service_slot.h"
#include "window/windows/gvrwin.h"

namespace {

struct DocumentToolsState {
  ServiceSlot<DocumentToolServices> services;
};
DocumentToolsState g_document_tools;

}  // namespace

CDocumentWindowToolVec::~CDocumentWindowToolVec() = default;

DocumentToolServices& document_tool_services() { return g_document_tools.services.get(); }
void document_tool_set_services(DocumentToolServices* services) { g_document_tools.services.set(services); }

bool Gvrwin::mHasDocumentTools() const { return document_tool_services().mHasDocumentTools(this); }
void Gvrwin::mAddDocumentTool(const CDocumentWindowTool& record) {
  document_tool_services().mAddDocumentTool(this, record);
}
int Gvrwin::mGetDocumentTools(CDocumentWindowToolVec* out) const {
  // A null out stops here and gives 0, the same answer as a window without tools.
  return out ? document_tool_services().mGetDocumentTools(this, out) : 0;
}
void Gvrwin::mSetDocumentTools(const CDocumentWindowToolVec& tools, bool activate) {
  document_tool_services().mSetDocumentTools(this, tools, activate);
}
int Gvrwin::mActivateDocumentTools() { return document_tool_services().mActivateDocumentTools(this); }
bool Gvrwin::mIsDocumentToolActive(int32_t code) const {
  return document_tool_services().mIsDocumentToolActive(this, code);
}
Imgbox Gvrwin::mLayoutToolStrip(const Imgbox& area) {
  return document_tool_services().mLayoutToolStrip(this, area);
}
