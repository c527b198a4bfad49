/*
 * Looks paths up in a made-up mount table and checks which file system type is answered; a table
 * without a readable line gives no answer.
 */
#include <gtest/gtest.h>

#include "platform/filesystem_type.hpp"

namespace zelvik {
namespace {

TEST(MountTypeIn, PicksTheLongestMountPointOfThePath) {
  // The fields before the lone dash vary in number (none, one or two here), so the type has to be
  // found after the dash. A space in a mount point is written as \040.
  const char* table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "30 22 0:40 / /mnt/nas rw,relatime shared:9 - nfs4 srv:/export rw\n"
      "31 22 0:41 / /mnt/nas2 rw - cifs //srv/share rw\n"
      "32 22 0:42 / /run/user/1000/gvfs rw,nosuid - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "33 22 0:43 / /media/my\\040disk rw master:3 unbindable - vfat /dev/sdb1 rw\n"
      "34 30 0:44 / /mnt/nas/local rw - tmpfs tmpfs rw\n"
      "35 22 0:45 / /mnt/nas2 rw - ext4 /dev/sdc1 rw\n";
  struct Case {
    const char* path;
    const char* type;
  };
  // Mount points match by whole components: /mnt/nasty is not under /mnt/nas and falls back to the
  // root, while /mnt/nas/local wins over the shorter /mnt/nas.
  const Case cases[] = {
      {"/", "ext4"},
      {"/home/player/Games", "ext4"},
      {"/mnt/nas", "nfs4"},
      {"/mnt/nas/games/mc", "nfs4"},
      {"/mnt/nasty/mc", "ext4"},
      {"/mnt/nas/local/x", "tmpfs"},
      {"/mnt/nas2/mc", "ext4"},  // the later mount covers the earlier one
      {"/run/user/1000/gvfs/smb-share:server=s,share=x/mc", "fuse.gvfsd-fuse"},
      {"/media/my disk/mc", "vfat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::mount_type_in(table, c.path), std::optional<std::string>(c.type)) << c.path;
  }
  EXPECT_EQ(platform::mount_type_in("garbage line\n", "/x"), std::nullopt);
}

}  // namespace
}  // namespace zelvik
