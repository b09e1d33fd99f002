// Display settings kept in memory, as the viewing tools would keep them:
// the symbol and text formats saved under their entries' names. Installed
// for the formats while it lives.
#pragma once
#include <map>
#include <string>

#include "detection/spot_formats.h"

struct MemoryDisplaySettings : GspDisplaySettings {
  std::map<std::string, CGspSymbolFormat> symbols;
  std::map<std::string, CGspTextFormat> texts;

  MemoryDisplaySettings() { gsp_set_display_settings(this); }
  ~MemoryDisplaySettings() override { gsp_set_display_settings(nullptr); }
  MemoryDisplaySettings(const MemoryDisplaySettings&) = delete;
  MemoryDisplaySettings& operator=(const MemoryDisplaySettings&) = delete;

  bool mLoadSymbolFormat(const char* entry, CGspSymbolFormat* format) override { return load(symbols, entry, format); }
  void mSaveSymbolFormat(const char* entry, const CGspSymbolFormat& format) override { symbols[entry] = format; }
  bool mLoadTextFormat(const char* entry, CGspTextFormat* format) override { return load(texts, entry, format); }
  void mSaveTextFormat(const char* entry, const CGspTextFormat& format) override { texts[entry] = format; }

 private:
  template <class Format>
  static bool load(const std::map<std::string, Format>& kept, const char* entry, Format* format) {
    auto it = kept.find(entry);
    if (it == kept.end()) return false;
    *format = it->second;
    return true;
  }
};
