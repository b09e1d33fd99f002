// Image display and export of image access objects and the export image
// source: the JPEG export as djpeg decodes it, the item-name rule, default
// names of new scans, new scan items with their acquisition record,
// duplicates, the TIFF export at a chosen resolution, the channel modes
// rendered into buffers, and the text clipboard object.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/text_utils.h"
#include "foundation/unit_kinds.h"
#include "platform/dialogs.h"
#include "platform/system.h"
#include "shell/install_paths.h"
#include "testing/child_process.h"
#include "testing/command_output.h"
#include "testing/scratch_mount.h"
#include "testing/window_fixture.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gfxwin.h"
#include "window/images/image_view.h"
#include "window/graphics/vgc.h"
#include "platform/headless.h"
#include "window/windows/window_types.h"
#include "workset/export/channel_image_source.h"
#include "workset/export/tiff_export.h"
#include "workset/items/clipboard.h"
#include "workset/scans/image_access.h"
#include "workset/items/item_names.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/scan_fixture.h"
#include "workset/tests/windowed_fixture.h"
#include "workset/tiff/tiff_reader.h"
#include "workset/workset_install.h"
#include "workset/items/workset_state.h"

using scantest::ScanTest;

namespace {

// Makes an image whose pixels come from value(column, row from the top). Rows are stored bottom
// first, so with ny = 4 the top row r = 0 goes to mRow(3). Values are cut to the pixel type: an
// 8-bit 300 would become 44. The size is given in centimetres: 4 pixels make 0.04, which the
// acquisition record below reports as 0.400000 mm.
template <class F>
std::unique_ptr<ImageAccess> ie_image(int nx, int ny, bool sixteen, F value) {
  auto a = std::make_unique<ImageAccess>(sixteen ? 1 : 0, UNIT_COUNTS, CImageSize(nx, ny),
                                         CRealSize(nx * 0.01f, ny * 0.01f));
  // Rows are reached only between the claim and the release. Releasing with true goes with a
  // write; the tests that only read release with false.
  a->mClaimBuffer(ACCESS_WRITE);
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      void* row = a->mRow(ny - 1 - r);  // r counts from the top
      if (sixteen)
        static_cast<uint16_t*>(row)[c] = uint16_t(value(c, r));
      else
        static_cast<uint8_t*>(row)[c] = uint8_t(value(c, r));
    }
  a->mReleaseBuffer(true);
  return a;
}

// A binary PGM's width, height and pixels.
bool read_pgm(const std::string& data, int* w, int* h, std::vector<int>* px) {
  // Header fields are read with >>, pixels with get(), because >> would skip pixel bytes that
  // happen to equal a space or a newline. Empty input, as from a djpeg that failed, has no magic
  // and gives false.
  std::istringstream in(data);
  std::string magic;
  int max = 0;
  in >> magic >> *w >> *h >> max;
  if (magic != "P5" || max != 255) return false;
  // Exactly one whitespace byte separates the maximum from the pixels; taking more or fewer would
  // shift the whole picture.
  in.get();
  px->clear();
  for (int i = 0; i < *w * *h; ++i) px->push_back(uint8_t(in.get()));
  // A read past the end sets the stream's fail state, so a picture with too few bytes is refused
  // although px was filled to full length.
  return bool(in);
}

// A local time on the full minute. Months count from 1: 2026, 1, 5 appears as 2026-01-05 in the
// names built from it.
tm_time ie_local(int y, int mo, int d, int h, int mi) {
  tm_fields f{y, mo, d, 0, h, mi, 0};
  return tm_make(&f, true);
}

// Fixture for tests that overwrite the process-wide user name, from which default scan names are
// built. It puts the name back after each test, so that their order does not matter.
class ImageExports : public ScanTest {
 protected:
  void TearDown() override {
    install_paths().user_name = saved_user_;
    // The items' scans go before their memory manager does.
    ws_reset_state();
    ScanTest::TearDown();
  }
  // Initialised when the fixture is constructed, hence before a test body can change the name.
  std::string saved_user_ = install_paths().user_name;
};

}  // namespace

// The values run from 20 at the top left to 2 x 47 + 3 x 31 + 20 = 207 at the bottom right, so
// nothing wraps in 8 bits. Top and bottom rows differ by 93, far beyond the tolerance. The 16-bit
// image holds the same greys times 257, which spreads 0..255 over 0..65535.
TEST_F(ImageExports, JpegExportDecodesTopRowFirstWithTheInvertedDisplay) {
  if (command_output("command -v djpeg").empty()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) missing";
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
    const int nx = 48, ny = 32;
    // Smooth, and different from top to bottom, so that a flipped image
    // fails.
    auto value = [&](int c, int r) { return (sixteen ? 257 : 1) * (2 * c + 3 * r + 20); };
    auto image = ie_image(nx, ny, sixteen, value);
    const std::string path = dir.path("gel.jpg");
    image->mSaveAsJpeg(path.c_str(), 95);
    int w = 0, h = 0;
    std::vector<int> px;
    // read_pgm accepts P5 only, so a JPEG written in colour, which djpeg would turn into a P6
    // file, fails here too.
    ASSERT_TRUE(read_pgm(command_output("djpeg -pnm '" + path + "'"), &w, &h, &px));
    ASSERT_EQ(w, nx);
    ASSERT_EQ(h, ny);
    int worst = 0;
    for (int r = 0; r < ny; ++r)
      for (int c = 0; c < nx; ++c) {
        // Dark and light are swapped by the display: the pixel of value 20 is expected as 235, the
        // one of 207 as 48.
        const int want = 255 - value(c, r) / (sixteen ? 257 : 1);
        worst = std::max(worst, std::abs(px[r * nx + c] - want));
      }
    // JPEG is lossy, so the worst pixel may be off by a few levels even at quality 95.
    EXPECT_LE(worst, 3);
  }
  // The folder does not exist, so the message must carry the path and the system's text for
  // ENOENT, each ended by a newline.
  auto image = ie_image(2, 2, false, [](int, int) { return 1; });
  try {
    image->mSaveAsJpeg("/nonexistent-folder/x.jpg", 50);
    ADD_FAILURE() << "no error";
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()),
              std::string("Unable to write JPEG file: /nonexistent-folder/x.jpg\n") + std::strerror(ENOENT) + "\n");
  }
}

// Blank, hidden and overlong names get a fixed reason; otherwise the reason lists the refused
// characters, each once and in order of first appearance, so "a:b:c*d" gives ":*". Sixty
// characters are the most allowed, and a byte above 127 is accepted.
TEST_F(ImageExports, ItemNamesFollowTheRule) {
  struct Case {
    std::string name;
    bool ok;
    const char* reason;
  } cases[] = {
      {" ", false, "(blank)"},
      {"", false, "(blank)"},
      {".hidden", false, "Leading ."},
      {std::string(61, 'a'), false, "(too long)"},
      {std::string(60, 'a'), true, ""},
      {"a:b:c*d", false, ":*"},
      {"gel (2)", false, "()"},
      {"x\ty", false, "\t"},
      {"caf\xe9 gel", true, ""},
      {"a\\b/c=d?e\"f'g<h>i|j", false, "\\/=?\"'<>|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that an accepted name is seen to empty the reason and not merely to
    // leave it alone.
    char reason[360] = "untouched";
    EXPECT_EQ(ws_validate_item_name(c.name.c_str(), reason, sizeof reason), c.ok);
    EXPECT_STREQ(reason, c.reason);
  }
  // Room for two characters and the terminator: of the three refused characters : * ? the last is
  // dropped, and the text still ends properly.
  char small[3];
  EXPECT_FALSE(ws_validate_item_name("a:b*c?", small, sizeof small));
  EXPECT_STREQ(small, ":*");
  // ws_check_item_name applies the same rule but tells the user. The alerts are cleared first so
  // that the counts hold: one after the refused name, still one after the accepted name.
  commands.alerts.clear();
  EXPECT_FALSE(ws_check_item_name("a:b", nullptr));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Sorry, the name 'a:b' may not be used.");
  EXPECT_EQ(commands.alerts[0].detail, "Remove the following characters: :");
  EXPECT_TRUE(ws_check_item_name("fine", nullptr));
  EXPECT_EQ(commands.alerts.size(), 1u);
}

// The name is the user and the minute, with the user left out for "USER" and "user". A taken name
// gets a number from 2 upwards: with the plain date and its -2 both present, the next is -3.
TEST_F(ImageExports, NewScansAreNamedAfterUserAndTimeWithoutClashes) {
  const tm_time when = ie_local(2026, 1, 5, 9, 7);
  struct Case {
    const char* user;
    std::vector<std::string> existing;
    std::string want;
  } cases[] = {
      {"lab1", {}, "lab1 2026-01-05 09hr 07min"},
      {"lab1", {"lab1 2026-01-05 09hr 07min"}, "lab1 2026-01-05 09hr 07min-2"},
      {"USER", {}, "2026-01-05 09hr 07min"},
      {"user", {"2026-01-05 09hr 07min", "2026-01-05 09hr 07min-2"}, "2026-01-05 09hr 07min-3"},
      // A user name the name rule refuses falls back to the date.
      {"a:b", {}, "2026-01-05 09hr 07min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    install_paths().user_name = c.user;
    std::vector<std::unique_ptr<Wsitem>> items;
    for (const std::string& n : c.existing) {
      auto* item = new WsScnFileItem(scn_new(2, 2, 1, 1.f, 1.f), SCN_SUB_SCAN, n, 1, 1, 1);
      // Only the names of items in the workset count as taken, so each existing name needs an item
      // attached to the root.
      item->mAttachToRoot(false);
    }
    auto image = ie_image(2, 2, false, [](int, int) { return 1; });
    image->mSetCreationDate(when);
    EXPECT_EQ(image->mDefaultScanName(), c.want);
    // Empties the workset between cases. Otherwise the last case would still meet the two dates of
    // the case before it and get a numbered name.
    ws_reset_state();
  }
}

// Follows a new scan from image to workset item to audit entry. mMakeItem names the item by the
// default name, places it and links image and item both ways, while the scan stays the same
// object.
TEST_F(ImageExports, ANewScanBecomesAnItemWithItsAcquisitionRecord) {
  install_paths().user_name = "lab1";
  auto image = ie_image(4, 3, true, [](int c, int r) { return 1000 + 10 * r + c; });
  image->mSetScannerName("Densitometer 7");
  image->mSetCreationDate(ie_local(2026, 1, 5, 9, 7));
  // Taken before the item exists, to show later that the item holds this very scan and no copy.
  ScanImage* scan = image->mScan();
  Wsitem* item = image->mMakeItem(nullptr, false);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->mName(), "lab1 2026-01-05 09hr 07min");
  EXPECT_EQ(item->mGetScanImage(), scan);
  EXPECT_EQ(image->mItem(), item);
  EXPECT_TRUE(item->mGetParent());  // placed in the workset
  auto* file_item = dynamic_cast<WsScnFileItem*>(item);
  ASSERT_TRUE(file_item);
  // The trail has to be on the item before mNewScanInfo runs, since the acquisition entry is
  // looked for there.
  file_item->mSetAuditTrail(audit.mNewTrail(file_item));
  image->mNewScanInfo();
  ASSERT_EQ(wstest::fake(file_item->mGetAuditTrail())->entries.size(), 1u);
  EXPECT_EQ(wstest::fake(file_item->mGetAuditTrail())->entries[0],
            "New Image Acquired [203] / Scanner Name: Densitometer 7 / Number Of Pixels: (4 x 3) / "
            "Image Area: (0.400000 mm x 0.300000 mm) / Scan Memory Size: " +
                std::string(fmt_byte_size(uint32_t(scn_memory_size(scan)))));
  // A second new scan at the same minute gets the next free name.
  auto second = ie_image(2, 2, false, [](int, int) { return 1; });
  second->mSetCreationDate(ie_local(2026, 1, 5, 9, 7));
  EXPECT_EQ(second->mDefaultScanName(), "lab1 2026-01-05 09hr 07min-2");
}

// A duplicate has its own scan but equal depth, size, pixels and display limits. The low limit is
// set to 0.25 first so that its copy can be told from a default.
TEST_F(ImageExports, DuplicatesCopyThePixelsIntoANewScan) {
  for (bool sixteen : {false, true}) {
    auto image = ie_image(5, 4, sixteen, [&](int c, int r) { return (sixteen ? 3000 : 30) + 7 * r + c; });
    image->mImgState()->mSetLowFrac(0.25);
    std::unique_ptr<ImageAccess> copy = image->mDuplicate();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->mScan(), image->mScan());
    EXPECT_EQ(copy->mIsSixteenBit(), sixteen);
    EXPECT_EQ(copy->mPixelCounts().m_width, 5u);
    EXPECT_FLOAT_EQ(copy->mImgState()->low_frac, 0.25f);
    // Both buffers stay claimed while the bytes are compared: 5 x 4 = 20 pixels, so 20 bytes or 40
    // for 16-bit data.
    copy->mClaimBuffer(ACCESS_READ);
    image->mClaimBuffer(ACCESS_READ);
    EXPECT_EQ(std::memcmp(copy->mPixels(), image->mPixels(), 20 * (sixteen ? 2 : 1)), 0);
    copy->mReleaseBuffer(false);
    image->mReleaseBuffer(false);
    // Holds only if mDuplicate gave back whatever claim it took on the source, as the test's own
    // claim has just been released.
    EXPECT_FALSE(image->mIsBufferClaimed());
  }
}

TEST_F(ImageExports, TiffExportAtAnyResolutionUsesTheSpecifiedChoice) {
  // 200 x 100 pixels over 20 x 10 mm (254 dpi); 96 dpi is not one of the
  // fixed choices, so it is specified: 0.7874 x 96 = 75.6 -> 76 pixels.
  auto image = ie_image(200, 100, false, [](int c, int r) { return (c + r) % 256; });
  // Given in millimetres, unlike the centimetres of the constructor. The height follows the same
  // sum as the width: 10 mm are 0.3937 inch, times 96 gives 37.8, so 38 rows.
  image->mSetImageSize(20, 10);
  const std::string path = dir.path("at96.tif");
  image->mSaveAsTiff(path.c_str(), 96, 8, false);
  std::unique_ptr<ScanImage> back(tiff_read_scan(dir.root().c_str(), "at96.tif"));
  EXPECT_EQ(back->h.nxpix, 76);
  EXPECT_EQ(back->h.nypix, 38);
  // 16 bits: the raw data at the scan's own size.
  auto deep = ie_image(30, 20, true, [](int c, int r) { return 1000 * r + c; });
  // The 300 dpi must have no effect at 16 bits. The image is 3 mm wide, so resampling to 300 dpi
  // would give about 35 pixels across where 30 are expected.
  deep->mSaveAsTiff(dir.path("deep.tif").c_str(), 300, 16, false);
  back.reset(tiff_read_scan(dir.root().c_str(), "deep.tif"));
  EXPECT_EQ(back->h.bytes_per_pix, 2);
  EXPECT_EQ(back->h.nxpix, 30);
  try {
    image->mSaveAsTiff("/nonexistent-folder/x.tif", 72, 8, false);
    ADD_FAILURE() << "no error";
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()),
              std::string("Unable to write TIFF file: /nonexistent-folder/x.tif\n") + std::strerror(ENOENT) + "\n");
  }
}

namespace {

// One way to export an image. The format is the word used in the error message, and its first
// letter also picks the file extension in the test of failed exports. The lambdas capture nothing,
// so they fit a plain function pointer.
struct ExportKind {
  const char* format;
  void (*write)(ImageAccess* image, const char* path);
};
// The routes differ in what they write: JPEG, TIFF with raw 16-bit data, TIFF reduced to 8 bits at
// 72 dpi, and the separate function tiff_save_image_as. Each failure test runs all of them, so a
// new route added here is covered at once.
const ExportKind kExportKinds[] = {
    {"JPEG", [](ImageAccess* a, const char* path) { a->mSaveAsJpeg(path, 90); }},
    {"TIFF", [](ImageAccess* a, const char* path) { a->mSaveAsTiff(path, 300, 16, false); }},
    {"TIFF", [](ImageAccess* a, const char* path) { a->mSaveAsTiff(path, 72, 8, false); }},
    {"TIFF", [](ImageAccess* a, const char* path) { tiff_save_image_as(a, path); }},
};

// The text of what the export threw; empty when it reported success.
std::string export_failure(const ExportKind& kind, ImageAccess* image, const std::string& path) {
  // Only CTLException is turned into text. Another exception type passes through and fails the
  // test, since exports are to report trouble in this one way.
  try {
    kind.write(image, path.c_str());
  } catch (const CTLException& e) {
    return e.text();
  }
  return "";
}

// For the JPEG route and a full disk this gives "Unable to write JPEG file: ", the path, a
// newline, the system's reason and a final newline. The whole text is compared, not a part of it.
std::string expected_failure(const ExportKind& kind, const std::string& path, const std::string& reason) {
  return std::string("Unable to write ") + kind.format + " file: " + path + "\n" + reason + "\n";
}

}  // namespace

// A failed export reports the file and the system's reason, and leaves what
// was at the path: the old file keeps its bytes, a device keeps its node,
// and only the temporary the export made goes.
TEST_F(ImageExports, FailedExportsNameTheFileAndTheReasonAndKeepWhatWasThere) {
  auto image = ie_image(100, 80, true, [](int c, int r) { return 40 * c + 7 * r; });
  const std::string old_bytes = "the user's older file";
  int kind_number = 0;
  for (const ExportKind& kind : kExportKinds) {
    SCOPED_TRACE(std::string(kind.format) + " export " + std::to_string(++kind_number));
    // A folder for each route, so that the listing below sees files of that route alone.
    const std::string folder = dir.mkdir("out" + std::to_string(kind_number));
    const std::string path = folder + "/gel." + (kind.format[0] == 'J' ? "jpg" : "tif");
    // Lists the whole folder, so a temporary left behind under any name makes the lists differ.
    auto only_the_target_left = [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(path).filename()});
    };

    // Writes refused past a size limit, as by a full disk: the 8-bit JPEG
    // and every TIFF are larger than 64 bytes, so even the last flush fails.
    wstest::write_file(path, old_bytes);
    // Run in a child process because the limit holds for the whole process, and a lowered hard
    // limit cannot be raised again without privilege; later tests could not write their files.
    const int status = exit_status_in_child([&] {
      // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
      // the write fail with EFBIG, the error expected in the message.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64, 64};
      // Status 4 means that the limit could not be set, so the export was not tried.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
      const std::string text = export_failure(kind, image.get(), path);
      if (text.empty()) return 2;
      return text == expected_failure(kind, path, std::strerror(EFBIG)) ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "2: reported success, 3: another text";
    // Checked in the parent, after the child has ended and all it wrote is on the file system.
    EXPECT_EQ(wstest::read_file(path), old_bytes);
    only_the_target_left();

    // A folder at the path.
    std::filesystem::remove(path);
    // The old file had to go first, as a directory cannot be created over it.
    std::filesystem::create_directory(path);
    EXPECT_EQ(export_failure(kind, image.get(), path), expected_failure(kind, path, std::strerror(EISDIR)));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Removing works only on an empty directory and throws otherwise, so it also shows that the
    // export put nothing inside.
    std::filesystem::remove(path);

    // Making a device node needs root. Other users go on to the next route, and the checks above
    // still count.
    if (::geteuid() != 0) continue;
    // A device node (here a private /dev/full) stays a device.
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    // The reason here is a fixed text and no system error: the path is refused for what it is,
    // before a device could be replaced by a file.
    EXPECT_EQ(export_failure(kind, image.get(), path), expected_failure(kind, path, "It is not a regular file."));
    EXPECT_TRUE(std::filesystem::is_character_file(path));
    only_the_target_left();
    std::filesystem::remove(path);
  }
}

// A file system with no room left: the real failure of a full disk.
TEST_F(ImageExports, AnExportOntoAFullFileSystemFailsAndKeepsTheOldFile) {
  const std::string folder = dir.mkdir("small");
  // The mount covers the folder with a small file system of its own, so filling it leaves the real
  // disk alone. Where mounting is not possible the test is skipped.
  ScratchMount mount(folder, 64);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  auto image = ie_image(100, 80, true, [](int c, int r) { return 40 * c + 7 * r; });
  const std::string old_bytes = "the user's older file";
  for (const ExportKind& kind : kExportKinds) {
    SCOPED_TRACE(kind.format);
    const std::string path = folder + "/gel.img";
    // Written before the filler, while there is still room for it.
    wstest::write_file(path, old_bytes);
    {
      // Everything else the file system has goes to a filler file.
      std::FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'f');
      // Each block is flushed at once, because stdio would otherwise hold it in its buffer and
      // report the lack of room late. The loop ends at the first block that does not fit.
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    }
    EXPECT_EQ(export_failure(kind, image.get(), path), expected_failure(kind, path, std::strerror(ENOSPC)));
    EXPECT_EQ(wstest::read_file(path), old_bytes);
    // Frees the room for the next route's old file. One entry must then remain, the target itself,
    // so the failed export's temporary is gone as well.
    std::filesystem::remove(folder + "/filler");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
  }
}

// Saving the item of a new scan: the user names the file, a cancel or a
// gives -1 quietly.
TEST_F(ImageExports, SavingTheItemOfANewScan) {
  auto image = ie_image(5, 4, true, [](int c, int r) { return 100 * r + c; });
  // Without an item there is nothing to save, and the answer is the same -1 as for a cancel.
  EXPECT_EQ(image->mSaveItem(nullptr, nullptr, false), -1);
  Wsitem* item = image->mMakeItem(nullptr, false);
  ASSERT_TRUE(item);
  auto* file_item = dynamic_cast<WsScnFileItem*>(item);
  ASSERT_TRUE(file_item);
  file_item->mSetDirectory(dir.root());
  plat::clearDialogScript();

  // Cancelled: nothing written, nothing shown; the backup stays asked for.
  plat::scriptDialogCancel();
  commands.alerts.clear();
  // The last argument asks for a backup. The request is kept as the item's WS_AUTO_BACKUP flag,
  // which outlives the cancelled save and is cleared by the one that succeeds below.
  EXPECT_EQ(image->mSaveItem(item, nullptr, true), -1);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_TRUE(item->mHasFlags(WS_AUTO_BACKUP, false));
  EXPECT_FALSE(item->mIsTitled());

  // Named: written where the user said; the first save takes its backup.
  image->mClaimBuffer(ACCESS_WRITE);
  image->mReleaseBuffer(true);
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = dir.root();
  answer.names = {"new gel.scn"};
  plat::scriptDialogAnswer(answer);
  EXPECT_EQ(image->mSaveItem(item, nullptr, true), 0);
  // No answer left over means that the scripted dialog was really asked.
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_FALSE(item->mHasFlags(WS_AUTO_BACKUP, false));
  EXPECT_FALSE(image->mWritten());
  EXPECT_FALSE(item->mIsUnsaved());
  EXPECT_TRUE(std::filesystem::exists(item->mGetFullPath())) << item->mGetFullPath();
}

TEST_F(ImageExports, SaveTiffAsWritesACopyOfTheScanItemThatReadsBack) {
  const int nx = 9, ny = 6;
  auto value = [](int c, int r) { return 1000 * r + 37 * c + 5; };
  auto image = ie_image(nx, ny, true, value);
  image->mSetScannerName("Scanner");
  auto* item = dynamic_cast<WsScnFileItem*>(image->mMakeItem(nullptr, false));
  ASSERT_TRUE(item);
  item->mSetDirectory(dir.root());
  std::filesystem::create_directories(dir.path("copies"));

  // Asked: the dialog names the file.
  plat::clearDialogScript();
  plat::clearDialogRecords();
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = dir.path("copies");
  answer.names = {"gel copy.tif"};
  plat::scriptDialogAnswer(answer);
  const std::string path = item->mSaveTiffCopy(true);
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  EXPECT_EQ(plat::dialogRecords()[0].save.title, "Save TIFF As");
  // The scan's version qualifies the chosen name, as in any Save As.
  ASSERT_EQ(path, dir.path("copies") + "/gel copy v1.tif");
  std::unique_ptr<ScanImage> back(tiff_read_scan(dir.path("copies").c_str(), "gel copy v1.tif"));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->h.nxpix, nx);
  ASSERT_EQ(back->h.nypix, ny);
  ASSERT_EQ(back->h.bytes_per_pix, 2);
  // Zero is success, and the pixels may be read only until the release. The top left value 5 is
  // expected at index (6 - 1 - 0) x 9 = 45, the start of the last stored row.
  ASSERT_EQ(back->mClaimPixels(false), 0);
  // Both keep their rows from the bottom.
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c)
      EXPECT_EQ(back->pix16[(ny - 1 - r) * nx + c], value(c, r)) << c << "," << r;
  back->mReleasePixels(false, false);
  // A second opinion from a separate tool, left out when it is not installed. Its error output is
  // merged in, as warnings go there, and "arning" matches either case of the first letter.
  if (!command_output("command -v tiffinfo").empty()) {
    const std::string info = command_output("tiffinfo '" + path + "' 2>&1");
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_NE(info.find("Image Width: 9 Image Length: 6"), std::string::npos) << info;
  }
  // The copy is no item of the workset, and the scan is left as it was.
  EXPECT_EQ(item->mChildCount(), 0);
  EXPECT_EQ(item->mGetFullPath().find(".tif"), std::string::npos);

  // Not asked: beside the scan under its own name.
  const std::string beside = item->mSaveTiffCopy(false);
  // rfind with position 0 can match only at the start, so 0 means that the path begins with the
  // scan's folder.
  EXPECT_EQ(beside.rfind(dir.root() + "/", 0), 0u) << beside;
  EXPECT_EQ(beside.substr(beside.size() - 4), ".tif");
  EXPECT_NE(tiff_identify(dir.root().c_str(), beside.substr(dir.root().size() + 1).c_str()), 0);

  // A cancelled dialog writes nothing; a folder that cannot take the file
  // says so and leaves the older copy whole.
  const std::string before = wstest::read_file(path);
  plat::scriptDialogCancel();
  // A cancel comes out as an exception of its own type here, while mSaveItem returns -1 for it.
  EXPECT_THROW(item->mSaveTiffCopy(true), CTLCanceledException);
  std::filesystem::permissions(dir.path("copies"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
  // Permission bits do not stop root, for whom the save would succeed. Asking access() whether the
  // folder is really closed decides if the check can run.
  if (::access(dir.path("copies").c_str(), W_OK) != 0) {
    // Answers are queued before the call, because the dialog and any message box run inside it.
    plat::headless::answerNextMessageBox(plat::answer::Yes);
    plat::scriptDialogAnswer(answer);
    EXPECT_THROW(item->mSaveTiffCopy(true), CTLException);
    EXPECT_EQ(wstest::read_file(path), before);
  }
  // Write permission comes back so that the folder's files can be deleted at clean-up. The two
  // calls after it drop unused answers that a later test would otherwise receive.
  std::filesystem::permissions(dir.path("copies"), std::filesystem::perms::owner_all);
  plat::clearDialogScript();
  plat::headless::clearMessageBoxes();
}

// Text is null until something is appended. The first 5 characters take a capacity of 6, with the
// terminator; the next 100 would need 106, but the buffer grows by 10000 to 10006, so many small
// appends seldom reallocate.
TEST(Clipboard, GrowsAsItsTextGrowsAndTravelsThroughTheDesktop) {
  CClipboard clip;
  EXPECT_EQ(clip.mText(), nullptr);
  clip.mAppend("abcde", 5);
  EXPECT_EQ(clip.mCapacity(), 6u);
  EXPECT_STREQ(clip.mText(), "abcde");
  const std::string more(100, 'x');
  clip.mAppend(more.data(), more.size());
  EXPECT_EQ(clip.mCapacity(), 10006u);
  EXPECT_EQ(clip.mLength(), 105u);
  EXPECT_TRUE(clip.mPut());
  EXPECT_EQ(plat::clipboardText(), "abcde" + more);
  clip.mClear();
  EXPECT_EQ(clip.mText(), nullptr);
  plat::setClipboardText("from the desktop");
  // mGet adds the desktop's text behind what is already held, hence the prefix survives. An empty
  // desktop clipboard gives false, and so does putting a clipboard that holds nothing.
  clip.mAppendText("> ");
  EXPECT_TRUE(clip.mGet());
  EXPECT_STREQ(clip.mText(), "> from the desktop");
  plat::setClipboardText("");
  EXPECT_FALSE(clip.mGet());
  CClipboard empty;
  EXPECT_FALSE(empty.mPut());
}

// ---------------------------------------------------------------------------

namespace {

// Fixture for windows whose slots hold images. The windows get plain pointers while the fixture
// owns the images, so these are freed only once the windows have closed.
class ChannelSources : public wstest::WindowedWorksetTest {
 protected:
  void afterWindowsClose() override { images_.clear(); }
  // A window whose slots show constant images (null: none).
  Gvrwin* channels(std::initializer_list<std::pair<int, int>> slot_values) {
    Gvrwin* w = window(100, 100, 199, 199, 0x1, WT_TILE);
    for (auto [slot, value] : slot_values) {
      // The value is captured by a copy of its own because a structured binding cannot be captured
      // directly before C++20. Growth of the vector moves the owners, not the images, so pointers
      // in the slots stay valid.
      images_.push_back(ie_image(6, 4, false, [v = value](int, int) { return v; }));
      w->mAssignImage(images_.back().get(), slot);
    }
    return w;
  }
  std::vector<std::unique_ptr<ImageAccess>> images_;
};

}  // namespace

// Modes 1 to 7 show single channels or plain combinations. Modes 8 to 10 fill one colour with the
// mean of the other two: blue (200 + 100) / 2 = 150, green (200 + 50) / 2 = 125, red (100 + 50) /
// 2 = 75.
TEST_F(ChannelSources, EveryChannelModeFillsItsColourChannels) {
  Gvrwin* w = channels({{SLOT_RED, 200}, {SLOT_GREEN, 100}, {SLOT_BLUE, 50}});
  struct Case {
    int mode;
    int r, g, b;
  } cases[] = {{1, 200, 0, 0},    {2, 0, 100, 0},     {3, 0, 0, 50},     {4, 200, 100, 0},
               {5, 200, 0, 50},   {6, 0, 100, 50},    {7, 200, 100, 50}, {8, 200, 100, 150},
               {9, 200, 125, 50}, {10, 75, 100, 50}};
  // Both corners belong to the box, so 0..5 by 0..3 is the whole 6 x 4 image.
  const Imgbox source{{0, 0}, {5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    w->current_slot = c.mode;
    // Two rows of three pixels with three bytes each. The 9 is no expected value, so a byte that
    // was not written shows.
    std::vector<uint8_t> buffer(3 * 3 * 2, 9);
    ChannelImageSource s(w, source, CIS_COLOUR24, CImageSize(3, 2), buffer.data(), false);
    s.mRenderAll();
    for (std::size_t i = 0; i < buffer.size(); i += 3) {
      EXPECT_EQ(buffer[i], c.r) << i;
      EXPECT_EQ(buffer[i + 1], c.g) << i;
      EXPECT_EQ(buffer[i + 2], c.b) << i;
    }
  }
  // An unknown mode is noticed when rendering, not when the source is made, so the constructor
  // stays outside the try.
  w->current_slot = 12;
  std::vector<uint8_t> buffer(3 * 3 * 2);
  ChannelImageSource s(w, source, CIS_COLOUR24, CImageSize(3, 2), buffer.data(), false);
  try {
    s.mRenderAll();
    ADD_FAILURE() << "no error";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "Unknown channel.");
  }
  // The output box spans columns 0..3, four pixels, but the buffer is three wide. The constructor
  // must refuse it, as rendering would write past the row; a null window is refused there as well.
  EXPECT_THROW(ChannelImageSource(w, Imgbox{{0, 0}, {3, 1}}, source, CIS_COLOUR24, buffer.data(),
                                  CImageSize(3, 2), false),
               CTLException);
  EXPECT_THROW(ChannelImageSource(nullptr, source, CIS_GRAY8, CImageSize(3, 2), buffer.data(), false),
               CTLException);
}

// Mode 1 wants the red image, but only green is assigned. The user gets an alert naming the
// channel, and mRenderAll returns without throwing.
TEST_F(ChannelSources, AMissingChannelImageIsNamedInAnAlert) {
  Gvrwin* w = channels({{SLOT_GREEN, 100}});
  w->current_slot = 1;
  std::vector<uint8_t> buffer(3 * 2, 7);
  ChannelImageSource s(w, Imgbox{{0, 0}, {5, 3}}, CIS_GRAY8, CImageSize(3, 2), buffer.data(), false);
  commands.alerts.clear();
  s.mRenderAll();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "No image assigned to this window.");
  EXPECT_EQ(commands.alerts[0].detail, "In the red channel.");
  // The first channel cleared the buffer before it found no image.
  EXPECT_EQ(buffer, std::vector<uint8_t>(6, 0));
}

// Halving the size averages blocks of 2 x 2 pixels. The first holds 0, 10, 1000 and 1010, mean
// 505; the one below it 2000, 2010, 3000 and 3010, mean 2505.
TEST_F(ChannelSources, GrayBuffersTakeReducedRowsTopFirstIntoTheirOutputBox) {
  Gvrwin* w = window(100, 100, 199, 199, 0x1, WT_TILE);
  // 6 x 4 16-bit pixels, value 1000 x row-from-top + 10 x column.
  auto image = ie_image(6, 4, true, [](int c, int r) { return 1000 * r + 10 * c; });
  w->mAssignImage(image.get(), SLOT_GREY);
  w->current_slot = 0;
  // Format 1 keeps the values: a 3 x 2 box at (1, 1) of a 5 x 4 buffer.
  std::vector<uint16_t> deep(5 * 4, 1);
  ChannelImageSource s16(w, Imgbox{{1, 1}, {3, 2}}, Imgbox{{0, 0}, {5, 3}}, CIS_GRAY16, deep.data(),
                         CImageSize(5, 4), false);
  s16.mRenderAll();
  // Outside the output box the buffer keeps what it held.
  const std::vector<uint16_t> want16 = {1, 1,    1,    1,    1,  //
                                        1, 505,  525,  545,  1,  //
                                        1, 2505, 2525, 2545, 1,  //
                                        1, 1,    1,    1,    1};
  EXPECT_EQ(deep, want16);
  // Format 0 without a transform keeps the high bytes; with the display
  // transform (limits 0..range top) the grey levels.
  std::vector<uint8_t> gray(3 * 2);
  ChannelImageSource s8(w, Imgbox{{0, 0}, {5, 3}}, CIS_GRAY8, CImageSize(3, 2), gray.data(), false);
  s8.mRenderAll();
  // High bytes of the same means: 505 / 256 gives 1, 525 and 545 give 2, and 2505 to 2545 give 9.
  EXPECT_EQ(gray, (std::vector<uint8_t>{1, 2, 2, 9, 9, 9}));
  ChannelImageSource st(w, Imgbox{{0, 0}, {5, 3}}, CIS_GRAY8, CImageSize(3, 2), gray.data(), true);
  st.mRenderAll();
  EXPECT_LT(gray[0], gray[3]);  // the top rows hold the smaller values
}

// Renders to real windows and reads the screen back. The flag 0x4000000 is set for the three
// windows that must compose colours; the window at the end lacks it. Mode 0 shows the grey slot
// alike in all three colours.
TEST_F(ChannelSources, WindowsShowOneChannelOrComposeColourChannels) {
  struct Case {
    uint32_t flags;
    int mode;
    int r, g, b;  // the window's pixel
  } cases[] = {{0x1 | 0x4000000, 7, 200, 100, 50},
               {0x1 | 0x4000000, 8, 200, 100, 150},
               {0x1 | 0x4000000, 0, 77, 77, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // 60 x 40 pixels, ten times the 6 x 4 scans in both directions, so the fitted image covers the
    // window's centre.
    Imgbox screen{{100, 100}, {159, 139}};
    auto* w = new Gvrwin("channels", &screen, c.flags, 0);
    owned_.push_back(w);
    settle();
    for (auto [slot, value] : {std::pair{SLOT_GREY, 77}, std::pair{SLOT_RED, 200},
                              std::pair{SLOT_GREEN, 100}, std::pair{SLOT_BLUE, 50}}) {
      std::unique_ptr<ScanImage> scan(scn_new(6, 4, 1, 0.6f, 0.4f));
      ASSERT_EQ(scan->mAllocPixels(), 0);
      std::memset(scan->pix8, value, 24);
      // Value 0 black, so that each channel shows its value as it is.
      scan->h.qinf.blackIsZero = 1;
      scan->mReleasePixels(true, true);
      // The item takes over the scan, hence the release() from the unique_ptr.
      auto* item = new WsScnFileItem(scan.release(), SCN_SUB_RAW_2D,
                                     "channel " + std::to_string(slot), 1, 1, 1);
      item->mAttachToRoot(false);
      w->mAssignItem(item, SLOT_CLAIM_HOLD, slot);
    }
    // The view is set up and fitted on the grey slot, which holds a single image; the mode to be
    // tested is chosen only afterwards.
    w->current_slot = SLOT_GREY;
    ASSERT_TRUE(panel_setup_image_view(w));
    ASSERT_EQ(vgi_fit_image(w->gc, 1, 1.0), 0);
    w->current_slot = c.mode;
    try {
      ChannelImageSource s(w, w->gc, w->gc->drawable_box, true);
      s.mRenderAll();
    } catch (const CTLException& e) {
      FAIL() << e.text();
    }
    const plat::Surface shown = plat::headless::windowPixels(w->win->handle);
    // Each image is constant, so one pixel in the middle stands for the whole picture.
    const plat::Rgb centre = shown.pixel(shown.width() / 2, shown.height() / 2, plat::Palette());
    EXPECT_EQ(int(centre.r), c.r);
    EXPECT_EQ(int(centre.g), c.g);
    EXPECT_EQ(int(centre.b), c.b);
  }
  // A palette window cannot compose colours.
  Gvrwin* w = channels({{SLOT_RED, 1}, {SLOT_GREEN, 2}});
  w->current_slot = SLOT_GREY;
  w->current_slot = 4;
  ChannelImageSource s(w, w->gc, w->gc->drawable_box, true);
  // Constructing the source succeeds and rendering throws, while a missing graphics context is
  // already refused by the constructor.
  EXPECT_THROW(s.mRenderAll(), CTLException);
  EXPECT_THROW(ChannelImageSource(w, nullptr, w->gc->drawable_box, true), CTLException);
}
