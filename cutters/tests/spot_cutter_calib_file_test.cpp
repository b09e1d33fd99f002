// The calibration file: a calibration comes back with every stored field
// (in both formats, into a new model folder), a write that fails midway
// keeps the previous file, and damaged files fail with the stable file's
// code, leaving the cutter uncalibrated.
#include "cutters/spot_cutter_calib_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "testing/calibration_fixture.h"
#include "cutters/tests/test_cutter.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_errors.h"
#include "foundation/stable_file_io.h"
#include "foundation/stable_file_journal.h"
#include "testing/file_text.h"
#include "testing/stable_graph.h"
#include "testing/test_output.h"
#include "window/commands/app_flags.h"

namespace {

using cutter_test::fill_calibration;

// Compared without a tolerance: the file stores the floats themselves, so any difference is an
// error.
void expect_same_point(const CRealPoint& a, const CRealPoint& b) {
  EXPECT_EQ(a.m_x, b.m_x);
  EXPECT_EQ(a.m_y, b.m_y);
}

// Covers the fields the file holds; others, such as found or expected_columns, are left out
// because they don't come back. The list sizes are asserted before the loops index both lists. A
// failed assertion leaves only this helper, and the calling test goes on. A newly stored field has
// to be added here, or its loss goes unnoticed.
void expect_same_stored(const SpotCutterCalibrationRecord& a, const SpotCutterCalibrationRecord& b) {
  EXPECT_EQ(a.m_savedModel, b.m_savedModel);
  EXPECT_EQ(a.m_origin_xi, b.m_origin_xi);
  EXPECT_EQ(a.m_origin_yi, b.m_origin_yi);
  expect_same_point(a.m_modelOrigin, b.m_modelOrigin);
  EXPECT_EQ(a.m_reliable_center_xi, b.m_reliable_center_xi);
  EXPECT_EQ(a.m_reliable_center_yi, b.m_reliable_center_yi);
  EXPECT_EQ(a.m_flatFieldRows, b.m_flatFieldRows);
  EXPECT_EQ(a.m_flatFieldCols, b.m_flatFieldCols);
  EXPECT_EQ(a.m_flatFieldTarget, b.m_flatFieldTarget);
  ASSERT_EQ(a.m_flatFieldCells.size(), b.m_flatFieldCells.size());
  for (std::size_t i = 0; i < a.m_flatFieldCells.size(); ++i) {
    EXPECT_EQ(a.m_flatFieldCells[i].pt, b.m_flatFieldCells[i].pt);
    EXPECT_EQ(a.m_flatFieldCells[i].avgval, b.m_flatFieldCells[i].avgval);
  }
  EXPECT_EQ(a.m_lensGridRows, b.m_lensGridRows);
  EXPECT_EQ(a.m_lensGridCols, b.m_lensGridCols);
  ASSERT_EQ(a.m_lensGrid.size(), b.m_lensGrid.size());
  for (std::size_t i = 0; i < a.m_lensGrid.size(); ++i) {
    EXPECT_EQ(a.m_lensGrid[i].row, b.m_lensGrid[i].row);
    EXPECT_EQ(a.m_lensGrid[i].col, b.m_lensGrid[i].col);
    expect_same_point(a.m_lensGrid[i].cameraPt, b.m_lensGrid[i].cameraPt);
    expect_same_point(a.m_lensGrid[i].idealPt, b.m_lensGrid[i].idealPt);
  }
  EXPECT_EQ(a.m_MMperPix.m_x, b.m_MMperPix.m_x);
  EXPECT_EQ(a.m_MMperPix.m_y, b.m_MMperPix.m_y);
  EXPECT_EQ(a.m_calibGridRows, b.m_calibGridRows);
  EXPECT_EQ(a.m_calibGridCols, b.m_calibGridCols);
  ASSERT_EQ(a.m_calibGrid.size(), b.m_calibGrid.size());
  for (std::size_t i = 0; i < a.m_calibGrid.size(); ++i) {
    EXPECT_EQ(a.m_calibGrid[i].row, b.m_calibGrid[i].row);
    EXPECT_EQ(a.m_calibGrid[i].col, b.m_calibGrid[i].col);
    expect_same_point(a.m_calibGrid[i].robotPt, b.m_calibGrid[i].robotPt);
    expect_same_point(a.m_calibGrid[i].cameraPt, b.m_calibGrid[i].cameraPt);
    expect_same_point(a.m_calibGrid[i].cameraPtMM, b.m_calibGrid[i].cameraPtMM);
  }
  EXPECT_EQ(a.m_avgTransform.m_offset.m_x, b.m_avgTransform.m_offset.m_x);
  EXPECT_EQ(a.m_avgTransform.m_offset.m_y, b.m_avgTransform.m_offset.m_y);
  EXPECT_EQ(a.m_avgTransform.m_cosval, b.m_avgTransform.m_cosval);
  EXPECT_EQ(a.m_avgTransform.m_sinval, b.m_avgTransform.m_sinval);
  EXPECT_EQ(a.m_avgTransform.m_weight, b.m_avgTransform.m_weight);
  EXPECT_EQ(a.m_cameraGain, b.m_cameraGain);
  EXPECT_EQ(a.m_cameraExposure, b.m_cameraExposure);
  EXPECT_EQ(a.m_calibClock, b.m_calibClock);
}

// The stable file's code a read of the file fails with; 0 when it reads.
int read_failure(const std::string& path) {
  // The constructor that takes a cutter keeps a load failure in mLoadError() instead of throwing.
  // Reading through the settings object lets the exception out, so both routes can be tested.
  // Exceptions of other types pass through and fail the test.
  CSpotCutterCalibration calibration;
  try {
    CSpotCutterCalibSettings(calibration).mReadPath(path);
  } catch (const CTLSFileException& e) {
    return e.code;
  }
  return 0;
}

class CalibrationFile : public cutter_test::CutterFolderTest {
 protected:
  // The regulated flag and the injected failures outlive a single test. A failed assertion skips
  // the resets in the test body, so they are repeated here, before the base fixture cleans up.
  void TearDown() override {
    app_flags_clear(APP_CFR_MODE);
    sfb_inject_write_failures(0, 0);
    cutter_test::CutterFolderTest::TearDown();
  }
  std::unique_ptr<cutter_test::TestCutter> cutter(int model) {
    // Stage and cutting area are the same 300 x 200 mm, and both devices are simulated; these
    // tests use the cutter for its model and its calibration file.
    return std::make_unique<cutter_test::TestCutter>(model, true, true, CRealRect(200, 0, 300, 0),
                                                     CRealRect(200, 0, 300, 0), CRealSize(300, 200));
  }
};

// The round trip runs once per format: save, inspect the file, load into a new object, then save
// again without a date.
TEST_F(CalibrationFile, ACalibrationComesBackWithEveryStoredFieldInBothFormats) {
  for (bool regulated : {false, true}) {
    SCOPED_TRACE(regulated ? "regulated" : "plain");
    auto kv25 = cutter(CSpotCutterTypes::kModelKarvosta25);
    const std::string folder = sc_calibration_folder(CSpotCutterTypes::kModelKarvosta25);
    // Each round starts without the folder, so the save has to create it and the regulated file
    // isn't written over the plain one.
    std::filesystem::remove_all(folder);
    // The flag is set for the save only and cleared before anything is read. The file itself must
    // carry its format, since a reader can't rely on the flag matching.
    if (regulated) app_flags_set(APP_CFR_MODE);
    CSpotCutterCalibration written(kv25.get());
    fill_calibration(written.mRecord());
    written.mSave(true);
    // The first save of a model makes its folder.
    EXPECT_TRUE(file_is_directory(folder.c_str()));
    app_flags_clear(APP_CFR_MODE);
    {
      // The inner block closes this handle before the calibration opens the same file.
      SFB_HandlePtr handle = sfb_open(sc_calibration_path(CSpotCutterTypes::kModelKarvosta25).c_str(), false, false);
      EXPECT_EQ(handle->mIsCFR(), regulated);
      EXPECT_STREQ(handle->mMessage(), "Spot Cutter Calibration");
    }

    CSpotCutterCalibration read(kv25.get());
    EXPECT_EQ(read.mLoadError(), 0);
    expect_same_stored(written.mRecord(), read.mRecord());
    EXPECT_TRUE(read.mIsCalibrated());
    // The found mark isn't stored, so loaded lens points start without it.
    for (const GridPoint& g : read.mRecord().m_lensGrid) EXPECT_FALSE(g.found);
    // Fields the file does not hold keep the reader's values.
    CSpotCutterCalibration reader;
    // A value set before the read, so that a reader which resets the whole record would be caught.
    reader.mRecord().expected_columns = 17;
    CSpotCutterCalibSettings(reader).mRead(CSpotCutterTypes::kModelKarvosta25);
    EXPECT_EQ(reader.mRecord().expected_columns, 17);
    EXPECT_EQ(reader.mRecord().point_layout, kCalibLayoutInitial);

    // Written again over itself, in place, undated.
    read.mSave(false);
    // Saving with false stores a clock of 0, and a calibration without a date doesn't count as
    // calibrated, even though its 12 points are still there.
    CSpotCutterCalibration again(kv25.get());
    EXPECT_EQ(again.mRecord().m_calibClock, 0);
    EXPECT_FALSE(again.mIsCalibrated());
    EXPECT_EQ(again.mRecord().m_calibGrid.size(), 12u);
  }
  // A seed of the fuzz target's.
  std::filesystem::copy_file(sc_calibration_path(CSpotCutterTypes::kModelKarvosta25),
                             gvtest::testOutputPath("calibration_sample.cal"),
                             std::filesystem::copy_options::overwrite_existing);

  // Empty lists come back empty.
  auto kv30 = cutter(CSpotCutterTypes::kModelKarvostaPlus30);
  // Nothing has been filled in, so this saves lists of length zero. The loaded result has a date
  // but no points and is still uncalibrated: the date alone isn't enough.
  CSpotCutterCalibration(kv30.get()).mSave(true);
  CSpotCutterCalibration empty(kv30.get());
  EXPECT_EQ(empty.mLoadError(), 0);
  EXPECT_TRUE(empty.mRecord().m_lensGrid.empty());
  EXPECT_TRUE(empty.mRecord().m_calibGrid.empty());
  EXPECT_NE(empty.mRecord().m_calibClock, 0);
  EXPECT_FALSE(empty.mIsCalibrated());
}

// A write that fails at any step keeps the calibration the file held,
// whether the disk stays full from there on or one write fails; a new file
// that fails leaves none.
TEST_F(CalibrationFile, AFailedWriteKeepsThePreviousCalibration) {
  // The old calibration has 2 x 2 = 4 points and the replacement 5 x 6 = 30, so the number of
  // points tells which one a load has found.
  auto strenix = cutter(CSpotCutterTypes::kModelStrenixGelHead);
  const std::string path = sc_calibration_path(CSpotCutterTypes::kModelStrenixGelHead);
  // Ends the loop if the save never succeeds; the check of succeeded after the loop then reports
  // it.
  constexpr int kMostSteps = 300;
  // With -1 each write after the skipped ones fails, and with 1 just a single one does, so that
  // later writes, including any cleanup, work again.
  for (int failing : {-1, 1}) {
    SCOPED_TRACE(failing < 0 ? "disk full" : "one write failing");
    {
      CSpotCutterCalibration old(strenix.get());
      fill_calibration(old.mRecord(), 2, 2);
      old.mSave(true);
    }
    const std::vector<uint8_t> old_bytes = read_file_bytes(path);
    CSpotCutterCalibration replacement(strenix.get());
    fill_calibration(replacement.mRecord(), 5, 6);
    int failures = 0;
    bool succeeded = false;
    // Each turn lets one more write through before the failure. Once skip passes the last write of
    // a save, nothing fails any more and the loop ends, so each step has been hit without the test
    // knowing their number. The same replacement is saved each time, so a failed save must leave
    // the object fit for another try.
    for (int skip = 0; skip < kMostSteps && !succeeded; ++skip) {
      SCOPED_TRACE("failing from step " + std::to_string(skip));
      sfb_inject_write_failures(skip, failing);
      try {
        replacement.mSave(true);
        succeeded = true;
      } catch (const CTLSFileException&) {
        ++failures;
      }
      // Cleared before the file is opened again, because giving back the old contents needs
      // working writes.
      sfb_inject_write_failures(0, 0);
      if (succeeded) break;
      // Opening the file is what triggers the recovery, so this load has to come before the bytes
      // are compared.
      CSpotCutterCalibration kept(strenix.get());
      ASSERT_EQ(kept.mLoadError(), 0);
      EXPECT_EQ(kept.mRecord().m_calibGrid.size(), 4u);
      // Once opened again, the journal has given the old file back whole.
      ASSERT_EQ(read_file_bytes(path), old_bytes);
    }
    EXPECT_TRUE(succeeded);
    // Guards against an injection that hardly takes effect: if the first save simply succeeded,
    // the loop would have proved nothing.
    EXPECT_GT(failures, 3);
    EXPECT_EQ(CSpotCutterCalibration(strenix.get()).mRecord().m_calibGrid.size(), 30u);
    // The next way of failing starts without a file, and so does the check of a new file after the
    // loop.
    std::filesystem::remove(path);
  }
  // Two writes succeed and the rest fail, so the save breaks off after it has begun, with no
  // earlier file to return to.
  sfb_inject_write_failures(2, -1);
  EXPECT_THROW(CSpotCutterCalibration(strenix.get()).mSave(true), CTLSFileException);
  sfb_inject_write_failures(0, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each case changes four bytes of a good file, then reads it both ways: the direct read must throw
// the format code, and the loading constructor must keep that code and hold an empty record, with
// nothing half loaded.
TEST_F(CalibrationFile, DamagedFilesFailWithTheirCodeAndLeaveTheCutterUncalibrated) {
  auto strenix = cutter(CSpotCutterTypes::kModelStrenixMembraneHead);
  const std::string path = sc_calibration_path(CSpotCutterTypes::kModelStrenixMembraneHead);
  {
    CSpotCutterCalibration good(strenix.get());
    fill_calibration(good.mRecord());
    good.mSave(true);
  }
  // Shows that the undamaged file reads, so the failures below come from the damage.
  ASSERT_EQ(read_failure(path), 0);
  const std::vector<uint8_t> good = read_file_bytes(path);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Damage {
    const char* what;
    uint16_t type;
    uint32_t offset;  // in the set, file layout
    uint32_t bits;
  };
  // Gives the bits of a float, so that one integer field in the table can hold floats and integers
  // alike. Negative integers are cast and keep their two's complement pattern.
  auto f = [](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  };
  // Offsets count from the start of the first set of the given type. Grid points take 24 bytes
  // each, so 24 + 12 lands in the second point and 4 * 24 + 16 in the fifth, which opens the
  // second row when a row holds four. A change to the stored layout means working these offsets
  // out again.
  const Damage cases[] = {
      {"lens rows beyond its points", CAL_REC_ROOT, 192, 4},
      {"negative flat-field columns", CAL_REC_ROOT, 180, uint32_t(-3)},
      {"calibration columns beyond its points", CAL_REC_ROOT, 228, 5},
      {"a pixel size of zero", CAL_REC_ROOT, 208, f(0)},
      {"a pixel size not a number", CAL_REC_ROOT, 212, f(nan)},
      {"a lens camera point not a number", CAL_REC_GRID_POINT, 4, f(nan)},
      {"a lens point beyond its grid", CAL_REC_GRID_POINT, 0, 7},
      {"lens ideal points not ascending along a row", CAL_REC_GRID_POINT, 24 + 12, f(0)},
      {"lens ideal points not ascending down a column", CAL_REC_GRID_POINT, 4 * 24 + 16, f(0)},
      {"a camera point outside the image", CAL_REC_CALIB_POINT, 12, f(1e6f)},
      {"a stage point out of reach", CAL_REC_CALIB_POINT, 4, f(-5000)},
      {"a flat-field cell outside the image", CAL_REC_FLAT_CELL, 0, uint32_t(-40)},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    // Back to the good bytes each time, so that damages don't add up and each case tests one rule.
    ASSERT_TRUE(write_file_bytes(path, good));
    bool patched = false;
    patch_graph(path, kStableDataBlock, [&](uint16_t type, uint8_t* bytes, uint32_t length) {
      // Only the first set of the wanted type is changed, and only if the four bytes fit inside
      // it; a short set is passed over instead of being written past its end.
      if (type != d.type || patched || d.offset + 4 > length) return;
      std::memcpy(bytes + d.offset, &d.bits, sizeof d.bits);
      patched = true;
    });
    // Separates a patch that found no place, as after a layout change, from a reader that accepts
    // bad values.
    ASSERT_TRUE(patched);
    EXPECT_EQ(read_failure(path), SFB_ERR_BAD_FILE_FORMAT);
    CSpotCutterCalibration loaded(strenix.get());
    EXPECT_EQ(loaded.mLoadError(), SFB_ERR_BAD_FILE_FORMAT);
    EXPECT_FALSE(loaded.mIsCalibrated());
    EXPECT_TRUE(loaded.mRecord().m_calibGrid.empty());
    // The record goes back to its unsaved state, so no model number from the damaged file remains.
    EXPECT_EQ(loaded.mRecord().m_savedModel, kCalibUnsavedModel);
  }
  // A file cut short, and one that is not a stable file.
  ASSERT_TRUE(write_file_bytes(path, std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))));
  // Only a failure is asked for and not a particular code, since that depends on what the cut
  // happens to remove.
  EXPECT_NE(read_failure(path), 0);
  EXPECT_FALSE(CSpotCutterCalibration(strenix.get()).mIsCalibrated());
  ASSERT_TRUE(write_file_text(path, "not a calibration"));
  EXPECT_NE(read_failure(path), 0);
  EXPECT_NE(CSpotCutterCalibration(strenix.get()).mLoadError(), 0);
}

}  // namespace
