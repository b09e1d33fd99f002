// The CSV of an experiment's spot rows as the command-line tool writes it:
// the header, the numbers as gv_detect_spots prints them, the empty master
// place of an unmatched spot, and file names that need quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/creation/experiment_run.h"

namespace {

struct RowCase {
  const char* what;
  ExperimentSpotRow row;
  const char* line;
};

ExperimentSpotRow row(int gel, const std::string& file, int spot, int master, int type) {
  ExperimentSpotRow r;
  r.gel = gel;
  r.file = file;
  r.spot = spot;
  r.at = SpotInPixels{10.25, 20.5, 2.0, 3.0, 100.0, 1884.956};
  r.master_spot = master;
  r.master_x = 11.125, r.master_y = 19.0625;
  r.match_type = type;
  return r;
}

TEST(PipelineRows, EachRowIsOneLineAfterTheHeader) {
  const RowCase cases[] = {
      {"a master spot", row(0, "m.tif", 3, -1, 0), "0,m.tif,3,10.250,20.500,2.000,3.000,100.000,1884.956,-1,,,0\n"},
      {"a point-pattern match", row(2, "g.tif", 7, 4, 6),
       "2,g.tif,7,10.250,20.500,2.000,3.000,100.000,1884.956,4,11.125,19.062,6\n"},
      {"a landmark", row(1, "/lab/a.tif", 0, 0, 3),
       "1,/lab/a.tif,0,10.250,20.500,2.000,3.000,100.000,1884.956,0,11.125,19.062,3\n"},
      {"a name with a comma", row(1, "gel,1.tif", 0, -1, 0),
       "1,\"gel,1.tif\",0,10.250,20.500,2.000,3.000,100.000,1884.956,-1,,,0\n"},
      {"a name with a quote", row(1, "gel\"1.tif", 0, -1, 0),
       "1,\"gel\"\"1.tif\",0,10.250,20.500,2.000,3.000,100.000,1884.956,-1,,,0\n"},
  };
  for (const RowCase& c : cases)
    EXPECT_EQ(experiment_spot_rows_csv({c.row}), std::string(kExpSpotRowsHeader) + c.line) << c.what;
}

TEST(PipelineRows, NoRowsLeaveTheHeaderAlone) {
  EXPECT_EQ(experiment_spot_rows_csv({}),
            "gel,file,spot,x,y,sigma_x,sigma_y,height,volume,master_spot,master_x,master_y,match_type\n");
}

// The spots' own frame: pixel centres from the first, rows counted from
// the top although coordinates grow upwards.
TEST(PipelineRows, SpotsArePlacedInThePixelsOfTheirGelImage) {
  GelSpots gs;
  float x[] = {0.05f, 1.05f}, y[] = {0.05f, 0.45f}, xs[] = {0.2f, 0.3f}, ys[] = {0.1f, 0.4f}, h[] = {50, 80};
  gs.xcrd = x, gs.ycrd = y, gs.xsig = xs, gs.ysig = ys, gs.hgt = h;
  gs.fstx = 0.05f, gs.fsty = 0.05f, gs.xinc = 0.1f, gs.yinc = 0.1f;
  gs.gim_nxpix = 20, gs.gim_nypix = 10;
  const SpotPixelFrame f = gsp_pixel_frame(gs);
  const SpotInPixels a = gsp_spot_in_pixels(gs, 0, f), b = gsp_spot_in_pixels(gs, 1, f);
  EXPECT_NEAR(a.x, 0.5, 1e-5);
  EXPECT_NEAR(a.y, 9.5, 1e-5);  // the bottom row
  EXPECT_NEAR(b.x, 10.5, 1e-4);
  EXPECT_NEAR(b.y, 5.5, 1e-4);
  EXPECT_NEAR(b.sigma_x, 3.0, 1e-4);
  EXPECT_NEAR(b.sigma_y, 4.0, 1e-4);
  EXPECT_NEAR(b.volume, 3.14159265 * 80 * 3 * 4, 1e-2);
  gs.xcrd = gs.ycrd = gs.xsig = gs.ysig = gs.hgt = nullptr;
}

}  // namespace
