// storage/factory_block.h: the factory identity block written at manufacture in flash region 0.
//
// factory_block_read: once, from the DATABASE init hook after the block manager's mount.
#pragma once
#include "platform/types.h"

void factory_block_read(void);
