/*
 * Turns the export settings into an XML text and back, and passes the FTP password to a keeper
 * outside that text. Loading parses the document, lays its values over a copy of the caller's
 * settings, asks the keeper if the copy has a host but no password, and only then assigns the copy
 * back. Saving updates the keeper first and then replaces the file with the new text. Both reach
 * the keeper through one process-wide state, in which a keeper set from outside goes before the
 * Secret Service. Reader and writer repeat the element and attribute names as literals, so a
 * rename has to be made on both sides.
 */
#include "reports/experiment/experiment_xml_settings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/file_utils.h"
#include "foundation/string_utils.h"
#include "foundation/xml_document.h"
#include "platform/secret_store.h"
#include "shell/install_paths.h"

namespace {

constexpr const char* kTopElement = "settings";
constexpr const char* kSecretSchemaName = "org.gelvara.ExperimentXmlExport";
constexpr const char* kSecretLabel = "Gelvara experiment export (FTP)";
// These two names serve both the schema declaration and the attributes of each entry, and have to
// be the same in both places for an entry to be found.
constexpr const char* kSecretHost = "host";
constexpr const char* kSecretUser = "user";

// Adapts the platform's secret store to the keeper interface. All three operations build their key
// with mAttributes, so what mStore writes is what mLookup and mForget address.
class SecretServiceKeeper : public XmlExportPasswordKeeper {
 public:
  bool mStore(const std::string& host, const std::string& user, const std::string& password) override {
    return store_->store(mAttributes(host, user), password);
  }
  bool mLookup(const std::string& host, const std::string& user, std::string* password) override {
    return store_->lookup(mAttributes(host, user), password);
  }
  void mForget(const std::string& host, const std::string& user) override { store_->clear(mAttributes(host, user)); }

 private:
  // Host and user together identify an entry. Port and folder are not part of it, so changing the
  // port from 21 to 2121 still finds the password, while another user name does not.
  static plat::SecretAttributes mAttributes(const std::string& host, const std::string& user) {
    return {{kSecretHost, host}, {kSecretUser, user}};
  }

  std::unique_ptr<plat::SecretKeeper> store_ =
      plat::secretServiceKeeper(kSecretSchemaName, kSecretLabel, {kSecretHost, kSecretUser});
};

// The service is owned here and built on first need; chosen is only borrowed and, when set, takes
// precedence.
struct KeeperState {
  std::unique_ptr<XmlExportPasswordKeeper> service;
  XmlExportPasswordKeeper* chosen = nullptr;
};

KeeperState& xs_keeper_state() {
  static KeeperState s;
  return s;
}

const char* xs_yes_no(bool on) { return on ? "yes" : "no"; }

std::string xs_cut(const std::string& text, std::size_t chars) { return text.size() > chars ? text.substr(0, chars) : text; }

// A code outside the list is written as "unknown", which xs_spots_code reads back as
// XML_SPOTS_ALL.
const char* xs_spots_text(int32_t code) {
  switch (code) {
    case XML_SPOTS_ALL: return "all";
    case XML_SPOTS_ANALYZED: return "analyzed";
    case XML_SPOTS_MASTER: return "master";
    default: return "unknown";
  }
}

// A code outside the list is written as "unknown". xs_destination_code does not accept that text,
// so the next load keeps the destination its caller passed in.
const char* xs_destination_text(int32_t code) {
  switch (code) {
    case XML_TO_APPLICATION: return "appl";
    case XML_TO_CLIPBOARD: return "clipboard";
    case XML_TO_FOLDER: return "file";
    case XML_TO_FTP: return "ftp";
    default: return "unknown";
  }
}

// The texts of the file are compared exactly, case and all.
int32_t xs_spots_code(const std::string& text) {
  if (text == "analyzed") return XML_SPOTS_ANALYZED;
  if (text == "master") return XML_SPOTS_MASTER;
  return XML_SPOTS_ALL;
}

// On false *code is left untouched, which lets the caller pass a field that already holds its
// default.
bool xs_destination_code(const std::string& text, int32_t* code) {
  static const struct {
    const char* text;
    int32_t code;
  } kCodes[] = {{"clipboard", XML_TO_CLIPBOARD}, {"file", XML_TO_FOLDER}, {"ftp", XML_TO_FTP}, {"appl", XML_TO_APPLICATION}};
  for (const auto& c : kCodes)
    if (text == c.text) {
      *code = c.code;
      return true;
    }
  return false;
}

// Lays the document's values over *s. An element that is absent leaves its fields as they came in,
// so a file without "image" keeps the caller's image choices. The limits at the end apply in
// either case.
void xs_read(const XMLDocNode& top, ExperimentXmlSettings* s) {
  ExperimentXmlOptions* o = &s->options;
  if (XMLDocNode* e = top.mFindDescendant("spots", false)) {
    o->whichSpots = xs_spots_code(e->mGetAttribute("whichSpots"));
    o->memberSpots = e->mGetAttributeBool("exportMemberSpots");
  }
  if (XMLDocNode* e = top.mFindDescendant("master", false)) {
    o->masterGauss = e->mGetAttributeBool("masterGaussImage");
    o->masterFiltered = e->mGetAttributeBool("masterFilteredImage");
    o->masterRaw = e->mGetAttributeBool("masterRawImage");
  }
  if (XMLDocNode* e = top.mFindDescendant("member", false)) {
    o->memberGauss = e->mGetAttributeBool("memberGaussImage");
    o->memberFiltered = e->mGetAttributeBool("memberFilteredImage");
    o->memberRaw = e->mGetAttributeBool("memberRawImage");
  }
  // The group and class switches stay as they are: no control sets them,
  // and the file only records them.
  if (XMLDocNode* e = top.mFindDescendant("group", false)) {
    // Only the exact text "estimate" selects estimating; other text, "Estimate" included, selects
    // excluding. The same holds for unmatched spots below.
    o->saturMethod = e->mGetAttribute("satur_method") == "estimate" ? XML_SATURATED_ESTIMATE : XML_SATURATED_EXCLUDE;
    o->unmatMethod = e->mGetAttribute("unmat_method") == "estimate" ? XML_UNMATCHED_ESTIMATE : XML_UNMATCHED_EXCLUDE;
  }
  if (XMLDocNode* e = top.mFindDescendant("other", false)) {
    o->annotations = e->mGetAttributeBool("export_annotations");
    o->analysisSets = e->mGetAttributeBool("export_analysis");
    o->excisions = e->mGetAttributeBool("export_excisions");
  }
  if (XMLDocNode* e = top.mFindDescendant("image", false)) {
    o->jpeg = e->mGetAttributeBool("image_jpeg");
    o->jpegQuality = e->mGetAttributeInt("jpeg_quality");
    o->tiff = e->mGetAttributeBool("image_tiff");
    o->tiffDepth = e->mGetAttributeInt("tiff_depth");
    o->tiffDpi = e->mGetAttributeInt("tiff_dpi");
  }
  if (XMLDocNode* d = top.mFindDescendant("destination", false)) {
    // The result can be ignored: with an unrecognised text exportTo keeps its incoming value.
    xs_destination_code(d->mGetAttribute("export_to"), &s->exportTo);
    // Trimmed before it is cut, so that surrounding blanks or line breaks do not use up the length
    // limit.
    if (XMLDocNode* e = d->mFindDescendant("file_path", false)) s->filePath = xs_cut(str_trim_std(e->mGetText()), kXmlPathChars);
    if (XMLDocNode* e = d->mFindDescendant("ftp", false)) {
      s->host = xs_cut(e->mGetAttribute("host"), kXmlFtpTextChars);
      s->folder = xs_cut(e->mGetAttribute("folder"), kXmlFtpTextChars);
      s->user = xs_cut(e->mGetAttribute("user"), kXmlFtpTextChars);
      s->port = static_cast<uint16_t>(e->mGetAttributeInt("port"));
      // A password in the file is one an older version wrote there; it is
      // used, and the next write leaves it out.
      s->passwd = xs_cut(e->mGetAttribute("passwd"), kXmlFtpTextChars);
    }
    if (XMLDocNode* e = d->mFindDescendant("app_path", false)) s->appPath = xs_cut(e->mGetText(), kXmlPathChars);
  }
  // Outside the "image" block on purpose of range: values that came in with the caller are limited
  // too. Quality and resolution move to the nearer bound, and a depth other than kXmlTiffDepth8
  // becomes kXmlTiffDepth16.
  if (o->jpegQuality > kXmlJpegQualityMax) o->jpegQuality = kXmlJpegQualityMax;
  if (o->jpegQuality < kXmlJpegQualityMin) o->jpegQuality = kXmlJpegQualityMin;
  if (o->tiffDepth != kXmlTiffDepth8) o->tiffDepth = kXmlTiffDepth16;
  if (o->tiffDpi > kXmlTiffDpiMax) o->tiffDpi = kXmlTiffDpiMax;
  if (o->tiffDpi < kXmlTiffDpiMin) o->tiffDpi = kXmlTiffDpiMin;
}

}  // namespace

std::unique_ptr<XmlExportPasswordKeeper> xml_export_secret_service_keeper() {
  return std::make_unique<SecretServiceKeeper>();
}

// A chosen keeper is returned before the service is considered, so the Secret Service object is
// not created while one is set. Once created it stays in the static state and is used again when
// chosen returns to null.
XmlExportPasswordKeeper& xml_export_password_keeper() {
  KeeperState& s = xs_keeper_state();
  if (s.chosen) return *s.chosen;
  if (!s.service) s.service = xml_export_secret_service_keeper();
  return *s.service;
}

// Only the pointer is stored, so the keeper has to outlive its use here; pass null before
// destroying it.
void xml_export_set_password_keeper(XmlExportPasswordKeeper* keeper) { xs_keeper_state().chosen = keeper; }

std::string xml_export_settings_path() {
  const std::string& directory = install_paths().user_prm_dir;
  // The empty path is understood by both users: loading returns without a change, and saving
  // returns false.
  if (directory.empty()) return {};
  return path_join(directory, kXmlExportSettingsFile);
}

void xml_export_load_settings(const std::string& path, ExperimentXmlSettings* settings) {
  // Each early return in this function comes before the assignment at its end, so the caller's
  // settings stay whole.
  if (path.empty() || !file_exists(path.c_str()) || file_is_directory(path.c_str())) return;
  XMLDocument document;
  if (!document.mReadFile(path)) return;
  XMLDocNode* top = document.mFindDescendant(kTopElement, false);
  if (!top) return;
  // Read into a copy, so that a damaged file cannot leave half its values.
  ExperimentXmlSettings read = *settings;
  xs_read(*top, &read);
  // A password from the file wins over the keeper. If the file has no "ftp" element, the copy
  // still holds the caller's password, and a non-empty one also prevents the lookup. Without a
  // host there is no key to look up.
  if (read.passwd.empty() && !read.host.empty())
    xml_export_password_keeper().mLookup(read.host, read.user, &read.passwd);
  *settings = read;
}

// Builds the document in memory and returns its text, touching neither file nor keeper. Numbers
// and switches are written as held; limits are applied on reading, in xs_read.
std::string xml_export_settings_text(const ExperimentXmlSettings& s) {
  const ExperimentXmlOptions& o = s.options;
  XMLDocument document;
  XMLDocNode* top = document.mAddElement(kTopElement);
  XMLDocNode* e = top->mAddElement("spots");
  e->mSetAttribute("whichSpots", xs_spots_text(o.whichSpots));
  e->mSetAttribute("exportMemberSpots", xs_yes_no(o.memberSpots));
  e = top->mAddElement("master");
  e->mSetAttribute("masterGaussImage", xs_yes_no(o.masterGauss));
  e->mSetAttribute("masterFilteredImage", xs_yes_no(o.masterFiltered));
  e->mSetAttribute("masterRawImage", xs_yes_no(o.masterRaw));
  e = top->mAddElement("member");
  e->mSetAttribute("memberGaussImage", xs_yes_no(o.memberGauss));
  e->mSetAttribute("memberFilteredImage", xs_yes_no(o.memberFiltered));
  e->mSetAttribute("memberRawImage", xs_yes_no(o.memberRaw));
  e = top->mAddElement("group");
  // Recorded but not read back: xs_read takes only the two methods from this element.
  e->mSetAttribute("exportGroupSpots", xs_yes_no(o.groupSpots));
  e->mSetAttribute("exportClassSpots", xs_yes_no(o.classSpots));
  e->mSetAttribute("satur_method", o.saturMethod == XML_SATURATED_ESTIMATE ? "estimate" : "exclude");
  e->mSetAttribute("unmat_method", o.unmatMethod == XML_UNMATCHED_ESTIMATE ? "estimate" : "exclude");
  e = top->mAddElement("other");
  e->mSetAttribute("export_annotations", xs_yes_no(o.annotations));
  e->mSetAttribute("export_analysis", xs_yes_no(o.analysisSets));
  e->mSetAttribute("export_excisions", xs_yes_no(o.excisions));
  e = top->mAddElement("image");
  // Derived from the two formats: JPEG off and TIFF on gives "yes". Loading ignores it and uses
  // the separate switches, so it cannot contradict them.
  e->mSetAttribute("exportImages", xs_yes_no(o.jpeg || o.tiff));
  e->mSetAttribute("image_jpeg", xs_yes_no(o.jpeg));
  e->mSetAttribute("jpeg_quality", int(o.jpegQuality));
  e->mSetAttribute("image_tiff", xs_yes_no(o.tiff));
  e->mSetAttribute("tiff_depth", int(o.tiffDepth));
  e->mSetAttribute("tiff_dpi", int(o.tiffDpi));
  XMLDocNode* d = top->mAddElement("destination");
  d->mSetAttribute("export_to", xs_destination_text(s.exportTo));
  d->mAddTextElement("file_path", s.filePath);
  e = d->mAddElement("ftp");
  e->mSetAttribute("host", s.host);
  e->mSetAttribute("port", int(s.port));
  e->mSetAttribute("folder", s.folder);
  e->mSetAttribute("user", s.user);
  d->mAddTextElement("app_path", s.appPath);
  return document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
}

// The keeper is updated before the path is looked at, so a password is stored or forgotten even if
// the file then cannot be written. The return value speaks for the file alone.
bool xml_export_save_settings(const std::string& path, const ExperimentXmlSettings& settings) {
  if (!settings.host.empty()) {
    XmlExportPasswordKeeper& keeper = xml_export_password_keeper();
    // An empty password means that none is to be kept, so the entry for this host and user is
    // removed rather than left to return at the next load.
    if (settings.passwd.empty())
      keeper.mForget(settings.host, settings.user);
    else
      keeper.mStore(settings.host, settings.user, settings.passwd);
  }
  if (path.empty()) return false;
  const std::string text = xml_export_settings_text(settings);
  file_replace_state state;
  FILE* out = file_replace_open(&state, path.c_str());
  if (!out) return false;
  // A short write, as on a full disk, must end in the abort: committing would replace a good file
  // with a truncated one.
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    file_replace_abort(&state);
    return false;
  }
  // The old file is replaced only here, and 0 means success. Buffered data may reach the disk this
  // late, so this result counts as much as that of the write.
  return file_replace_commit(&state) == 0;
}
