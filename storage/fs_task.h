// storage/fs_task.h: file requests and the FILESYSTEM task.
//
// fs_mount(erase): the FILESYSTEM init hook, erase from the boot flag that asks for it.
// fs_start: from FS_CLIENT after the release; the format or the volume check runs first.
#pragma once
#include "platform/types.h"

void fs_mount(bool erase);
void fs_start(void);
