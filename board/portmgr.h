// board/portmgr.h: the port manager, which lends serial ports to services.
//
// portmgr_init: once, from FS_CLIENT's first deferred call after the release.
#pragma once
#include "platform/types.h"

void portmgr_init(void);
