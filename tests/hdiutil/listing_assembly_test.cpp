#include "listing_assembly.h"

#include <gtest/gtest.h>

namespace whichimage::hdiutil {
namespace {

TEST(ListingAssemblyTest, GivesEachBlockDeviceOneEntityPerMountPoint) {
  std::vector<LoopDevice> loops = {
      {"/images/disk.img", true, {{"loop0", {7, 0}}, {"loop0p1", {259, 0}}, {"loop0p2", {259, 1}}}},
      {"/images/other.iso", false, {{"loop1", {7, 1}}}},
  };
  std::vector<Mount> mounts = {
      {{0, 21}, "/proc"},
      {{259, 1}, "/mnt/second part"},
      {{7, 1}, "/mnt/iso"},
      {{259, 1}, "/srv/bind of second"},  // a bind mount: same device number
      {{259, 1}, "/mnt/second part"},     // stacked on the same place: one mount point
      {{7, 9}, "/mnt/not ours"},
  };
  std::vector<ListingImage> expected = {
      {"/images/disk.img",
       true,
       "/dev/loop0",
       {{"/dev/loop0", std::nullopt},
        {"/dev/loop0p1", std::nullopt},
        {"/dev/loop0p2", "/mnt/second part"},
        {"/dev/loop0p2", "/srv/bind of second"}}},
      {"/images/other.iso", false, "/dev/loop1", {{"/dev/loop1", "/mnt/iso"}}},
  };
  EXPECT_EQ(assembleListing(loops, mounts), expected);
}

}  // namespace
}  // namespace whichimage::hdiutil
