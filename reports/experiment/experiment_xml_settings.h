// The options of the experiment XML export as the user last chose them,
// kept in "CExportXMLMatchSet_Settings.xml" in the user's parameter
// directory: which spots, the image kinds and formats, the quantity
// methods of groups and classes, the sections and the destination.
//
// The FTP password never enters the file. It is kept in the desktop's
// Secret Service when one answers, else not at all; a password that an
// older file holds in the clear is read once and left out when the file is
// next written.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "reports/experiment/experiment_xml_document.h"

// The settings file's name.
constexpr const char* kXmlExportSettingsFile = "CExportXMLMatchSet_Settings.xml";

// Destinations (control idents of the dialog).
enum : int32_t {
  XML_TO_APPLICATION = 132,
  XML_TO_CLIPBOARD = 137,
  XML_TO_FOLDER = 140,
  XML_TO_FTP = 145,
};

constexpr uint16_t kXmlFtpPortDefault = 21;
// Longest folder and application path; longest FTP text.
constexpr std::size_t kXmlPathChars = 260;
constexpr std::size_t kXmlFtpTextChars = 127;

struct ExperimentXmlSettings {
  // What the document holds and how the images are written.
  ExperimentXmlOptions options;
  int32_t exportTo = XML_TO_FOLDER;
  std::string filePath;
  std::string host;
  uint16_t port = kXmlFtpPortDefault;
  std::string folder;
  std::string user;
  // Held while the program runs; never written to the file.
  std::string passwd;
  std::string appPath;
};

// Where the FTP password is kept between runs.
class XmlExportPasswordKeeper {
 public:
  virtual ~XmlExportPasswordKeeper() = default;
  // False when no keeper answered; the password is then not kept.
  virtual bool mStore(const std::string& host, const std::string& user, const std::string& password) = 0;
  // False when none is kept or no keeper answered.
  virtual bool mLookup(const std::string& host, const std::string& user, std::string* password) = 0;
  virtual void mForget(const std::string& host, const std::string& user) = 0;
};
// The Secret Service of the desktop session (libsecret); it answers only
// inside a session with a message bus.
std::unique_ptr<XmlExportPasswordKeeper> xml_export_secret_service_keeper();
// The keeper in use (the Secret Service until one is set). Null returns to
// the Secret Service; the caller keeps ownership of another.
XmlExportPasswordKeeper& xml_export_password_keeper();
void xml_export_set_password_keeper(XmlExportPasswordKeeper* keeper);

// The settings file's path; empty without a user parameter directory.
std::string xml_export_settings_path();

// The file's values over the settings; a missing or malformed file leaves
// them all unchanged. The password comes from the file when it holds one in
// the clear, else from the keeper.
void xml_export_load_settings(const std::string& path, ExperimentXmlSettings* settings);
// The document the settings are written as (without the password).
std::string xml_export_settings_text(const ExperimentXmlSettings& settings);
// Writes the file through a temporary that replaces it; false (the old file
// kept) when it cannot be written. The password goes to the keeper.
bool xml_export_save_settings(const std::string& path, const ExperimentXmlSettings& settings);
