// storage/fs_volume.cpp
#include "storage/fs_volume.h"

// MINIMAL BODY until storage/ is built: there is no file system; it holds nothing.
void fs_stats(FsStats *out) {
    *out = FsStats{};
}
