// storage/nv_store.h: the non-volatile item store: 112 numbered items of fixed size, changed inside nested
// nv_begin / nv_end sessions; the outermost end after a change writes the store back.
//
// nv_load(reset): once, in the DATABASE task at start. nv_begin answers whether the store is
// loaded; only then must the caller end the session with nv_end (completion may be null).
#pragma once
#include "platform/types.h"

struct NvCompletion;

void nv_load(bool reset);
bool nv_begin(void);
void nv_end(NvCompletion *completion);
