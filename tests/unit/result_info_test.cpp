/*
 * Checks the per-frame time stamps of finished calculations, first as a list converted from and to
 * text, then grouped by resolution in a record that goes through an HDF5 group and back. An absent
 * stamp is an empty text in the file and an empty optional in memory.
 */
#include "core/io/result_info.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using namespace vitrel::core::io;
using vitrel::util::DateTime;

TEST(TimestampList, TextsAndPrettyForms) {
  TimestampList list(std::vector<std::string>{"", "2024-01-02 03:04:05"});
  EXPECT_EQ(list.num_frames(), 2);
  EXPECT_FALSE(list[0]);
  EXPECT_EQ(list[1], (DateTime{2024, 1, 2, 3, 4, 5, 0}));
  EXPECT_FALSE(list[2]);   // outside: absent, not an error
  EXPECT_FALSE(list[-1]);
  EXPECT_EQ(list.prettystrings(), (std::vector<std::string>{"X", "02.01.2024 03:04:05"}));
  EXPECT_EQ(list.tostrlist(), (std::vector<std::string>{"", "2024-01-02 03:04:05"}));
  // The seventh field is microseconds: 7 is written as .000007, while a zero leaves the fraction
  // out, as in the text above.
  list.set(0, DateTime{2024, 1, 2, 3, 4, 5, 7});
  EXPECT_EQ(list.tostrlist()[0], "2024-01-02 03:04:05.000007");
  // Unlike reading, setting a frame outside the list is an error.
  EXPECT_THROW(list.set(2, DateTime{}), IndexError);
  EXPECT_THROW(TimestampList(std::vector<std::string>{"soon"}), ValueError);
  EXPECT_FALSE(TimestampList(3).hasdata());
}

TEST(ResultInfo, MissingResolutionIsCreatedEmptyAndOnlyDataIsWritten) {
  vitrel::test::TempDir dir;
  ResultInfo info;
  info.num_frames = 3;
  info.volumestr = "CUB 10.000000";
  info.sourcefilepath = "/data/model.xyz";
  EXPECT_FALSE(info.contains(128));
  // Indexing a resolution that is not there creates it, with one absent stamp for each of the
  // three frames set above.
  EXPECT_EQ(info[128].num_frames(), 3);
  EXPECT_TRUE(info.contains(128));
  info[64].domains.set(1, DateTime{2024, 5, 6, 7, 8, 9, 0});
  {
    // The inner scope closes the file before it is opened again for reading.
    auto file = h5::File::create(dir / "r.hdf5");
    auto group = file.root().create_group("info");
    info.tohdf(group);
  }
  auto file = h5::File::open(dir / "r.hdf5", h5::File::Mode::ReadOnly);
  auto group = file.root().open_group("info");
  EXPECT_TRUE(group.has_group("resolution64"));
  EXPECT_FALSE(group.has_group("resolution128"));  // no data, not written
  // One stamp in domains is enough to write the whole resolution; the lists without data follow as
  // one empty text per frame.
  EXPECT_EQ(group.open_group("resolution64").read_strings("surface_cavities").data,
            (std::vector<std::string>{"", "", ""}));
  ResultInfo read(group);
  EXPECT_EQ(read.num_frames, 3);
  EXPECT_EQ(read.volumestr, "CUB 10.000000");
  EXPECT_EQ(read.sourcefilepath, "/data/model.xyz");
  EXPECT_EQ(read.resolutions(), std::vector<int>{64});
  EXPECT_EQ(read[64].domains[1], (DateTime{2024, 5, 6, 7, 8, 9, 0}));
  EXPECT_FALSE(read[64].domains[0]);
}
