/*
 * Fills three tabs of the Preferences dialog: the web service addresses, the experiment naming,
 * and the memory and window options. Each page keeps a reference to the dialog and works on its
 * edited copies, with text buffers of its own for what the inputs show. The constructor fills
 * these buffers, mBuild places the controls, mUpdate sets ticks and enabled states from the edited
 * copies, and the event methods write finished input back. The URL helpers turn the stored host,
 * port and path into one line of text and back. prefs_add_shell_pages registers one maker for each
 * page.
 */
#include "shell/prefs_option_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "shell/preferences.h"
#include "shell/product_identity.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"

namespace {

constexpr int kUrlVisible = 40;
constexpr int kPrefixVisible = 13;
constexpr int kSequenceVisible = 6;
constexpr int kMemoryVisible = 16;
constexpr int32_t kPhGroup = 2711;
constexpr int32_t kMemoryMinMb = 100;
// These two limits only fill the message text; the check itself uses PREFS_QVM_MIN and
// PREFS_QVM_MAX, so the pairs must change together. 2047 MB is 2146435072 bytes, which still fits
// the int32_t that stores the size, while 2048 MB would be one byte too many.
constexpr int32_t kMemoryMaxMb = 2047;
// These signs alone refuse a prefix; digits, spaces, dots, hyphens and underscores pass.
constexpr const char* kForbiddenPrefixSigns = "/\\!@#$%^&*(){}[]:;\"'~`<>?";

// Shared by all openings of the dialog. The tester stays null until prefs_set_service_tester is
// called.
struct OptionPagesState {
  prefs_service_tester tester = nullptr;
};
OptionPagesState g_options;

// Text that is too long is cut to size - 1 characters and is still terminated, so size must be at
// least 1.
void copy_cut(char* out, std::size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// Text is taken over only on Return or commit. Other text events leave the buffers and the edited
// copies as they are, so half-typed values are not checked.
bool finished_text(const ControlEvent& event) {
  return event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;
}

// The product variants that have the identification service and the
// experiment naming.
bool with_service_pages() {
  const int a = app_identity().application;
  // In other variants the service and naming pages add no controls, and their m_built flag keeps
  // mUpdate from addressing elements that do not exist.
  return a == 4 || a == 8 || a == 256 || a == 512;
}

void bad_value(const char* detail) { app_commands().mAlert(ALERT_ALERT, PREFS_BAD_VALUE, detail, nullptr); }

// ---- Ambrova ----

class AmbrovaPage : public PrefsPage {
 public:
  explicit AmbrovaPage(CSkelParamPrefs& dialog) : m_dialog(dialog) {
    // Stored strings may be null, and a std::string must not be made from null, so each gets a
    // fallback first. A null port counts as 80.
    const ServerPrefs& s = dialog.mEdited().server;
    ServiceUrl url{s.ambrv_server_host ? s.ambrv_server_host : "", s.ambrv_server_port ? s.ambrv_server_port : "80",
                   s.ambrv_http_request_uri ? s.ambrv_http_request_uri : ""};
    copy_cut(m_url, sizeof m_url, prefs_join_service_url(url));
    copy_cut(m_site, sizeof m_site, s.ambrv_site_url ? s.ambrv_site_url : "");
  }
  void mBuild(PanelBuilder& page) override {
    if (!with_service_pages()) return;
    m_built = true;
    page.mAddCheckBox(PREFS_AMBROVA_ENABLE, ROW_NEW, "Enable Ambrova(tm) commands", 0);
    PanelBuilder frame = page.mAddFrame(PREFS_AMBROVA_FRAME, ROW_NEW);
    frame.mAddLabel(PREFS_AMBROVA_URL_LABEL, ROW_NEW, "Ambrova WebServices URL");
    frame.mAddTextInput(PREFS_AMBROVA_URL, ROW_NEW, m_url, PREFS_URL_SIZE, kUrlVisible);
    shell_input_show(&m_dialog, PREFS_AMBROVA_URL, m_url);
    frame.mAddLabel(PREFS_AMBROVA_SITE_LABEL, ROW_NEW, "Ambrova Website URL");
    frame.mAddTextInput(PREFS_AMBROVA_SITE, ROW_NEW, m_site, PREFS_URL_SIZE, kUrlVisible);
    shell_input_show(&m_dialog, PREFS_AMBROVA_SITE, m_site);
    PanelBuilder test = frame.mAddFrame(PREFS_AMBROVA_TEST_FRAME, ROW_NEW);
    test.mAddButton(PREFS_AMBROVA_TEST, ROW_NEW, "Test...", 0);
  }
  void mUpdate() override {
    if (!m_built) return;
    const bool on = m_dialog.mEdited().app.enable_ambrova;
    panel_set_element_on(m_dialog.mGetRecord(), PREFS_AMBROVA_ENABLE, on, true, false);
    // The inputs and the Test button follow the check box. The event methods change only the
    // edited copy, and this turns it into what the user sees.
    for (int32_t id : {PREFS_AMBROVA_URL, PREFS_AMBROVA_SITE, PREFS_AMBROVA_TEST}) m_dialog.mEnableControl(id, on);
  }
  int mOnControl(ControlEvent& event, PlacementDesc&) override {
    UserPreferences& p = m_dialog.mEdited();
    if (event.ident == PREFS_AMBROVA_ENABLE) p.app.enable_ambrova = m_dialog.mIsChecked(PREFS_AMBROVA_ENABLE);
    if (event.ident == PREFS_AMBROVA_TEST) {
      // Takes the URL now, so that text typed without Return or commit is tested too. When it
      // cannot be split, the test runs with the address stored before.
      mTakeUrl();
      const ServerPrefs& s = p.server;
      auto text = [](const char* t) { return std::string(t ? t : ""); };
      // The values are given by position, so their order must match the fields of
      // ServiceTestRequest.
      ServiceTestRequest request{text(s.ambrv_server_host),      text(s.ambrv_server_port),
                                 text(s.ambrv_http_request_uri), text(s.ambrv_soap_namespace),
                                 text(s.ambrv_soap_service_name), text(s.ambrv_soap_argument_name),
                                 s.ambrv_use_authorization};
      // Without an installed tester the button reports a failed test instead of doing nothing.
      if (g_options.tester) g_options.tester(request);
      else app_commands().mAlert(ALERT_ERROR, PREFS_TEST_FAILED, nullptr, nullptr);
    }
    return PANEL_GO_ON;
  }
  int mOnText(ControlEvent& event, PlacementDesc&) override {
    if (!finished_text(event)) return PANEL_GO_ON;
    if (event.ident == PREFS_AMBROVA_URL) mTakeUrl();
    if (event.ident == PREFS_AMBROVA_SITE) {
      // The site address is stored as typed; unlike the service URL it is neither split nor
      // checked.
      shell_input_take(&m_dialog, PREFS_AMBROVA_SITE, m_site, PREFS_URL_SIZE);
      prefs_set_string(&m_dialog.mEdited().server.ambrv_site_url, m_site);
    }
    return PANEL_GO_ON;
  }

 private:
  void mTakeUrl() {
    shell_input_take(&m_dialog, PREFS_AMBROVA_URL, m_url, PREFS_URL_SIZE);
    ServiceUrl url;
    // Splitting into a local value first means that a refused text leaves the stored host, port
    // and path untouched, so they never come from two different addresses.
    if (!prefs_split_service_url(m_url, &url)) return;
    ServerPrefs& s = m_dialog.mEdited().server;
    prefs_set_string(&s.ambrv_server_host, url.host.c_str());
    prefs_set_string(&s.ambrv_server_port, url.port.c_str());
    prefs_set_string(&s.ambrv_http_request_uri, url.path.c_str());
  }

  CSkelParamPrefs& m_dialog;
  char m_url[PREFS_URL_SIZE] = {};
  char m_site[PREFS_URL_SIZE] = {};
  bool m_built = false;
};

// ---- experiment naming ----

class NamingPage : public PrefsPage {
 public:
  explicit NamingPage(CSkelParamPrefs& dialog) : m_dialog(dialog) {
    std::string prefix = dialog.mNodeId();
    // Removes every line break, wherever it stands, because the prefix is shown in a one-line
    // input.
    for (size_t at; (at = prefix.find_first_of("\r\n")) != std::string::npos;) prefix.erase(at, 1);
    // The default is only shown here. The dialog's node identifier changes when the user finishes
    // an allowed text, not by opening the page.
    if (prefix.empty()) prefix = PREFS_DEFAULT_PREFIX;
    m_accepted = prefix.substr(0, PREFS_PREFIX_KEPT);
    copy_cut(m_prefix, sizeof m_prefix, prefix);
    // An unknown number (-1) or 0 is shown as 00001, without storing it in the dialog.
    mShowSequence(dialog.mSequence() < 1 ? 1 : dialog.mSequence());
  }
  void mBuild(PanelBuilder& page) override {
    if (!with_service_pages()) return;
    m_built = true;
    PanelBuilder names = page.mAddFrame(PREFS_NAMING_FRAME, ROW_NEW);
    names.mAddLabel(PREFS_NAMING_PREFIX_LABEL, ROW_NEW, "Experiment Name Prefix")
        ->mSetMessage("First part of experiment name.");
    names.mAddTextInput(PREFS_NAMING_PREFIX, ROW_SAME, m_prefix, PREFS_PREFIX_SIZE, kPrefixVisible);
    shell_input_show(&m_dialog, PREFS_NAMING_PREFIX, m_prefix);
    names.mAddLabel(PREFS_NAMING_SEQUENCE_LABEL, ROW_NEW, "Experiment Name Sequence #")
        ->mSetMessage("Serial part of experiment name.");
    names.mAddTextInput(PREFS_NAMING_SEQUENCE, ROW_SAME, m_sequence, PREFS_SEQUENCE_SIZE, kSequenceVisible);
    shell_input_show(&m_dialog, PREFS_NAMING_SEQUENCE, m_sequence);
    PanelBuilder options = page.mAddFrame(PREFS_NAMING_OPTIONS, ROW_NEW);
    options.mAddCheckBox(PREFS_NAMING_AUTO_MATCH, ROW_NEW, "Auto-match after Landmark/Edit Master", 0);
    options.mAddCheckBox(PREFS_NAMING_UNBIASED, ROW_NEW, "Use unbiased formula for standard deviation", 0);
    options.mAddCheckBox(PREFS_NAMING_WARPED, ROW_NEW, "Save warped images in experiment data folder", 0);
    options.mAddLabel(PREFS_NAMING_PH_LABEL, ROW_NEW, "pH Gradient");
    options.mAddRadioButton(PREFS_NAMING_ACID_BASE, ROW_SAME, "Acid-Base", kPhGroup, 0);
    options.mAddRadioButton(PREFS_NAMING_BASE_ACID, ROW_SAME, "Base-Acid", kPhGroup, 0);
  }
  void mUpdate() override {
    if (!m_built) return;
    pnl* p = m_dialog.mGetRecord();
    const UserPreferences& u = m_dialog.mEdited();
    // The stored flag has the opposite sense of the check box, so it is negated here and again in
    // mOnControl; both places must agree.
    panel_set_element_on(p, PREFS_NAMING_AUTO_MATCH, !u.gel.no_auto_match, true, false);
    panel_set_element_on(p, PREFS_NAMING_UNBIASED, u.gel.use_unbiased_stddev, true, false);
    panel_set_element_on(p, PREFS_NAMING_WARPED, u.gel.save_warped_images, true, false);
    const bool acid = u.mIsAcidToBase();
    panel_set_element_on(p, acid ? PREFS_NAMING_ACID_BASE : PREFS_NAMING_BASE_ACID, true, true, true);
  }
  int mOnControl(ControlEvent& event, PlacementDesc&) override {
    UserPreferences& u = m_dialog.mEdited();
    switch (event.ident) {
      case PREFS_NAMING_AUTO_MATCH: u.gel.no_auto_match = !m_dialog.mIsChecked(event.ident); break;
      case PREFS_NAMING_UNBIASED: u.gel.use_unbiased_stddev = m_dialog.mIsChecked(event.ident); break;
      case PREFS_NAMING_WARPED: u.gel.save_warped_images = m_dialog.mIsChecked(event.ident); break;
      case PREFS_NAMING_ACID_BASE: u.mSetAcidToBase(); break;
      case PREFS_NAMING_BASE_ACID: u.mSetBaseToAcid(); break;
      default: break;
    }
    return PANEL_GO_ON;
  }
  int mOnText(ControlEvent& event, PlacementDesc&) override {
    if (!finished_text(event)) return PANEL_GO_ON;
    if (event.ident == PREFS_NAMING_PREFIX) {
      shell_input_take(&m_dialog, PREFS_NAMING_PREFIX, m_prefix, PREFS_PREFIX_SIZE);
      if (!prefs_prefix_allowed(m_prefix)) {
        bad_value("Please enter letters only.");
        // A refused prefix is replaced by the last accepted one, and the node identifier is not
        // touched.
        copy_cut(m_prefix, sizeof m_prefix, m_accepted);
        shell_input_show(&m_dialog, PREFS_NAMING_PREFIX, m_prefix);
        return PANEL_GO_ON;
      }
      m_dialog.mNodeId() = m_prefix;
      m_accepted = std::string(m_prefix).substr(0, PREFS_PREFIX_KEPT);
    }
    if (event.ident == PREFS_NAMING_SEQUENCE) {
      shell_input_take(&m_dialog, PREFS_NAMING_SEQUENCE, m_sequence, PREFS_SEQUENCE_SIZE);
      // strtol sets errno on overflow but does not clear it on success, so an old error would
      // otherwise refuse a good number.
      errno = 0;
      char* end = nullptr;
      const long n = std::strtol(m_sequence, &end, 10);
      // Blank text needs its own test because strtol returns 0 for it. The rest after the digits
      // must be blank, so "12a" is refused although strtol reads 12 from it.
      if (str_blank(m_sequence) || n < 0 || errno != 0 || (end && !str_blank(end))) {
        bad_value("Please enter a non-negative number.");
      } else {
        m_dialog.mSequence() = static_cast<int>(n);
      }
      // Runs after success and refusal alike: "7" comes back as "00007", and a refused entry gives
      // way to the number stored before.
      mShowSequence(m_dialog.mSequence() < 0 ? 0 : m_dialog.mSequence());
      shell_input_show(&m_dialog, PREFS_NAMING_SEQUENCE, m_sequence);
    }
    return PANEL_GO_ON;
  }

 private:
  // Pads with zeros to at least five digits; longer numbers keep all their digits in text, which
  // has room for any 32-bit int.
  void mShowSequence(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", number);
    copy_cut(m_sequence, sizeof m_sequence, text);
  }

  CSkelParamPrefs& m_dialog;
  char m_prefix[PREFS_PREFIX_SIZE] = {};
  char m_sequence[PREFS_SEQUENCE_SIZE] = {};
  std::string m_accepted;
  bool m_built = false;
};

// ---- memory and window ----

class MiscPage : public PrefsPage {
 public:
  explicit MiscPage(CSkelParamPrefs& dialog) : m_dialog(dialog) { mShowMemory(); }
  void mBuild(PanelBuilder& page) override {
    PanelBuilder memory = page.mAddFrame(PREFS_MISC_FRAME, ROW_NEW);
    memory.mAddLabel(PREFS_MISC_MEMORY_LABEL, ROW_NEW, "Memory Allowance");
    memory.mAddTextInput(PREFS_MISC_MEMORY, ROW_SAME, m_memory, PREFS_MEMORY_TEXT_SIZE, kMemoryVisible);
    shell_input_show(&m_dialog, PREFS_MISC_MEMORY, m_memory);
    PanelBuilder window = page.mAddFrame(PREFS_MISC_WINDOW_FRAME, ROW_NEW);
    window.mAddCheckBox(PREFS_MISC_MAXIMIZED, ROW_NEW, "Maximize application window", 0);
    // Remembered so that mUpdate and mOnControl deal with the mouse check box only when it was
    // really added.
    m_mouseShown = with_service_pages();
    if (m_mouseShown) {
      PanelBuilder mouse = page.mAddFrame(PREFS_MISC_MOUSE_FRAME, ROW_NEW);
      mouse.mAddCheckBox(PREFS_MISC_MOUSE_MODE, ROW_NEW, "Multiple Mouse Assignment Mode", 0);
    }
  }
  void mUpdate() override {
    pnl* p = m_dialog.mGetRecord();
    const UserPreferences& u = m_dialog.mEdited();
    panel_set_element_on(p, PREFS_MISC_MAXIMIZED, u.display.maximized, true, false);
    if (m_mouseShown) panel_set_element_on(p, PREFS_MISC_MOUSE_MODE, u.mouse.mouse_cnfg_mode, true, false);
  }
  int mOnControl(ControlEvent& event, PlacementDesc&) override {
    UserPreferences& u = m_dialog.mEdited();
    if (event.ident == PREFS_MISC_MAXIMIZED) u.display.maximized = m_dialog.mIsChecked(event.ident);
    if (event.ident == PREFS_MISC_MOUSE_MODE && m_mouseShown)
      u.mouse.mouse_cnfg_mode = m_dialog.mIsChecked(event.ident);
    return PANEL_GO_ON;
  }
  int mOnText(ControlEvent& event, PlacementDesc&) override {
    if (event.ident != PREFS_MISC_MEMORY || !finished_text(event)) return PANEL_GO_ON;
    shell_input_take(&m_dialog, PREFS_MISC_MEMORY, m_memory, PREFS_MEMORY_TEXT_SIZE);
    const uint32_t bytes = str_blank(m_memory) ? 0 : parse_byte_size(m_memory, 'M');
    // The comparison is unsigned, like the parsed size. The cast to int32_t is done only after the
    // upper limit has been checked, so it cannot turn negative.
    if (bytes >= static_cast<uint32_t>(PREFS_QVM_MIN) && bytes <= static_cast<uint32_t>(PREFS_QVM_MAX)) {
      m_dialog.mEdited().app.qvm_bytes = static_cast<int32_t>(bytes);
    } else {
      char detail[64];
      std::snprintf(detail, sizeof detail, "Values are from %d to %d MB.", kMemoryMinMb, kMemoryMaxMb);
      bad_value(detail);
    }
    // Shows the stored size again, so an accepted entry appears in the standard format and a
    // refused one is replaced by the earlier value.
    mShowMemory();
    shell_input_show(&m_dialog, PREFS_MISC_MEMORY, m_memory);
    return PANEL_GO_ON;
  }

 private:
  void mShowMemory() {
    copy_cut(m_memory, sizeof m_memory, fmt_byte_size(static_cast<uint32_t>(m_dialog.mEdited().app.qvm_bytes)));
  }

  CSkelParamPrefs& m_dialog;
  char m_memory[PREFS_MEMORY_TEXT_SIZE] = {};
  bool m_mouseShown = false;
};

// Gives each page class a plain function of the same signature, whose address a page maker can
// hold. The page keeps a reference to the dialog, so the dialog must outlive it.
template <class Page>
std::unique_ptr<PrefsPage> make_page(CSkelParamPrefs& dialog) {
  return std::make_unique<Page>(dialog);
}

}  // namespace

// Leaves the default port out of the text: port 8080 gives "host:8080/ws" after the slashes, the
// default port just "host/ws". The path must bring its own leading slash.
std::string prefs_join_service_url(const ServiceUrl& url) {
  const int port = std::atoi(url.port.c_str());
  if (port == PREFS_DEFAULT_HTTP_PORT) return "http://" + url.host + url.path;
  return "http://" + url.host + ":" + std::to_string(port) + url.path;
}

// Works on what follows the first "//". For "//host:8080/ws" host_end is 4 and path_start 9, so
// the digits are the 4 characters from position 5, giving host "host", port "8080" and path "/ws".
// Null or text without "//" returns false and leaves url unchanged.
bool prefs_split_service_url(const char* text, ServiceUrl* url) {
  const char* start = text ? std::strstr(text, "//") : nullptr;
  if (!start) return false;
  const std::string rest = start + 2;
  const size_t host_end = rest.find_first_of(":/");
  url->host = rest.substr(0, host_end).substr(0, PREFS_URL_PART_MAX);
  // Port and path get their defaults before the early return, so a bare host still yields a
  // complete result.
  url->port = std::to_string(PREFS_DEFAULT_HTTP_PORT);
  url->path.clear();
  if (host_end == std::string::npos) return true;
  size_t path_start = rest.find('/', host_end);
  if (rest[host_end] == ':') {
    const std::string digits = rest.substr(host_end + 1, path_start == std::string::npos ? std::string::npos
                                                                                          : path_start - host_end - 1);
    const long port = std::atol(digits.c_str());
    // An empty, non-numeric or negative port falls back to the default, as in "//host:/ws".
    url->port = std::to_string(port > 0 ? port : PREFS_DEFAULT_HTTP_PORT).substr(0, PREFS_PORT_MAX);
  }
  // The path keeps its leading slash, which prefs_join_service_url relies on.
  if (path_start != std::string::npos) url->path = rest.substr(path_start).substr(0, PREFS_URL_PART_MAX);
  return true;
}

// Null is refused, but an empty prefix passes.
bool prefs_prefix_allowed(const char* prefix) { return prefix && !std::strpbrk(prefix, kForbiddenPrefixSigns); }

// A later call replaces the earlier tester, and null removes it.
void prefs_set_service_tester(prefs_service_tester tester) { g_options.tester = tester; }

void prefs_add_shell_pages() {
  prefs_add_page_maker({PREFS_PAGE_AMBROVA, PREFS_RANGE_AMBROVA, &make_page<AmbrovaPage>});
  // The naming page sits on the Application tab but has an event range of its own, so the idents
  // of its controls must lie inside PREFS_RANGE_NAMING.
  prefs_add_page_maker({PREFS_PAGE_APPLICATION, PREFS_RANGE_NAMING, &make_page<NamingPage>});
  prefs_add_page_maker({PREFS_PAGE_MISC, PREFS_RANGE_MISC, &make_page<MiscPage>});
}
