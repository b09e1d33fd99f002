/*
 * Pins down the behaviour of CProfile, an array of doubles with its own first and last index, a
 * margin and a name. Valid calls are checked by value, and invalid ones through catch_error, which
 * turns the thrown CError into a return value so that code and text can be compared. The texts are
 * compared exactly, spelling included, so rewording a message in the class breaks these tests.
 */
#include "numerics/profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs f and returns a copy of the CError it throws. If f returns normally, the failure is
// recorded and a code of -1 comes back, so the caller's own comparisons fail too instead of
// crashing.
template <typename F>
CError catch_error(F&& f) {
  try {
    f();
  } catch (const CError& e) {
    return e;
  }
  ADD_FAILURE() << "no CError thrown";
  return CError(-1, "");
}

CProfile make(int first, std::initializer_list<double> values) {
  CProfile p(first, first + static_cast<int>(values.size()) - 1);
  int i = first;
  for (double v : values) p[i++] = v;
  return p;
}

TEST(CProfileTest, ConstructorFailuresCarryCodeAndText) {
  // The rows are an empty range, a negative margin, and a name one character over the limit of
  // 256.
  struct Row {
    int first, last, margin;
    std::size_t nameLength;
    int code;
    const char* text;
  } rows[] = {
      {5, 4, 0, 0, 2, "constructor of CProfile"},
      {0, 3, -1, 0, 2, "constructor of CProfile"},
      {0, 3, 0, 257, 3, "constructor of Cprofile"},
  };
  for (const Row& r : rows) {
    const std::string name(r.nameLength, 'n');
    CError e = catch_error([&] { CProfile p(r.first, r.last, name.c_str(), r.margin); });
    EXPECT_EQ(e.code, r.code) << r.first << ".." << r.last;
    EXPECT_STREQ(e.text, r.text);
  }
  const std::string longest(256, 'x');
  CProfile ok(0, 0, longest.c_str(), 3);
  EXPECT_EQ(ok.mName(), longest);
  EXPECT_EQ(ok.mMargin(), 3);
}

TEST(CProfileTest, NamesAndCopies) {
  // 65535 must arrive as 65535.0; read as a signed 16-bit value it would be -1.
  const uint16_t samples[] = {7, 65535, 0};
  CProfile p(-1, 1, samples, "density", 2);
  EXPECT_EQ(p[-1], 7.0);
  EXPECT_EQ(p[0], 65535.0);
  EXPECT_EQ(p.mCount(), 3);

  // A copy takes over range, margin and samples, but its name is empty.
  CProfile copy(p);
  EXPECT_STREQ(copy.mName(), "");
  EXPECT_EQ(copy.mFirst(), -1);
  EXPECT_EQ(copy.mMargin(), 2);
  EXPECT_EQ(copy[0], 65535.0);

  CProfile target(0, 9, "old");
  // Assignment replaces the range as well: 0..9 becomes -1..1, so the count drops from 10 to 3.
  target = p;
  EXPECT_STREQ(target.mName(), "");
  EXPECT_EQ(target.mCount(), 3);
  EXPECT_EQ(target[1], 0.0);

  CProfile& itself = target;
  CError self = catch_error([&] { target = itself; });
  EXPECT_EQ(self.code, 0);
  EXPECT_STREQ(self.text, "assignment of CProfile");

  const std::string tooLong(257, 'a');
  // The rejected name must leave the old one in place, as the last check shows.
  CError name = catch_error([&] { p.SetName(tooLong.c_str()); });
  EXPECT_EQ(name.code, 3);
  EXPECT_STREQ(name.text, "SetName() in CProfile");
  EXPECT_STREQ(p.mName(), "density");
}

TEST(CProfileTest, IndexingAndExtremes) {
  CProfile p = make(10, {3, -2, 8, -2, 8});
  // mMaximum returns a value, but mMinimum returns an index: the minimum -2 sits at 11 and 13.
  EXPECT_EQ(p.mMaximum(), 8.0);
  EXPECT_EQ(p.mMinimum(), 11);  // first of the tied minima, in the profile's own range
  // The range is 10..14, so 15 and 9 are the nearest indices outside it.
  CError e = catch_error([&] { p[15] = 1; });
  EXPECT_EQ(e.code, 2);
  EXPECT_STREQ(e.text, "[] operator in CProfile");
  EXPECT_EQ(catch_error([&] { (void)p[9]; }).code, 2);

  CProfile single = make(-4, {2.5});
  EXPECT_EQ(single.mMaximum(), 2.5);
  EXPECT_EQ(single.mMinimum(), -4);

  double out[5];
  p.mCopyTo(out);
  EXPECT_EQ(out[4], 8.0);
}

TEST(CProfileTest, ProductNeedsTheSameRange) {
  CProfile a = make(0, {1, 2, 3});
  CProfile b = make(0, {4, 5, 6});
  CProfile product = a * b;
  EXPECT_EQ(product[2], 18.0);
  EXPECT_EQ(product.mMargin(), 0);
  // It has three values like a, but at 1..3 instead of 0..2; equal length alone is not enough.
  CProfile shifted = make(1, {4, 5, 6});
  CError e = catch_error([&] { (void)(a * shifted); });
  EXPECT_EQ(e.code, 2);
  EXPECT_STREQ(e.text, "* operator in CProfile");
}

TEST(CProfileTest, Convolution) {
  CProfile p = make(3, {1, 2, 4, 8, 16});
  CProfile scaled = p.mConvolve(make(0, {0.5}));
  for (int i = 3; i <= 7; ++i) EXPECT_EQ(scaled[i], p[i] * 0.5);

  // Unreversed mask; edges repeat the nearest full sum.
  CProfile r = p.mConvolve(make(0, {1, 0, -1}));
  EXPECT_EQ(r[4], 1.0 - 4.0);
  EXPECT_EQ(r[6], 4.0 - 16.0);
  EXPECT_EQ(r[3], r[4]);
  EXPECT_EQ(r[7], r[6]);
  EXPECT_EQ(r.mFirst(), 3);

  CProfile three = make(0, {1, 2, 3});
  // The mask may be as long as the profile. Only index 1 has a full sum, 1 + 2 + 3 = 6, and both
  // ends repeat it.
  CProfile all = three.mConvolve(make(0, {1, 1, 1}));
  EXPECT_EQ(all[0], 6.0);
  EXPECT_EQ(all[1], 6.0);
  EXPECT_EQ(all[2], 6.0);

  // One mask has an even length, the other has 7 values against the profile's 5.
  for (const CProfile& mask : {make(0, {1, 1}), make(0, {1, 1, 1, 1, 1, 1, 1})}) {
    CError e = catch_error([&] { (void)p.mConvolve(mask); });
    EXPECT_EQ(e.code, 2);
    EXPECT_STREQ(e.text, "Convolve() in CProfile, mask size should odd & < profile sizxe");
  }
}

}  // namespace
