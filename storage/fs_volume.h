// storage/fs_volume.h: the flash file system's volume layout and file reading.
#pragma once
#include "platform/types.h"

struct FsStats {
    u32 files;        // in the directory
    u32 blocks;       // of the volume
    u32 free_blocks;  // while a format is pending: the volume's blocks less 1
};

void fs_stats(FsStats *out);
