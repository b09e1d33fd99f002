// A snapshot of one file item, taken before Save As, so that a save that
// fails or is cancelled puts the item back exactly as it was: identity,
// numbers, flags, paths, qualifier marks, database reference, audit trail
// and image id.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "workset/items/file_item.h"

class WsFileItemCheckpoint : public WsFileItem {
 public:
  WsFileItemCheckpoint() = default;
  ~WsFileItemCheckpoint() override;

  virtual void mTakeFrom(const WsFileItem* item);
  // Throws CTLException "HA" when the item is no file item.
  virtual void mTakeFromItem(const Wsitem* item);
  virtual void mRestoreInto(WsFileItem* item) const;
  virtual void mRestoreIntoItem(Wsitem* item) const;

 private:
  std::string m_savedDisplayName;
  uint32_t m_savedFlags = 0;
  uint32_t m_savedDbState = 0;
  uint32_t m_savedStorage = 0;
  bool m_savedUnsavedTrail = false;
  bool m_hasTrail = false;
  uint64_t m_savedImageId = 0;
};
