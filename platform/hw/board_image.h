// platform/hw/board_image.h: the program image: the firmware's code and its data (initialised and
// zeroed, not constant). A test program may carry the firmware in a shared library beside its own
// code; the image is then both files. Offsets are from the start of the file a code address lies
// in, the same in every run whatever address the file was loaded at.
#pragma once
#include "platform/types.h"

bool board_image_code(const void *p);
bool board_image_data(const void *p);
u64 board_image_offset(const void *code);
