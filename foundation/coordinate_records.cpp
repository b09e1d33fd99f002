/*
 * Builds the record descriptions through which stable-file code can locate the members of the
 * coordinate structs and of the two text structs. Each accessor keeps a static array of fields,
 * giving a number, a kind, a byte offset and a name, and passes it to describe, which fills one
 * static Record per C++ type on the first call and returns the same pointer afterwards. Structs
 * made of other described structs refer to them by type number, so the numbers tie the accessors
 * together and have to be changed together.
 */
#include "foundation/coordinate_records.h"

#include <cstddef>

#include "foundation/coordinates.h"
#include "foundation/named_heap.h"
#include "foundation/small_memory.h"

namespace {

// The geometry types are made by their constructors when read.
constexpr uint16_t kFlags = SF_REC_CONSTRUCTED;

// Each T gets its own instance of this function and so its own static record. Two accessors
// calling it with the same T would share that record, and the arguments of the one that ran second
// would be ignored. The size comes from sizeof(T), so it follows the struct when members are
// added.
template <typename T>
Record* describe(uint16_t type, const char* name, Field* fields, uint16_t count) {
  static Record r;
  // Static storage starts zeroed, so name is null until the first call has filled the record. The
  // name passed in must not be null, or the record would be filled again on later calls.
  if (!r.name) r = sf_record(type, name, sizeof(T), fields, count, 1000, kFlags);
  return &r;
}

}  // namespace

template <>
Record* sf_record_type<Imgloc>() {
  // The array is static because its address goes into the building of a record that outlives this
  // call; a kept pointer to a local array would dangle. The same holds for the arrays in the other
  // accessors.
  static Field fields[] = {
      sf_field(1, SF_slong, offsetof(Imgloc, x), "x"),
      sf_field(2, SF_slong, offsetof(Imgloc, y), "y"),
  };
  // The last argument must equal the number of rows above, because the array reaches describe as a
  // bare pointer without its length.
  return describe<Imgloc>(100, "Imgloc", fields, 2);
}

template <>
Record* sf_record_type<Imgres>() {
  static Field fields[] = {
      sf_field(1, SF_slong, offsetof(Imgres, x), "x"),
      sf_field(2, SF_slong, offsetof(Imgres, y), "y"),
  };
  return describe<Imgres>(101, "Imgres", fields, 2);
}

template <>
Record* sf_record_type<Imgbox>() {
  // Both corners have kind 100, the type number that the Imgloc accessor uses. Renumbering Imgloc
  // means changing these rows as well.
  static Field fields[] = {
      sf_field(1, 100, offsetof(Imgbox, first), "first"),
      sf_field(2, 100, offsetof(Imgbox, last), "last"),
  };
  return describe<Imgbox>(102, "Imgbox", fields, 2);
}

template <>
Record* sf_record_type<Crdloc>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(Crdloc, x), "x"),
      sf_field(2, SF_float, offsetof(Crdloc, y), "y"),
  };
  return describe<Crdloc>(103, "Crdloc", fields, 2);
}

template <>
Record* sf_record_type<Crdres>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(Crdres, x), "x"),
      sf_field(2, SF_float, offsetof(Crdres, y), "y"),
  };
  return describe<Crdres>(104, "Crdres", fields, 2);
}

template <>
Record* sf_record_type<Crdbox>() {
  // Kind 103 is the number of Crdloc, so each corner is a nested pair of floats.
  static Field fields[] = {
      sf_field(1, 103, offsetof(Crdbox, first), "first"),
      sf_field(2, 103, offsetof(Crdbox, last), "last"),
  };
  return describe<Crdbox>(105, "Crdbox", fields, 2);
}

template <>
Record* sf_record_type<Crdscale>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(Crdscale, x), "x"),
      sf_field(2, SF_float, offsetof(Crdscale, y), "y"),
  };
  return describe<Crdscale>(107, "Crdscale", fields, 2);
}

template <>
Record* sf_record_type<Savemap>() {
  // Two different nested kinds: 103 is Crdloc for the centre and 107 is Crdscale for the scale.
  static Field fields[] = {
      sf_field(1, 103, offsetof(Savemap, center), "center"),
      sf_field(2, 107, offsetof(Savemap, scale), "scale"),
  };
  return describe<Savemap>(108, "Savemap", fields, 2);
}

template <>
Record* sf_record_type<CRealPoint>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(CRealPoint, m_x), "m_x"),
      sf_field(2, SF_float, offsetof(CRealPoint, m_y), "m_y"),
  };
  return describe<CRealPoint>(110, "CRealPoint", fields, 2);
}

template <>
Record* sf_record_type<CRealSize>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(CRealSize, m_width), "m_width"),
      sf_field(2, SF_float, offsetof(CRealSize, m_height), "m_height"),
  };
  return describe<CRealSize>(111, "CRealSize", fields, 2);
}

template <>
Record* sf_record_type<CRealDistance>() {
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(CRealDistance, m_x), "m_x"),
      sf_field(2, SF_float, offsetof(CRealDistance, m_y), "m_y"),
  };
  return describe<CRealDistance>(112, "CRealDistance", fields, 2);
}

template <>
Record* sf_record_type<CRealLine>() {
  // Kind 110 is the number of CRealPoint.
  static Field fields[] = {
      sf_field(1, 110, offsetof(CRealLine, m_start), "m_start"),
      sf_field(2, 110, offsetof(CRealLine, m_end), "m_end"),
  };
  return describe<CRealLine>(113, "CRealLine", fields, 2);
}

template <>
Record* sf_record_type<CRealRect>() {
  // Four plain floats rather than two nested points. The sides are numbered top, left, right,
  // bottom, the order in which the rectangle constructors take them too, and the count below is 4
  // to match.
  static Field fields[] = {
      sf_field(1, SF_float, offsetof(CRealRect, m_top), "m_top"),
      sf_field(2, SF_float, offsetof(CRealRect, m_left), "m_left"),
      sf_field(3, SF_float, offsetof(CRealRect, m_right), "m_right"),
      sf_field(4, SF_float, offsetof(CRealRect, m_bottom), "m_bottom"),
  };
  return describe<CRealRect>(114, "CRealRect", fields, 4);
}

template <>
Record* sf_record_type<CImagePoint>() {
  // Fields of the short kinds pass a final argument of 2; the long, float, string and nested
  // fields in this file leave it out.
  static Field fields[] = {
      sf_field(1, SF_sshort, offsetof(CImagePoint, m_x), "m_x", 2),
      sf_field(2, SF_sshort, offsetof(CImagePoint, m_y), "m_y", 2),
  };
  return describe<CImagePoint>(115, "CImagePoint", fields, 2);
}

template <>
Record* sf_record_type<CImageSize>() {
  static Field fields[] = {
      sf_field(1, SF_ushort, offsetof(CImageSize, m_width), "m_width", 2),
      sf_field(2, SF_ushort, offsetof(CImageSize, m_height), "m_height", 2),
  };
  return describe<CImageSize>(116, "CImageSize", fields, 2);
}

template <>
Record* sf_record_type<CImageDistance>() {
  static Field fields[] = {
      sf_field(1, SF_sshort, offsetof(CImageDistance, m_x), "m_x", 2),
      sf_field(2, SF_sshort, offsetof(CImageDistance, m_y), "m_y", 2),
  };
  return describe<CImageDistance>(117, "CImageDistance", fields, 2);
}

template <>
Record* sf_record_type<CImageLine>() {
  // Kind 115 is the number of CImagePoint, so the short kinds apply to the ends of the line
  // through that record.
  static Field fields[] = {
      sf_field(1, 115, offsetof(CImageLine, m_start), "m_start"),
      sf_field(2, 115, offsetof(CImageLine, m_end), "m_end"),
  };
  return describe<CImageLine>(118, "CImageLine", fields, 2);
}

template <>
Record* sf_record_type<CImageRect>() {
  static Field fields[] = {
      sf_field(1, SF_sshort, offsetof(CImageRect, m_top), "m_top", 2),
      sf_field(2, SF_sshort, offsetof(CImageRect, m_left), "m_left", 2),
      sf_field(3, SF_sshort, offsetof(CImageRect, m_right), "m_right", 2),
      sf_field(4, SF_sshort, offsetof(CImageRect, m_bottom), "m_bottom", 2),
  };
  return describe<CImageRect>(119, "CImageRect", fields, 4);
}

template <>
Record* sf_record_type<CWindowPoint>() {
  static Field fields[] = {
      sf_field(1, SF_slong, offsetof(CWindowPoint, m_x), "m_x"),
      sf_field(2, SF_slong, offsetof(CWindowPoint, m_y), "m_y"),
  };
  return describe<CWindowPoint>(120, "CWindowPoint", fields, 2);
}

template <>
Record* sf_record_type<CWindowSize>() {
  static Field fields[] = {
      sf_field(1, SF_ulong, offsetof(CWindowSize, m_width), "m_width"),
      sf_field(2, SF_ulong, offsetof(CWindowSize, m_height), "m_height"),
  };
  return describe<CWindowSize>(121, "CWindowSize", fields, 2);
}

template <>
Record* sf_record_type<CWindowDistance>() {
  static Field fields[] = {
      sf_field(1, SF_slong, offsetof(CWindowDistance, m_x), "m_x"),
      sf_field(2, SF_slong, offsetof(CWindowDistance, m_y), "m_y"),
  };
  return describe<CWindowDistance>(122, "CWindowDistance", fields, 2);
}

template <>
Record* sf_record_type<CWindowLine>() {
  // Kind 120 is the number of CWindowPoint.
  static Field fields[] = {
      sf_field(1, 120, offsetof(CWindowLine, m_start), "m_start"),
      sf_field(2, 120, offsetof(CWindowLine, m_end), "m_end"),
  };
  return describe<CWindowLine>(123, "CWindowLine", fields, 2);
}

template <>
Record* sf_record_type<CWindowRect>() {
  static Field fields[] = {
      sf_field(1, SF_slong, offsetof(CWindowRect, m_top), "m_top"),
      sf_field(2, SF_slong, offsetof(CWindowRect, m_left), "m_left"),
      sf_field(3, SF_slong, offsetof(CWindowRect, m_right), "m_right"),
      sf_field(4, SF_slong, offsetof(CWindowRect, m_bottom), "m_bottom"),
  };
  return describe<CWindowRect>(124, "CWindowRect", fields, 4);
}

// An ordinary function, not a specialisation of sf_record_type, yet it goes through describe in
// the same way and also returns one lasting record.
Record* sm_string_type() {
  static Field fields[] = {
      sf_field(1, SF_string, offsetof(sm_string, m_buffer), "m_buffer"),
      sf_field(2, SF_ulong, offsetof(sm_string, m_length), "m_length"),
  };
  return describe<sm_string>(130, "sm_string", fields, 2);
}

// Same two fields as sm_string, but the offsets are taken from mm_string itself, so the two
// layouts may differ.
Record* mm_string_type() {
  static Field fields[] = {
      sf_field(1, SF_string, offsetof(mm_string, m_buffer), "m_buffer"),
      sf_field(2, SF_ulong, offsetof(mm_string, m_length), "m_length"),
  };
  return describe<mm_string>(131, "mm_string", fields, 2);
}
