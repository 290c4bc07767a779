// BaseLibrary/zpool.cpp
#include "BaseLibrary/zpool.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"

// Uninitialised static memory: three state blocks and three windows, one in-use byte each.
alignas(16) static u8 g_states[ZPOOL_SLOTS][ZPOOL_STATE_RESERVE];
alignas(16) static u8 g_windows[ZPOOL_SLOTS][ZPOOL_WINDOW_BYTES];
static u8 g_state_used[ZPOOL_SLOTS];
static u8 g_window_used[ZPOOL_SLOTS];
static u32 g_state_bytes;  // 0 until asked

// The first request of inflateInit is its state; answering null ends the init with Z_MEM_ERROR
// before anything else is asked, so the question costs no memory.
static voidpf zpool_probe_alloc(voidpf opaque, uInt items, uInt size) {
    *static_cast<u32 *>(opaque) = items * size;
    return Z_NULL;
}

static void zpool_probe_free(voidpf, voidpf) {}

u32 zpool_state_bytes(void) {
    if (g_state_bytes != 0) {
        return g_state_bytes;
    }
    u32 asked = 0;
    z_stream probe;
    std::memset(&probe, 0, sizeof(probe));
    probe.zalloc = zpool_probe_alloc;
    probe.zfree = zpool_probe_free;
    probe.opaque = &asked;
    (void)inflateInit(&probe);
    g_state_bytes = asked;
    if (asked > ZPOOL_STATE_RESERVE) {
        evlog_record(ZPOOL_EVLOG_STATE_SIZE, __builtin_return_address(0), asked,
                     ZPOOL_STATE_RESERVE);
    }
    return g_state_bytes;
}

static voidpf zpool_take(u8 *used, u8 *blocks, u32 stride) {
    for (u32 slot = 0; slot < ZPOOL_SLOTS; ++slot) {
        if (used[slot] == 0) {
            used[slot] = 1;
            return blocks + slot * stride;
        }
    }
    return Z_NULL;
}

voidpf zpool_alloc(voidpf, uInt items, uInt size) {
    const u64 bytes = u64{items} * size;
    const u32 state_bytes = zpool_state_bytes();
    voidpf block = Z_NULL;
    if (bytes == state_bytes && state_bytes <= ZPOOL_STATE_RESERVE) {
        block = zpool_take(g_state_used, &g_states[0][0], ZPOOL_STATE_RESERVE);
    } else if (bytes == ZPOOL_WINDOW_BYTES) {
        block = zpool_take(g_window_used, &g_windows[0][0], ZPOOL_WINDOW_BYTES);
    }
    if (block == Z_NULL) {
        evlog_record(ZPOOL_EVLOG_REFUSED, __builtin_return_address(0), static_cast<u32>(bytes),
                     state_bytes);
    }
    return block;
}

// The slot whose block starts at p, or -1.
static int zpool_slot_of(const u8 *p, const u8 *blocks, u32 stride) {
    for (u32 slot = 0; slot < ZPOOL_SLOTS; ++slot) {
        if (p == blocks + slot * stride) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void zpool_free(voidpf, voidpf address) {
    const void *caller = __builtin_return_address(0);
    const u8 *p = static_cast<const u8 *>(address);
    int slot = zpool_slot_of(p, &g_states[0][0], ZPOOL_STATE_RESERVE);
    if (slot >= 0) {
        if (g_state_used[slot] == 0) {
            evlog_record(ZPOOL_EVLOG_STATE_FREE, caller, static_cast<u32>(slot), 0);
        }
        g_state_used[slot] = 0;
        return;
    }
    slot = zpool_slot_of(p, &g_windows[0][0], ZPOOL_WINDOW_BYTES);
    if (slot >= 0) {
        if (g_window_used[slot] == 0) {
            evlog_record(ZPOOL_EVLOG_WINDOW_FREE, caller, static_cast<u32>(slot), 0);
        }
        g_window_used[slot] = 0;
        return;
    }
    evlog_record(ZPOOL_EVLOG_FOREIGN, caller, sys_addr32(address), 0);
}
