/*
 * Checks the tables that tie a smoothing filter and a kernel size to the commands that run them. A
 * filter from 1 to 5 and a size from 1 to 4 lead to a row id, the id to a name and step code, and
 * the code back to the same pair. The wizard has a second set of codes for these pairs. Input
 * outside the tables is expected to give 0, false or an empty string.
 */
#include "imaging/filter_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(FilterCommands, SmoothingPairsGiveTheProgramStepAndItsName) {
  struct Case {
    int filter, kernel;
    const char* name;
    int32_t code;
  };
  // Codes rise by one a kernel size within a filter: Median is 3074 at size 1 and 3077 at size 4.
  const Case cases[] = {
      {1, 1, "Median: 3x3", 3074},       {1, 4, "Median: 9x9", 3077},
      {2, 1, "Weighted Mean: 3x3", 3070}, {2, 3, "Weighted Mean: 7x7", 3072},
      {3, 1, "PowerMean: 3x3", 3078},     {3, 4, "PowerMean: 9x9", 3081},
      {4, 2, "ContraMean: 5x5", 3083},    {5, 1, "Adaptive: 3x3", 3086},
      {5, 4, "Adaptive: 9x9", 3089},
  };
  for (const Case& c : cases) {
    const int id = filter_table_lookup(c.filter, c.kernel);
    // Id 0 means no such pair, and its row is empty, so the checks below would have nothing to
    // compare.
    ASSERT_NE(id, 0) << c.name;
    const FilterCommandRow row = filter_command_row(id);
    EXPECT_STREQ(row.name, c.name);
    EXPECT_EQ(row.code, c.code) << c.name;
    EXPECT_EQ(smooth_filter_command(c.filter, c.kernel), c.code);
    int f = 0, k = 0;
    ASSERT_TRUE(smooth_filter_of_command(c.code, &f, &k)) << c.name;
    EXPECT_EQ(f, c.filter);
    EXPECT_EQ(k, c.kernel);
  }
  // The detection defaults (Power Mean, size 1) are the step the spot
  // cutter runs by code.
  EXPECT_EQ(smooth_filter_command(IMAGE_FILTER_POWER_MEAN, 1), CMD_POWER_MEAN_3X3);
  // Twenty distinct ids and codes.
  std::set<int> ids, codes;
  for (int f = 1; f <= 5; ++f)
    for (int k = 1; k <= 4; ++k) {
      ids.insert(filter_table_lookup(f, k));
      codes.insert(smooth_filter_command(f, k));
    }
  EXPECT_EQ(ids.size(), 20u);
  EXPECT_EQ(codes.size(), 20u);
  // With twenty distinct ids, a lowest of 1 and a highest of 20 leave no gaps, so the ids are
  // exactly 1 to 20.
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 20);
}

TEST(FilterCommands, PairsOutsideTheTablesGiveNothing) {
  const int pairs[][2] = {{0, 1}, {6, 1}, {1, 0}, {1, 5}, {-1, 2}, {3, -4}};
  for (const auto& p : pairs) {
    EXPECT_EQ(filter_table_lookup(p[0], p[1]), 0) << p[0] << "," << p[1];
    EXPECT_EQ(filter_code_lookup(p[0], p[1]), 0) << p[0] << "," << p[1];
    EXPECT_EQ(smooth_filter_command(p[0], p[1]), 0);
  }
  // 0 is what a failed lookup returns, so its row must still be readable: the name is an empty
  // string, not null.
  for (int id : {0, 21, -1}) {
    const FilterCommandRow row = filter_command_row(id);
    EXPECT_STREQ(row.name, "");
    EXPECT_EQ(row.code, 0);
  }
  // 3090 is one past Adaptive 9x9 (3089) and 4125 one past the wizard's Contra 9x9 (4124). A
  // refused code must not write through the outputs, which are null here.
  EXPECT_FALSE(smooth_filter_of_command(3090, nullptr, nullptr));
  EXPECT_FALSE(smooth_filter_of_command(4125, nullptr, nullptr));
  // These names go by the wizard's codes, so the step code of Median 3x3 finds none.
  EXPECT_STREQ(image_filter_name(3074), "");
  EXPECT_STREQ(smooth_filter_name(6), "");
  EXPECT_STREQ(kernel_size_name(0), "");
  EXPECT_EQ(image_kernel_width(5), 0);
}

TEST(FilterCommands, TheWizardsTableAndItsNames) {
  // The wizard's own checks: Outlier 3x3, Gaussian with pepper 7x7,
  // Gaussian with salt 5x5 and Uniform 9x9.
  EXPECT_EQ(filter_code_lookup(1, 1), 4101);
  EXPECT_EQ(filter_code_lookup(4, 3), 4123);
  EXPECT_EQ(filter_code_lookup(3, 2), 4118);
  EXPECT_EQ(filter_code_lookup(2, 4), 4096);
  EXPECT_EQ(filter_code_lookup(5, 1), 4150);
  EXPECT_STREQ(image_filter_name(4101), "Median (3X3)");
  EXPECT_STREQ(image_filter_name(4096), "Weighted Mean (9X9)");
  EXPECT_STREQ(image_filter_name(4118), "Power Mean (5X5)");
  EXPECT_STREQ(image_filter_name(4124), "Contra Harmonic Mean (9X9)");
  EXPECT_STREQ(image_filter_name(4153), "Adaptive (9X9)");
  int f = 0, k = 0;
  // The reverse lookup takes the wizard's codes as well as the step codes.
  ASSERT_TRUE(smooth_filter_of_command(4123, &f, &k));
  EXPECT_EQ(f, IMAGE_FILTER_CONTRA_MEAN);
  EXPECT_EQ(k, 3);
}

TEST(FilterCommands, DisplayNamesOfFiltersKernelsAndBackgrounds) {
  const char* filters[] = {"disabled", "Median", "Weighted Mean", "Power Mean", "Contra Mean",
                           "Adaptive"};
  // 0 has a display name though it has no command.
  for (int f = 0; f <= 5; ++f) EXPECT_STREQ(smooth_filter_name(f), filters[f]);
  const char* kernels[] = {"3x3", "5x5", "7x7", "9x9"};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_STREQ(kernel_size_name(k), kernels[k - 1]);
    // Size 1 is 3 pixels wide and size 4 is 9.
    EXPECT_EQ(image_kernel_width(k), 2 * k + 1);
  }
  struct Case {
    int method;
    const char* name;
    int32_t code;
    const char* command;
    int32_t menu;
  };
  const Case methods[] = {
      {1, "Floater", 3121, "Remove Bkgd: Floater", 4139},
      {2, "Roller", 3122, "Remove Bkgd: Roller", 4140},
      {3, "Bi-Disk", 3123, "Remove Bkgd: Bi-Disk", 4144},
  };
  for (const Case& c : methods) {
    EXPECT_STREQ(background_method_name(c.method), c.name);
    EXPECT_EQ(background_method_command(c.method), c.code);
    EXPECT_STREQ(background_command_name(c.method), c.command);
    EXPECT_EQ(background_method_of_command(c.code), c.method);
    // The step code and the menu code of a method both lead back to it.
    EXPECT_EQ(background_method_of_command(c.menu), c.method);
  }
  for (int m : {0, 4, -1}) {
    EXPECT_STREQ(background_method_name(m), "");
    EXPECT_EQ(background_method_command(m), 0);
  }
  EXPECT_EQ(background_method_of_command(3105), 0);
}
