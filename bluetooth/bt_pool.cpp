// bluetooth/bt_pool.cpp
#include "bluetooth/bt_pool.h"

#include "hooks/fatal.h"
#include "platform/btkit/btkit.h"

namespace {
alignas(16) u8 g_pool[BT_POOL_BYTES];
u32 g_fill;

bool in_pool(const void *p) {
    const u8 *b = static_cast<const u8 *>(p);
    return b >= g_pool && b < g_pool + BT_POOL_BYTES;
}

const BtKitPoolOps kPoolOps = {bt_pool_reset, bt_pool_reset, bt_pool_alloc, bt_pool_check};
}  // namespace

void bt_pool_reset(void) { g_fill = 0; }

void *bt_pool_alloc(u32 size) {
    const u32 rounded = (size + 7u) & ~7u;
    if (rounded < size || rounded > BT_POOL_BYTES - g_fill) {
        fatal(size, g_fill, SYS_HERE());
    }
    void *p = g_pool + g_fill;
    g_fill += rounded;
    return p;
}

void *bt_pool_check(void *p) {
    if (!in_pool(p)) {
        fatal(sys_addr32(p), 0, SYS_HERE());
    }
    return p;
}

int bt_pool_free_if_owned(void *p) {
    if (p == nullptr || !in_pool(p)) {
        return 0;
    }
    btkit_free(p);
    return 1;
}

void bt_pool_install(void) { btkit_install_pool(&kPoolOps); }

u32 bt_pool_used(void) { return g_fill; }
