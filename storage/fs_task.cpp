// storage/fs_task.cpp
#include "storage/fs_task.h"

// MINIMAL BODY until storage/ is built: there is no file system to mount.
void fs_mount(bool erase) {}

// MINIMAL BODY until storage/ is built: there is no file system to start.
void fs_start(void) {}
