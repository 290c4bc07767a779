// features/feat_cpreq.h: the short form of a call-processing operation request: a 24-byte
// request block sent with CP message 0x1809 (data word 0 the block's first word), held in a slot
// of the operation registry (features/feat_opreg.h) for its owner until call control answers.
//
// Calls: the PERS task.
#pragma once
#include "features/feat_opreg.h"
#include "platform/types.h"

constexpr u32 CPREQ_BLOCK_BYTES = 24;

// The slot, or FEAT_OPREG_NONE when the registry refused (nothing sent). priority: the request's
// priority flag; type: the request type call control carries out (the header's value word);
// emergency: 1 marks the request as an emergency's.
u32 cpreq_submit(u32 context, const CpOpOps *ops, u8 priority, const u8 *block, u32 type, u8 emergency);
