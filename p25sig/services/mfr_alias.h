// p25sig/services/mfr_alias.h: the radio's own talker alias on a conventional P25 network (the
// network's alias text and its enable flag).
//
// Calls: any task (reads the programmed configuration and the channel context).
#pragma once
#include "platform/types.h"

// The own alias of the current network: *enabled 1, the text (terminated, cut to size) and
// *length only when the alias is enabled, not empty and trunked services are not usable;
// otherwise *enabled 0, an empty text and *length 0.
void mfr_read_own_alias(u8 *enabled, char *text, u32 size, u32 *length);
