// sim/fsinspect.h: the file system read straight out of a board's flash image, on the host: the
// tests' view of what a boot left on flash, and the `fsinspect` program's for a person looking at
// a radio's state folder.
//
// volume_from_flash rebuilds a block-manager volume from region 7 of the parallel flash as the
// mount would for a flash at rest: each logical block's page that carries a commit mark or is
// valid (the commit-marked one when both exist); blocks without such a page read as 0xFF bytes.
// RamVolume holds a volume's blocks in RAM behind the file system's block device, so that the
// firmware's own layout code reads (and, for tests and the fuzz target, changes) it.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/types.h"
#include "storage/fs_layout.h"

namespace fsinspect {

// The blocks of volume (blocks x 512 bytes) out of the 4 MB array of the parallel flash.
std::vector<u8> volume_from_flash(std::span<const u8> flash, u32 volume, u32 blocks);
// The same from a flash image file (the board's state folder holds it as flash.img); empty when
// the file cannot be read or is too short.
std::vector<u8> volume_from_file(const std::string &path, u32 volume, u32 blocks);

class RamVolume {
  public:
    explicit RamVolume(std::vector<u8> bytes);
    explicit RamVolume(u32 blocks) : RamVolume(std::vector<u8>(blocks * FS_BLOCK_BYTES, 0xFF)) {}
    u32 blocks() const { return blocks_; }
    std::vector<u8> &bytes() { return bytes_; }
    u8 *block(u32 b) { return bytes_.data() + b * FS_BLOCK_BYTES; }
    // The device (reads, writes and discards reach the RAM image; an access outside it aborts).
    FsDev dev();
    // The writer's view: the free list from block 0 and the quota classes reset.
    FsVolume volume();

  private:
    std::vector<u8> bytes_;
    u32 blocks_;
};

struct Entry {
    std::string name;
    u32 size;
    u32 header;
};

// The directory (names beginning with prefix), at most the volume's block count of entries; the
// walk stops at a link outside the volume. A name held by two headers (damage) is listed once, at
// the header that cat reads.
std::vector<Entry> list(const FsDev &dev, const std::string &prefix = "");
// The contents of a file; nullopt when it is absent or a pointer on the way is damaged.
std::optional<std::vector<u8>> cat(const FsDev &dev, const std::string &name);
// The counter of the permanent-inhibit marker in flash region 1 (storage/region1_layout.h) of a
// flash image file: odd while the radio is permanently inhibited; nullopt when the file cannot
// be read.
std::optional<u32> inhibit_marker_counter(const std::string &path);
// The program: fsinspect IMAGE markers prints the markers of flash region 1;
// fsinspect IMAGE ls [PREFIX] | fsinspect IMAGE cat PATH | fsinspect IMAGE evlog
// (the event log's export, sim/evlog_image.h). Returns the exit status. Before ls and cat it
// checks what the radio checks: the image's size is the flash file's, and the file system is
// formatted and passes the volume check of the mount; otherwise it says what it found and
// exits 1.
int run(int argc, char **argv);

}  // namespace fsinspect
