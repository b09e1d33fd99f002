// Settings of tools and devices, kept as named sections "[name]" of settings
// text files with lines "key = value". A section is loaded into memory,
// changed there and saved back without disturbing the rest of the file.
#pragma once
#include <cstdio>
#include <map>
#include <string>

class CSettingsSection;

// The base of every settings object. Load: build a section for the object's
// name and file, mLoad, and only when it was found, mRead. Save: build a
// section, mLoad (so keys the object does not know survive), mWrite, mSave.
class CSettings {
 public:
  virtual ~CSettings() = default;
  virtual void mRead(const CSettingsSection& section) = 0;
  virtual void mWrite(CSettingsSection& section) const = 0;
};

// The settings file, opened for reading and updating; a missing file is
// created empty.
class CSettingsFile {
 public:
  explicit CSettingsFile(const std::string& path);
  ~CSettingsFile();
  CSettingsFile(const CSettingsFile&) = delete;
  CSettingsFile& operator=(const CSettingsFile&) = delete;

  // Throws CTLException "Unable to open '<path>' for writing." when the file
  // can neither be opened for update nor created.
  void mOpen();
  void mClose();

  std::string path;
  FILE* file = nullptr;
  bool created = false;
};

class CSettingsSection {
 public:
  // Lines are read in pieces of this many characters at most.
  static constexpr int SECTION_LINE_MAX = 1023;

  CSettingsSection(const std::string& section, const std::string& path);

  bool mLoad();
  // The rest of the file is kept byte for byte; the new file replaces the old
  // one only once it is completely written. Throws CTLException when the file
  // cannot be opened or the new version cannot be written (the old one then
  // stays as it was).
  void mSave();

  void mGetString(const std::string& key, std::string& text) const;
  void mGetInt(const std::string& key, int& value, int fallback) const;
  int mGetInt(const std::string& key, int fallback) const;
  void mGetDouble(const std::string& key, double& value, double fallback) const;
  double mGetDouble(const std::string& key, double fallback) const;
  bool mGetBool(const std::string& key, bool fallback) const;
  // Any key and value but an empty key can be set and survive a save and a
  // load; keys with blanks and values with line breaks are written escaped.
  void mSetString(const std::string& key, const std::string& text);
  void mSetInt(const std::string& key, int value);
  void mSetDouble(const std::string& key, double value);
  void mSetBool(const std::string& key, bool value);

  // The same with a text key.
  void mGetString(const char* key, std::string& text) const { mGetString(std::string(key), text); }
  void mGetInt(const char* key, int& value, int fallback) const { mGetInt(std::string(key), value, fallback); }
  int mGetInt(const char* key, int fallback) const { return mGetInt(std::string(key), fallback); }
  void mGetDouble(const char* key, double& value, double fallback) const {
    mGetDouble(std::string(key), value, fallback);
  }
  double mGetDouble(const char* key, double fallback) const { return mGetDouble(std::string(key), fallback); }
  bool mGetBool(const char* key, bool fallback) const { return mGetBool(std::string(key), fallback); }
  void mSetString(const char* key, const std::string& text) { mSetString(std::string(key), text); }
  void mSetInt(const char* key, int value) { mSetInt(std::string(key), value); }
  void mSetDouble(const char* key, double value) { mSetDouble(std::string(key), value); }
  void mSetBool(const char* key, bool value) { mSetBool(std::string(key), value); }

  const std::string& mSectionName() const { return mSection; }
  bool mFound() const { return mIsFound; }
  const std::map<std::string, std::string>& mValues() const { return mMap; }

 private:
  // Throws CTLException for an empty key, which no line could hold.
  void mPut(const std::string& key, std::string text);

  std::string mPath;
  CSettingsFile mFile;
  std::string mSection;
  std::map<std::string, std::string> mMap;  // byte order of the keys
  bool mIsFound = false;
};
