// Data items: data that lives in records inside another document's file
// (the calibration-strip data of a scan, the overlays of an image). They
// have no file of their own, hang below the document that stores them and
// are read and written through that document's open stable file.
#pragma once
#include <cstdint>

#include "workset/items/wsitem.h"

struct Dictionary;

class WsDataItem : public Wsitem {
 public:
  WsDataItem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags);
  WsDataItem(const Wsitem* model, int version, uint32_t create_flags);

  void mImageIdChanged(uint64_t, uint64_t) override {}
  void mNoteText(const char*) override {}
  bool mMayOverwrite(const char*) override { return true; }
  void mClearData() override = 0;
  Wsitem* mClone(int mode, int version) override = 0;
  void mMarkChanged(bool pass_up) override = 0;
  void mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) override = 0;
  void mSetDirectoryTree(const std::string&) override {}
  uint32_t mStorageKind() const override { return 0; }
  bool mIsModifiable() const override;
  bool mIsDatabaseItem() const override;
  bool mIsReadOnly(bool check_rights) const override;
  void mAfterSave() override;

  virtual void mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) = 0;
  virtual void mFinishCopy() {}
  // The host's file holding what mWriteData wrote is committed: what the
  // write settles may be marked as saved now.
  virtual void mAfterHostSaved() {}

  // The nearest ancestor that is a document.
  Wsitem* mOwnerDocument() const;
};

// One calibration segment (record type 1010 "Calseg").
struct CdaSegment {
  int32_t seg_num;
  int32_t flag;
  float xl, yb, xr, yt;
  int32_t avg_den;  // not stored
  float known_qty;
};
static_assert(sizeof(CdaSegment) == 32);

constexpr int kCdaSegments = 24;
constexpr int kCdaTextChars = 17;

// The calibration-strip data of a scan (record type 1000 "CDA").
struct CalstripData {
  int32_t spare;
  int16_t calfmt;
  int16_t dettyp;
  int16_t isotop;
  int16_t units;
  char units_text[kCdaTextChars];
  char calrec_name[kCdaTextChars];
  int32_t calcnt_num;
  float avg_slope;
  int32_t count_date;
  float xpo_len;
  float decay_fact;
  int32_t bkg_den;
  int32_t sat_den;
  float sat_quan;
  int16_t num_segs;
  CdaSegment cda_seg[kCdaSegments];
  int16_t index[kCdaSegments];
  float den_to_quan;
  int32_t scanner_maxpix;
  // In memory only: set while the record differs from the file.
  uint16_t modified;
  uint8_t spare_tail[22];
};
static_assert(sizeof(CalstripData) == 932);

// The schema "CDA Description" (number 200).
enum : uint16_t { CDA_DICTIONARY = 200, CDA_REC_CDA = 1000, CDA_REC_CALSEG = 1010 };
Dictionary* cda_dictionary();

class WsCdaDataItem : public WsDataItem {
 public:
  // A titled sub-file item with the parent's name and numbers, appended to
  // the parent, with a new zero-filled record.
  explicit WsCdaDataItem(Wsitem* parent);
  ~WsCdaDataItem() override;

  CalstripData* mGetCalstripData() const override { return m_record; }
  void mSetCalstripData(CalstripData* record) override;
  void mResetStatistics() override;
  void mImageChanged() override;
  void mClearData() override;
  Wsitem* mClone(int mode, int version) override;
  bool mHasChanges(uint32_t mask) const override;
  void mMarkChanged(bool pass_up) override;
  void mWriteData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;
  void mReadData(SFB_Handle* file, int32_t record_a, int32_t record_b) override;

 private:
  WsCdaDataItem(const WsCdaDataItem* other, int version);
  CalstripData* m_record = nullptr;
};

// The create and load functions of the scan's sub-document entry.
void cda_create_item(WsFileItem* parent, int16_t subtype);
void cda_load_item(WsFileItem* parent, int16_t subtype, SFB_Handle* file, int32_t record_a,
                   int32_t record_b);
