// storage/fs_internal.h: what the file system's reading side and its FILESYSTEM task share.
#pragma once
#include "storage/fs_layout.h"

// The FILESYSTEM task's volume state (free list, quota counts), owned by storage/fs_task.cpp.
FsVolume *fs_state_volume(void);
// A read-only device over a block-manager version of volume 6.
FsDev fs_version_dev(LbmVersion *version);
