/*
 * Checks how assembleListing joins image devices with the mount table. A mount goes to the device
 * that has its number, and to the one its source names when no listed device has that number. Both
 * tests leave the second argument empty and compare the whole result, so the order of images and
 * entities counts.
 */
#include "listing_assembly.h"

#include <gtest/gtest.h>

namespace whichimage::hdiutil {
namespace {

TEST(ListingAssemblyTest, GivesEachBlockDeviceOneEntityPerMountPoint) {
  std::vector<ImageDevice> loops = {
      {"/images/disk.img",
       true,
       {{"loop0", {7, 0}, "/dev/loop0"},
        {"loop0p1", {259, 0}, "/dev/loop0p1"},
        {"loop0p2", {259, 1}, "/dev/loop0p2"}}},
      {"/images/other.iso", false, {{"loop1", {7, 1}, "/dev/loop1"}}},
  };
  // The number 259:1 appears three times at two places, so loop0p2 gets two entities. A device
  // without a mount still gets one, with no mount point, and mounts of unlisted devices vanish.
  std::vector<Mount> mounts = {
      {{0, 21}, "/proc", "proc"},
      {{259, 1}, "/mnt/second part", "/dev/loop0p2"},
      {{7, 1}, "/mnt/iso", "/dev/loop1"},
      {{259, 1}, "/srv/bind of second", "/dev/loop0p2"},  // a bind mount: same device number
      {{259, 1}, "/mnt/second part", "/dev/loop0p2"},     // stacked on the same place: one place
      {{7, 9}, "/mnt/not ours", "/dev/loop9"},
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
  EXPECT_EQ(assembleListing(loops, {}, mounts), expected);
}

TEST(ListingAssemblyTest, AMountOfNoListedNumberBelongsToTheDeviceItsSourceNames) {
  std::vector<ImageDevice> images = {
      {"/images/btrfs.img", true, {{"loop2", {7, 2}, "/dev/loop2"}}},
      {"/images/vault.img",
       true,
       {{"loop3", {7, 3}, "/dev/loop3"}, {"dm-0", {253, 0}, "/dev/mapper/vault"}}},
      {"/images/disk.qcow2",
       false,
       {{"nbd0", {43, 0}, "/dev/nbd0"}, {"nbd0p1", {43, 1}, "/dev/nbd0p1"}}},
  };
  // The mount numbered 7:3 goes to loop3 although its source is nbd0, which therefore stays
  // unmounted. Names are matched whole, so /dev/loop22 is not taken for /dev/loop2.
  std::vector<Mount> mounts = {
      {{0, 52}, "/mnt/btrfs", "/dev/loop2"},  // btrfs: a number of its own
      {{0, 53}, "/mnt/by mapper", "/dev/mapper/vault"},
      {{0, 54}, "/mnt/by dm", "/dev/dm-0"},
      {{0, 55}, "/mnt/qcow part", "/dev/nbd0p1"},
      {{7, 3}, "/mnt/by number", "/dev/nbd0"},  // the number decides, not the source
      {{0, 56}, "/mnt/unrelated", "/dev/loop22"},
      {{0, 57}, "/mnt/no source", ""},
  };
  // Entities follow the order of the devices, then that of the mounts. Mounts by /dev/dm-0 and by
  // mapper name both end up under the mapper name.
  std::vector<ListingImage> expected = {
      {"/images/btrfs.img", true, "/dev/loop2", {{"/dev/loop2", "/mnt/btrfs"}}},
      {"/images/vault.img",
       true,
       "/dev/loop3",
       {{"/dev/loop3", "/mnt/by number"},
        {"/dev/mapper/vault", "/mnt/by mapper"},
        {"/dev/mapper/vault", "/mnt/by dm"}}},
      {"/images/disk.qcow2",
       false,
       "/dev/nbd0",
       {{"/dev/nbd0", std::nullopt}, {"/dev/nbd0p1", "/mnt/qcow part"}}},
  };
  EXPECT_EQ(assembleListing(images, {}, mounts), expected);
}

}  // namespace
}  // namespace whichimage::hdiutil
