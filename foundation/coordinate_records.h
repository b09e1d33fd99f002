// Stable-file record descriptions of the coordinate types, the small-memory
// text and the named-heap text: one accessor per type, registered by every
// document's IO object.
#pragma once
#include "foundation/stable_records.h"

// The description of a type (type number, size, name, fields numbered from
// 1 in the order of the type's members). Specialised for the types below.
template <typename T>
Record* sf_record_type();

struct Imgloc;
struct Imgres;
struct Imgbox;
struct Crdloc;
struct Crdres;
struct Crdbox;
struct Crdscale;
struct Savemap;
struct CRealPoint;
struct CRealSize;
struct CRealDistance;
struct CRealLine;
struct CRealRect;
struct CImagePoint;
struct CImageSize;
struct CImageDistance;
struct CImageLine;
struct CImageRect;
struct CWindowPoint;
struct CWindowSize;
struct CWindowDistance;
struct CWindowLine;
struct CWindowRect;
struct sm_string;

#define GV_SF_RECORD_TYPE(T) \
  template <>                \
  Record* sf_record_type<T>();
GV_SF_RECORD_TYPE(Imgloc)
GV_SF_RECORD_TYPE(Imgres)
GV_SF_RECORD_TYPE(Imgbox)
GV_SF_RECORD_TYPE(Crdloc)
GV_SF_RECORD_TYPE(Crdres)
GV_SF_RECORD_TYPE(Crdbox)
GV_SF_RECORD_TYPE(Crdscale)
GV_SF_RECORD_TYPE(Savemap)
GV_SF_RECORD_TYPE(CRealPoint)
GV_SF_RECORD_TYPE(CRealSize)
GV_SF_RECORD_TYPE(CRealDistance)
GV_SF_RECORD_TYPE(CRealLine)
GV_SF_RECORD_TYPE(CRealRect)
GV_SF_RECORD_TYPE(CImagePoint)
GV_SF_RECORD_TYPE(CImageSize)
GV_SF_RECORD_TYPE(CImageDistance)
GV_SF_RECORD_TYPE(CImageLine)
GV_SF_RECORD_TYPE(CImageRect)
GV_SF_RECORD_TYPE(CWindowPoint)
GV_SF_RECORD_TYPE(CWindowSize)
GV_SF_RECORD_TYPE(CWindowDistance)
GV_SF_RECORD_TYPE(CWindowLine)
GV_SF_RECORD_TYPE(CWindowRect)
#undef GV_SF_RECORD_TYPE

// Type 130 "sm_string" and type 131 "mm_string".
Record* sm_string_type();
Record* mm_string_type();
