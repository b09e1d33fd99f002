// The questions the workset asks the user before it changes a file, until
// the panel toolkit's query panels take them. The default answers no, so
// nothing is replaced unasked.
#pragma once

class WsQuestionServices {
 public:
  virtual ~WsQuestionServices() = default;
  // A query with the buttons "Replace" and "Cancel"; true for Replace.
  virtual bool mAskReplace(const char* /*title*/, const char* /*text*/) { return false; }
};

WsQuestionServices& ws_question_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_question_services(WsQuestionServices* services);
