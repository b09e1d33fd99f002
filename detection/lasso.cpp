#include "detection/lasso.h"

#include "detection/point_path.h"

uint32_t lasso_record_size(const GspLassoRecord* record) {
  return kGspLassoRecordBytes + (record ? 4u * uint32_t(record->swused) : 0u);
}

CLasso::CLasso() = default;
CLasso::CLasso(const PointPath&) {}
CLasso::CLasso(const CLasso&) {}
CLasso::CLasso(const GspLassoRecord&) {}
CLasso& CLasso::operator=(const CLasso&) { return *this; }
CLasso* CLasso::mClone() const { return nullptr; }
CLasso::~CLasso() = default;
void CLasso::mDrawAt(vgc*, const Imgloc*, int) const {}
void CLasso::mDrawFrom(vgc*, const Imgloc&) const {}
void CLasso::mDraw(vgc*) const {}
GspLassoRecord* CLasso::mToRecord() const { return nullptr; }
void CLasso::mFreeRecord(GspLassoRecord*) {}
void CLasso::mSetRect(const CImageRect&) {}
void CLasso::mMakeCircle(const CImagePoint&, uint16_t) {}
void CLasso::mTranslate(int32_t, int32_t) {}
int CLasso::mToPath(PointPath*) const { return 0; }
bool CLasso::operator==(const CLasso&) const { return false; }
uint32_t CLasso::mStorageSize() const { return kGspLassoRecordBytes; }
bool CLasso::mContainsPixel(int32_t, int32_t) const { return false; }
void CLasso::mSetCodes(const uint8_t*, int32_t) {}
void CLasso::mFreeSteps() {}
