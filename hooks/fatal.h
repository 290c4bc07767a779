// hooks/fatal.h: the end of every unrecoverable path.
//
// fatal(code, aux, caller): code and aux are chosen at each call site to identify the failure
// (often the offending value and its limit); caller is the call site's own address (SYS_HERE()).
// A component's own broken invariant ends in fatal(0, 0, SYS_HERE()).
#pragma once
#include "platform/types.h"

// The address of the code at this point: what a call site passes as its own address.
#define SYS_HERE() ({ __label__ sys_here_; sys_here_: (const void *)&&sys_here_; })

// The low 32 bits of an address, where a record keeps a code or data address in a 32-bit word.
inline u32 sys_addr32(const void *p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

[[noreturn]] void fatal(u32 code, u32 aux, const void *caller);
