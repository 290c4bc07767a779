// runtime/persist.h: the RAM client store, which keeps its clients' blocks across a restart.
//
// persist_start(keep): once, from the start routine; keep is 0 when RAM must not be trusted.
// persist_open(name, size, zeroed): the client's data, its size in bytes, and whether it was
// zeroed at this start.
#pragma once
#include "platform/types.h"

void persist_start(bool keep);
void *persist_open(const char *name, u32 *size, bool *zeroed);
