// The questions the workset asks the user before it changes a file or
// closes a document. The defaults here answer no (or Cancel), so nothing is
// replaced or saved unasked; start-up installs the ones that ask the user.
#pragma once

class SaveQueryPanel;

class WsQuestionServices {
 public:
  virtual ~WsQuestionServices() = default;
  // A query with the buttons "Replace" and "Cancel"; true for Replace.
  virtual bool mAskReplace(const char* /*title*/, const char* /*text*/) { return false; }
  // A query with three buttons (first, second, "Cancel"): WS_ANSWER_...
  virtual int mAskThreeWay(const char* /*title*/, const char* /*text*/, const char* /*first*/,
                           const char* /*second*/) {
    return 2;
  }
  // The question before a document closes: the result of the button
  // chosen, PANEL_RESULT_CLOSED for Cancel.
  virtual int mAskSaveQuery(SaveQueryPanel& /*panel*/) { return -2; }
};

WsQuestionServices& ws_question_services();
// Null returns to the defaults; the caller keeps ownership.
void ws_set_question_services(WsQuestionServices* services);
