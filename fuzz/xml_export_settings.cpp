// The experiment XML export's settings ("CExportXMLMatchSet_Settings.xml"):
// whatever a file gives, the settings are written as a document that reads
// back as the same settings, and no password enters it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "reports/experiment/experiment_xml_settings.h"

namespace {

// No desktop keyring for the fuzzer: passwords are kept nowhere.
struct NoKeeper : XmlExportPasswordKeeper {
  bool mStore(const std::string&, const std::string&, const std::string&) override { return false; }
  bool mLookup(const std::string&, const std::string&, std::string*) override { return false; }
  void mForget(const std::string&, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static NoKeeper keeper;
  xml_export_set_password_keeper(&keeper);
  const std::string path = fuzz::writeInput("settings.xml", data, size);
  ExperimentXmlSettings read;
  xml_export_load_settings(path, &read);
  const std::string text = xml_export_settings_text(read);
  const std::string again = fuzz::writeInput("again.xml", reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ExperimentXmlSettings back;
  xml_export_load_settings(again, &back);
  // The keeper knows no password, so one read back came from the document.
  // (A host or folder may itself end in "passwd=": the text alone cannot tell.)
  if (!back.passwd.empty()) fuzz::fail("a password is written into the document");
  if (xml_export_settings_text(back) != text) fuzz::fail("settings read differ once written again");
  return 0;
}
