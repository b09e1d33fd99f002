// The client of the identification web service: one XML request document
// out, one reply document back, carried as SOAP over HTTP to the configured
// request path. The client keeps what the service said of itself when it
// connected, asks for a user name and password when the service refuses,
// and reads plates; the export and the import build their own requests and
// send them through mTransact.
//
// The service is reached over plain HTTP, and basic authorization sends
// the laboratory's password with every request: use it on trusted networks
// only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class CAmbrovaPlate;
class CTLSocket;
class PanelBuilder;
class XMLDocNode;
class XMLDocument;
struct PlacementDesc;

enum : int {
  AMBROVA_GET_SAMPLE_RESULTS = 0,
  AMBROVA_GET_SERVER_INFO = 1,
  AMBROVA_GET_PLATE = 2,
  AMBROVA_LIST_EXPERIMENTS = 3,
  AMBROVA_LIST_PLATES = 4,
  AMBROVA_LIST_SAMPLES = 5,
  AMBROVA_LIST_PLATE_SAMPLES = 6,
  AMBROVA_IMPORT_2DGEL_SAMPLES = 7,
};
// Logins give up after this many refusals.
constexpr int kAmbrovaLoginAttempts = 5;
// Error texts of the service are wrapped to this width.
constexpr int kAmbrovaErrorColumns = 60;
constexpr int kAmbrovaErrorMargin = 2;
constexpr int kAmbrovaMaxPort = 65535;
constexpr const char* kAmbrovaFromService = "From Ambrova";
constexpr const char* kAmbrovaLoginFailed = "Unable to login.";

// Holds the common ground of the mass-spectrometry service clients.
class MassSpecTypes {
 public:
  virtual ~MassSpecTypes() = default;
};

class CAmbrovaInterface : public virtual MassSpecTypes {
 public:
  CAmbrovaInterface();
  ~CAmbrovaInterface() override;
  CAmbrovaInterface(const CAmbrovaInterface&) = delete;
  CAmbrovaInterface& operator=(const CAmbrovaInterface&) = delete;

  virtual bool mIsUser(int type) const { return m_serverType == type; }
  virtual void mSetSocketEndpoint(const std::string& path);
  virtual void mSetSoapEndpoint(const std::string& path, const std::string& nameSpace, const std::string& serviceName,
                                const std::string& argumentName);
  virtual void mSetOption(bool useAuthorization) { m_useAuthorization = useAuthorization; }
  virtual void mLogin(const std::string& host, const std::string& port);
  virtual void mDisconnect();
  virtual bool mIsLoggedIn() const { return m_serverType != 0; }
  // What the panels show after "Connected to".
  virtual std::string mGetUserName() const;
  // The service's plate id of the plate of that name; empty when it has none.
  virtual std::string mFindPlate(const std::string& plateName);
  // Type, name, barcode and the wells that hold samples.
  virtual void mGetPlate(const std::string& plateName, CAmbrovaPlate& plate);
  virtual void mSendLogin(const std::string& host, const std::string& port);
  virtual void mGetServerInfo(const std::string& host, const std::string& port);
  virtual int mGetUserId() const { return m_serverType; }

  void mConnectFromPreferences();
  // The service's name as the connection lines show it, asked of the
  // service of the preferences without a login prompt or an alert; empty
  // when it did not answer. The client is disconnected after.
  std::string mAskUserName();
  // Adds the "command" element of the request to the document's root.
  static XMLDocNode* mNewRequest(XMLDocument& document, int code);
  static XMLDocNode* mNewNamedRequest(XMLDocument& document, const std::string& name);
  static XMLDocNode* sAddCommand(XMLDocument& document, const std::string& name);
  // The reply's "response", or null; the service's "error" is thrown.
  XMLDocNode* mTransact(const XMLDocument& request, XMLDocument& reply);
  // What mTransact makes of a reply document.
  static XMLDocNode* sReplyResponse(const XMLDocument& reply);
  // The plate of a LIST_PLATE_SAMPLES response: type, name, barcode and the
  // wells that hold samples; CTLException for a plate of no known size.
  static void sReadPlate(const XMLDocNode& response, CAmbrovaPlate& plate);
  XMLDocNode* mParseResponse(XMLDocument& reply, const std::string& name);
  void mOpenSocket();
  static std::string sErrorText(const XMLDocNode& error);

  const std::string& mHost() const { return m_host; }
  uint16_t mPort() const { return m_port; }
  bool mHasTitle() const { return m_hasTitle; }
  bool mHasSupportsImages() const { return m_hasSupportsImages; }
  bool mSupportsImages() const { return m_supportsImages; }
  const std::string& mServerName() const { return m_serverName; }

 private:
  void mSetEndpointFromPreferences();

  std::unique_ptr<CTLSocket> m_socket;
  std::string m_host;
  uint16_t m_port = 0;
  bool m_useHttp = true;
  std::string m_requestPath;
  bool m_useSoap = true;
  std::string m_soapNamespace;
  std::string m_soapServiceName;
  std::string m_soapArgumentName;
  bool m_useAuthorization = true;
  std::string m_serverName;
  int m_serverType = 0;
  bool m_hasTitle = false;
  std::string m_serverTitle;
  bool m_hasSupportsImages = false;
  bool m_supportsImages = false;
};

// The credentials every client of the process sends once a login prompt
// took them; held in memory only.
void ambrova_forget_credentials();
// How long every client waits for the service to connect and to answer, in
// milliseconds; 0 (the start) leaves the sockets' own limits. Tests shorten it.
void ambrova_set_timeout_ms(int milliseconds);
bool ambrova_has_credentials();

// The service's pages in the browser; false after the alert "Unable to open
// Ambrova".
bool ambrova_open_plate_page(const std::string& plateId);
bool ambrova_open_sample_page(const std::string& sampleId);
bool ambrova_open_hit_page(const std::string& hitId);
// The address of a page: the site preference, "/", the page and the id.
std::string ambrova_page_address(const char* page, const std::string& id);
// The server test of the preferences: the message it showed.
std::string ambrova_test_server(const std::string& host, const std::string& port, const std::string& path,
                                const std::string& nameSpace, const std::string& serviceName,
                                const std::string& argumentName, bool useAuthorization, const PlacementDesc* parent);
// A client connected from the preferences for one call and disconnected
// whatever the call does; the call's answer.
template <typename Call>
auto ambrova_with_service(Call call) {
  CAmbrovaInterface service;
  try {
    service.mConnectFromPreferences();
    auto result = call(service);
    service.mDisconnect();
    return result;
  } catch (...) {
    service.mDisconnect();
    throw;
  }
}

// "Connected to " and, with the next id, the title " @ " the host.
void ambrova_add_connection_label(PanelBuilder& builder, int32_t id, int32_t group, const std::string& title);
