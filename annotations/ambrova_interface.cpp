/*
 * Carries XML requests to the identification service and reads its replies. An endpoint is chosen
 * first, then a login asks for the server's description and keeps host and port for later
 * exchanges. Each exchange builds a command document, opens a connection, sends, receives, drops
 * the connection and turns an "error" element into an exception. User name, password and timeout
 * are shared by the whole process, while endpoint and server details belong to one client. The
 * rest reads plates into the plate model, opens the service's web pages, tests a server and labels
 * a panel with the connection.
 */
#include "annotations/ambrova_interface.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "annotations/spot_annotations.h"
#include "foundation/exceptions.h"
#include "foundation/http_socket.h"
#include "foundation/server_names.h"
#include "foundation/tcp_socket.h"
#include "foundation/text_utils.h"
#include "foundation/xml_document.h"
#include "panels/alert_panel.h"
#include "window/services/command_services.h"
#include "panels/panel_builder.h"
#include "platform/message_queue.h"
#include "platform/secret_store.h"
#include "reports/external_viewer.h"
#include "security/service_login.h"
#include "shell/preferences.h"
#include "window/panels/panel_elements.h"

namespace {

// Indexed by the request code in mNewRequest, so the order here has to follow the numbering of the
// codes.
constexpr const char* kRequestNames[] = {
    "GET_SAMPLE_RESULTS", "GET_SERVER_INFO", "GET_PLATE", "LIST_EXPERIMENTS",
    "LIST_PLATES", "LIST_SAMPLES", "LIST_PLATE_SAMPLES", "IMPORT_2DGEL_SAMPLES",
};
constexpr int kRequestCount = int(sizeof kRequestNames / sizeof kRequestNames[0]);
constexpr const char* kNoResponse = "Expected 'response' node not found in response document.";
constexpr const char* kMissingNode = "Response doc missing node: ";
constexpr const char* kHostPreference = "ambrv_server_host";
constexpr const char* kPortPreference = "ambrv_server_port";
constexpr uint32_t kLoginOpenFlags = 8;
constexpr int kConnectionMargin = 10;
constexpr int kTitleFont = 1;

// One set for the process, so a login made through one client serves the others too. A timeoutMs
// of 0 leaves the socket's own time limits in force.
struct Credentials {
  std::string userName;
  std::string password;
  bool taken = false;
  int timeoutMs = 0;
};
Credentials& credentials() {
  static Credentials c;
  return c;
}

// Takes a pointer to the member, so one function serves the different server preferences; an unset
// (null) one reads as empty text.
std::string preference(char* ServerPrefs::*field) {
  const char* value = user_preferences().server.*field;
  return value ? value : "";
}

// The decimal port of a preference text: 0 for a text that is no number;
// a number outside the ports refuses the connection, naming the preference.
uint16_t port_of(const std::string& text) {
  const char* p = text.c_str();
  while (char_is_white(*p)) ++p;
  // The test for the end of the text has to come first, because strchr also finds the terminating
  // null. A sign is no digit, so "-5" gives 0 here instead of reaching the range check.
  if (!*p || !std::strchr("0123456789", *p)) return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would make a
  // good port look out of range.
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  while (end && char_is_white(*end)) ++end;
  // Blanks after the number are accepted, other characters are not: "8080 " gives 8080, "8080x"
  // gives 0.
  if (end && *end) return 0;
  if (errno == ERANGE || value < 0 || value > kAmbrovaMaxPort) {
    const std::string text2 = "The port " + text + " of the preference \"" + kPortPreference +
                              "\" lies outside 1 to 65535.";
    throw CTLException(text2.c_str());
  }
  return uint16_t(value);
}

}  // namespace

void ambrova_forget_credentials() {
  Credentials& c = credentials();
  // The password is wiped while the string still holds it; the assignment below would merely
  // release the characters or leave them in memory.
  plat::wipeSecret(c.password);
  // The timeout is a setting, not part of the login, so it is carried over the reset.
  const int timeout = c.timeoutMs;
  c = Credentials{};
  c.timeoutMs = timeout;
}

void ambrova_set_timeout_ms(int milliseconds) { credentials().timeoutMs = milliseconds; }

// Tells that a name and password were entered in the login panel, not that the service accepted
// them.
bool ambrova_has_credentials() { return credentials().taken; }

CAmbrovaInterface::CAmbrovaInterface() = default;
CAmbrovaInterface::~CAmbrovaInterface() = default;

void CAmbrovaInterface::mSetSocketEndpoint(const std::string& path) {
  m_requestPath = path;
  m_useHttp = true;
}

void CAmbrovaInterface::mSetSoapEndpoint(const std::string& path, const std::string& nameSpace,
                                         const std::string& serviceName, const std::string& argumentName) {
  m_requestPath = path;
  m_soapNamespace = nameSpace;
  m_soapServiceName = serviceName;
  m_soapArgumentName = argumentName;
  m_useSoap = true;
}

void CAmbrovaInterface::mSetEndpointFromPreferences() {
  mSetSoapEndpoint(preference(&ServerPrefs::ambrv_http_request_uri), preference(&ServerPrefs::ambrv_soap_namespace),
                   preference(&ServerPrefs::ambrv_soap_service_name),
                   preference(&ServerPrefs::ambrv_soap_argument_name));
}

void CAmbrovaInterface::mConnectFromPreferences() {
  mSetEndpointFromPreferences();
  mLogin(preference(&ServerPrefs::ambrv_server_host), preference(&ServerPrefs::ambrv_server_port));
}

std::string CAmbrovaInterface::mAskUserName() {
  std::string name;
  try {
    mSetEndpointFromPreferences();
    // Asks through mGetServerInfo and not mLogin, so a service that wants a login ends in the
    // handler below instead of raising the login panel.
    mGetServerInfo(preference(&ServerPrefs::ambrv_server_host), preference(&ServerPrefs::ambrv_server_port));
    // The name has to be read before mDisconnect, which sets the server type back to 0.
    name = mGetUserName();
  } catch (...) {
    // A service that is down or wants a login leaves the line without a name.
  }
  mDisconnect();
  return name;
}

// Without authorization a failure reaches the caller as it was thrown; with it, mSendLogin shows
// the failure and throws the general login error in its place.
void CAmbrovaInterface::mLogin(const std::string& host, const std::string& port) {
  if (m_useAuthorization) mSendLogin(host, port);
  else mGetServerInfo(host, port);
}

// Forgets host and port as well, so mOpenSocket refuses further exchanges until the next login.
// The endpoint and the authorization choice stay.
void CAmbrovaInterface::mDisconnect() {
  m_host.clear();
  m_port = 0;
  m_serverType = 0;
  m_socket.reset();
}

std::string CAmbrovaInterface::mGetUserName() const {
  return m_hasTitle ? m_serverTitle : server_type_name(m_serverType);
}

XMLDocNode* CAmbrovaInterface::sAddCommand(XMLDocument& document, const std::string& name) {
  XMLDocNode* command = document.mAddElement("command");
  command->mSetAttribute("name", name);
  return command;
}

XMLDocNode* CAmbrovaInterface::mNewRequest(XMLDocument& document, int code) {
  // The code becomes an array index: with eight names 0 to 7 pass, and 8 or -1 throws.
  if (code < 0 || code >= kRequestCount) throw CTLException("HA");
  return sAddCommand(document, kRequestNames[code]);
}

XMLDocNode* CAmbrovaInterface::mNewNamedRequest(XMLDocument& document, const std::string& name) {
  return sAddCommand(document, name);
}

std::string CAmbrovaInterface::sErrorText(const XMLDocNode& error) {
  const std::string text = error.mGetText();
  // Room for the text, two blanks after each word and a separator a line.
  std::vector<char> out(text.size() * 4 + 16);
  std::vector<int> starts(text.size() + 2);
  // Fills out with the wrapped text and starts with the offset at which each line begins; the
  // result is the number of lines.
  const int lines = text_word_wrap(out.data(), starts.data(), int(starts.size()), text.c_str(), kAmbrovaErrorColumns,
                                   kAmbrovaErrorMargin);
  std::string wrapped;
  for (int i = 0; i < lines; ++i) {
    std::string line = out.data() + starts[std::size_t(i)];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The break goes ahead of each line but the first, so three lines get two breaks and the text
    // doesn't end in one.
    if (i) wrapped += '\n';
    wrapped += line;
  }
  return wrapped;
}

void CAmbrovaInterface::mOpenSocket() {
  if (m_socket) return;
  // Without a host or a port nothing could be sent: say which preference
  // is missing instead of sending nowhere.
  if (m_host.empty())
    throw CTLException((std::string("No host of the identification service: set the preference \"") +
                        kHostPreference + "\".").c_str());
  // Port 0 is what port_of makes of an empty or non-numeric preference, and also of a plain "0".
  if (m_port == 0)
    throw CTLException((std::string("No port of the identification service: set the preference \"") +
                        kPortPreference + "\" to a port from 1 to 65535.").c_str());
  // SOAP goes before HTTP when both were chosen; with neither, the documents travel over a plain
  // socket.
  if (m_useSoap)
    m_socket = std::make_unique<CTLSOAPSocket>(m_host, m_port, m_requestPath, m_soapNamespace, m_soapServiceName,
                                               m_soapArgumentName);
  else if (m_useHttp)
    m_socket = std::make_unique<CTLHTTPSocket>(m_host, m_port, m_requestPath);
  else
    m_socket = std::make_unique<CTLSocket>(m_host, m_port);
  if (const int timeout = credentials().timeoutMs; timeout > 0) {
    m_socket->mSetTimeoutMs(timeout);
    m_socket->mSetRequestTimeoutMs(timeout);
  }
  // A plain socket gets no credentials. Before the first login panel the name and password are
  // empty; the service's refusal is then what makes mSendLogin ask for them.
  if ((m_useSoap || m_useHttp) && m_useAuthorization) {
    m_socket->mSetAuthorization(true);
    m_socket->mSetUserName(credentials().userName);
    m_socket->mSetPassword(credentials().password);
  }
  try {
    m_socket->mConnect();
  } catch (...) {
    // A socket left here after a failed connect would be taken for an open one by the next
    // mOpenSocket, which returns at once when it finds one.
    m_socket.reset();
    throw;
  }
}

namespace {

// Looks at the top-level elements alone, whatever the case of their tags; an "error" deeper in a
// response goes unnoticed.
void throw_service_error(const XMLDocument& reply) {
  for (std::size_t i = 0; i < reply.mChildCount(); ++i) {
    const XMLDocNode* top = reply.mChild(i);
    if (str_icmp(top->tag.c_str(), "error") == 0) throw CTLException(CAmbrovaInterface::sErrorText(*top).c_str());
  }
}

// Gives null when there is no response element and leaves it to the caller whether that is a
// failure. The node is part of the reply, so the reply has to outlive its use.
XMLDocNode* top_response(const XMLDocument& reply) {
  for (std::size_t i = 0; i < reply.mChildCount(); ++i)
    if (str_icmp(reply.mChild(i)->tag.c_str(), "response") == 0) return reply.mChild(i);
  return nullptr;
}

}  // namespace

// Needs the host and port that a successful mGetServerInfo left behind. A null result means the
// service answered without a "response" element.
XMLDocNode* CAmbrovaInterface::mTransact(const XMLDocument& request, XMLDocument& reply) {
  // Nothing is drawn while the service is waited on: what the run has
  // shown so far (a progress panel's counts) is on the screen first.
  plat::showDrawnNow();
  mOpenSocket();
  try {
    m_socket->mSendDocument(request);
    m_socket->mReceiveDocument(&reply);
  } catch (...) {
    m_socket.reset();
    throw;
  }
  // Every exchange has a connection of its own.
  m_socket.reset();
  // Judged after the socket is gone, so an error reported by the service leaves the client ready
  // for its next request.
  return sReplyResponse(reply);
}

// Errors are looked for first, so a reply that holds both an error and a response throws.
XMLDocNode* CAmbrovaInterface::sReplyResponse(const XMLDocument& reply) {
  throw_service_error(reply);
  return top_response(reply);
}

// Reads from the socket already open, so the request must have been sent before. Unlike mTransact
// it treats a missing response, or a missing child of the given name, as a failure.
XMLDocNode* CAmbrovaInterface::mParseResponse(XMLDocument& reply, const std::string& name) {
  m_socket->mReceiveDocument(&reply);
  throw_service_error(reply);
  XMLDocNode* response = top_response(reply);
  if (!response) throw CTLException(kNoResponse);
  XMLDocNode* child = response->mFindChild(name);
  if (!child) throw CTLException((kMissingNode + name).c_str());
  return child;
}

void CAmbrovaInterface::mGetServerInfo(const std::string& host, const std::string& port) {
  try {
    m_host = host;
    m_port = 0;
    m_port = port_of(port);
    mOpenSocket();
    XMLDocument request;
    mNewRequest(request, AMBROVA_GET_SERVER_INFO);
    m_socket->mSendDocument(request);
    XMLDocument reply;
    XMLDocNode* info = mParseResponse(reply, "server_info");
    m_serverName = info->mGetChildText("name");
    const XMLDocNode* type = info->mFindDescendant("type", false);
    const std::string typeText = type ? type->mGetText() : std::string();
    // Code 0 stands for a type this program doesn't know; such a server is refused even though it
    // answered.
    m_serverType = server_type_code(typeText);
    if (m_serverType == 0) throw CTLException(("Unsupported server type." + typeText).c_str());
    m_hasTitle = info->mFindChild("title") != nullptr;
    if (m_hasTitle) m_serverTitle = info->mGetChildText("title");
    const XMLDocNode* images = info->mFindChild("supports_images");
    // Without the element m_supportsImages keeps its former value, so it counts only while
    // m_hasSupportsImages is set.
    m_hasSupportsImages = images != nullptr;
    if (images) m_supportsImages = xml_bool(images->mGetText());
    // Drops the connection but keeps host, port and server type, which mTransact and mGetUserName
    // use afterwards.
    m_socket.reset();
  } catch (...) {
    // A failed attempt leaves no host behind; mSendLogin therefore passes host and port anew on
    // each round.
    mDisconnect();
    throw;
  }
}

// Tries first with the credentials at hand, which may be none, and opens the login panel when the
// service refuses them. Failures of another kind end the login at once.
void CAmbrovaInterface::mSendLogin(const std::string& host, const std::string& port) {
  for (int attempt = 0;;) {
    try {
      mGetServerInfo(host, port);
      return;
    } catch (const CTLAuthorizationException&) {
      // The first refusal passes without this alert, as the user may not have entered anything
      // yet.
      if (attempt > 0) annot_alert(ALERT_ALERT, "Invalid user name or password.", nullptr, nullptr);
      CAmbrovaLoginPanel panel;
      // An exception thrown inside a handler isn't caught by the handlers beside it, so cancelling
      // the panel leaves the function without the "Unable to login" alert.
      if (panel.mRunModal(kLoginOpenFlags) != AMBROVA_LOGIN_OK) throw CTLException(kAmbrovaLoginFailed);
      Credentials& c = credentials();
      c.userName = panel.mUserName();
      plat::wipeSecret(c.password);
      c.password = panel.mPassword();
      c.taken = true;
      if (++attempt == kAmbrovaLoginAttempts) throw CTLException(kAmbrovaLoginFailed);
    } catch (const CTLException& e) {
      // The cause is shown here because the exception that follows carries just the general login
      // text.
      annot_alert(ALERT_ERROR, "Unable to login", e.text() ? e.text() : "", nullptr);
      throw CTLException(kAmbrovaLoginFailed);
    } catch (...) {
      annot_alert(ALERT_ERROR, "Unable to login", "Unknown error.", nullptr);
      throw CTLException(kAmbrovaLoginFailed);
    }
  }
}

// Empty text means the service knows no such plate or sent no response; an error it reports is
// thrown by mTransact.
std::string CAmbrovaInterface::mFindPlate(const std::string& plateName) {
  XMLDocument request;
  mNewRequest(request, AMBROVA_GET_PLATE)->mAddTextElement("name", plateName);
  XMLDocument reply;
  XMLDocNode* response = mTransact(request, reply);
  XMLDocNode* plate = response ? response->mFindChild("plate") : nullptr;
  return plate ? plate->mGetAttribute("plate_id") : std::string();
}

void CAmbrovaInterface::mGetPlate(const std::string& plateName, CAmbrovaPlate& plate) {
  XMLDocument request;
  mNewRequest(request, AMBROVA_LIST_PLATE_SAMPLES)->mAddTextElement("plate_name", plateName);
  XMLDocument reply;
  // Without a response the caller's plate stays as it was.
  if (const XMLDocNode* response = mTransact(request, reply)) sReadPlate(*response, plate);
}

void CAmbrovaInterface::sReadPlate(const XMLDocNode& response, CAmbrovaPlate& plate) {
  XMLDocNode* p = response.mFindChild("plate");
  XMLDocNode* type = p ? p->mFindChild("type") : nullptr;
  if (!type) throw CTLException("HA");
  const int rows = type->mGetChildTextInt("rows"), columns = type->mGetChildTextInt("columns");
  int32_t kind = 0;
  // The kind is found by comparing both dimensions with the two known plates: 8 rows by 12 columns
  // is a 96-well plate, 16 by 24 a 384-well one, and 12 by 8 is refused.
  if (rows == mtp_type_row_count(MTP_TYPE_96_WELL) && columns == mtp_type_column_count(MTP_TYPE_96_WELL))
    kind = MTP_TYPE_96_WELL;
  else if (rows == mtp_type_row_count(MTP_TYPE_384_WELL) && columns == mtp_type_column_count(MTP_TYPE_384_WELL))
    kind = MTP_TYPE_384_WELL;
  else
    throw CTLException("Unknown plate size/type");
  // The type comes before the samples, since the bounds check and the well index below depend on
  // the plate's dimensions. The caller's fill order is kept.
  plate.mSetType(kind, plate.mGetFillOrder());
  plate.mSetName(p->mGetChildText("name").c_str());
  plate.mSetBarcode(p->mGetChildText("barcode").c_str());
  XMLDocNode* samples = p->mFindChild("samples");
  // A plate without samples is valid; it ends with its type, name and barcode set.
  if (!samples) return;
  for (std::size_t i = 0; i < samples->mChildCount(); ++i) {
    XMLDocNode* sample = samples->mChild(i);
    if (str_icmp(sample->tag.c_str(), "sample") != 0) continue;
    XMLDocNode* well = sample->mFindDescendant("well", true);
    if (!well) continue;
    const int row = well->mGetAttributeInt("row"), column = well->mGetAttributeInt("column");
    // A well beyond the plate would be taken for A1; it is no well of it.
    if (row < 1 || row > plate.mGetRowCount() || column < 1 || column > plate.mGetColumnCount()) continue;
    // The service counts rows and columns from 1, the plate from 0: row 1, column 1 becomes (0,
    // 0), which is A1.
    const int index = plate.mWellIndexAt(row - 1, column - 1);
    plate.mSetWellUsed(index);
    plate.mAddWellLabel(uint16_t(index), kAmbrovaFromService);
  }
}

// ---------------------------------------------------------------------------
// Pages and panels.

std::string ambrova_page_address(const char* page, const std::string& id) {
  return preference(&ServerPrefs::ambrv_site_url) + "/" + page + id;
}

namespace {

// The page text already ends in its query, such as "plate=", so the id simply follows it. False
// comes back after the user has seen the alert.
bool open_page(const char* page, const std::string& id) {
  std::string error;
  if (openInBrowser(ambrova_page_address(page, id), &error)) return true;
  annot_alert(ALERT_ERROR, "Unable to open Ambrova", error.c_str(), nullptr);
  return false;
}

}  // namespace

bool ambrova_open_plate_page(const std::string& plateId) { return open_page("viewplate.aspx?plate=", plateId); }
bool ambrova_open_sample_page(const std::string& sampleId) { return open_page("viewsample.aspx?sample=", sampleId); }
bool ambrova_open_hit_page(const std::string& hitId) { return open_page("viewhit.aspx?hit=", hitId); }

// Uses a client of its own, but a login made here stores its credentials for the whole process.
// The returned text is the one shown in the alert, on success and on failure alike.
std::string ambrova_test_server(const std::string& host, const std::string& port, const std::string& path,
                                const std::string& nameSpace, const std::string& serviceName,
                                const std::string& argumentName, bool useAuthorization, const PlacementDesc* parent) {
  auto client = std::make_unique<CAmbrovaInterface>();
  std::string message;
  try {
    // An empty path leaves the new client without a SOAP endpoint, and useAuthorization is then
    // ignored.
    if (!path.empty()) {
      client->mSetSoapEndpoint(path, nameSpace, serviceName, argumentName);
      client->mSetOption(useAuthorization);
    }
    client->mLogin(host, port);
    message = "Server title: " + client->mGetUserName();
    annot_alert(ALERT_INFO, "Test succeeded.", message.c_str(), parent);
  } catch (const CTLException& e) {
    message = std::string("Unable to connect to specified server.\n") + (e.text() ? e.text() : "");
    annot_alert(ALERT_ERROR, "Test failed.", message.c_str(), parent);
  } catch (...) {
    message = "Unable to connect to specified server.\n";
    annot_alert(ALERT_ERROR, "Test failed.", message.c_str(), parent);
  }
  client->mDisconnect();
  return message;
}

// Takes two ids, id for the caption and id + 1 for the title and host, so the caller must keep the
// second one free. The host shown is the one in the preferences, not one asked of a client.
void ambrova_add_connection_label(PanelBuilder& builder, int32_t id, int32_t group, const std::string& title) {
  pel* label = builder.mAddValueLabel(id, ROW_NEW, "Connected to ", group);
  if (label) label->margin[2] = label->margin[3] = uint8_t(kConnectionMargin);
  const std::string text = title + " @ " + preference(&ServerPrefs::ambrv_server_host);
  if (pel* value = builder.mAddLabel(id + 1, ROW_SAME, text.c_str(), 0, kTitleFont)) {
    value->margin[2] = value->margin[3] = uint8_t(kConnectionMargin);
  }
}
