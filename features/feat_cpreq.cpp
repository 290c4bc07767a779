// features/feat_cpreq.cpp
#include "features/feat_cpreq.h"

#include "features/feat_appf.h"

static_assert(CPREQ_BLOCK_BYTES == FEAT_CP_OP_1809_DATA);

u32 cpreq_submit(u32 context, const CpOpOps *ops, u8 priority, const u8 *block, u32 type, u8 emergency) {
    return feat_post_cp_op_1809(context, ops, priority, block, type, emergency);
}
