// radio_hw/plat_rip.h: the default-route listener: learns the default router and its metric from
// the RIP version 1 responses routers send to UDP port 520, and tells its observers.
//
// Only responses from source port 520 whose source address is on the subnet of the link they
// arrived on are heard (anything else is dropped silently), so no host off the link, and no
// program on a router other than its routing one, can name the radio's router. A default route
// (address 0) refreshes a 180 s expiry; a metric above 15 (unreachable) stops it; the expiry
// announces metric 16 with the router last heard. Observers hear (router, metric) when either
// changes, and at once when they are added.
//
// Calls: SISCM_LOW_LATENCY task (the socket layer's callbacks run there; other tasks post).
#pragma once
#include "platform/types.h"

constexpr u16 PLAT_RIP_PORT = 520;
constexpr u32 PLAT_RIP_EXPIRY_MS = 180000;
constexpr u32 PLAT_RIP_UNREACHABLE = 16;
constexpr u32 PLAT_RIP_HEADER_BYTES = 4;
constexpr u32 PLAT_RIP_ENTRY_BYTES = 20;
constexpr u32 PLAT_RIP_MIN_BYTES = PLAT_RIP_HEADER_BYTES + PLAT_RIP_ENTRY_BYTES;
constexpr u32 PLAT_RIP_OBSERVERS = 8;

using PlatRipObserver = void (*)(u32 router, u32 metric);

void plat_rip_start(void);
// After the network self-test, which gave back every client: the listener opens its socket again
// as at start, keeping the router, its expiry and the observers. Nothing when never started.
void plat_rip_reopen(void);
// Calls observer(router, metric) at once, then keeps it (moved to the end when already kept). A
// full table keeps no more, with an event.
void plat_rip_add_observer(PlatRipObserver observer);

// The datagram's default-route metric: true for a version-1 response (command 2) whose first
// entry is of family 2, made of whole 20-byte entries, with an entry of address 0 (its metric in
// *metric). Pure: the receive path and the fuzz target use it.
bool plat_rip_parse(const u8 *data, u32 length, u32 *metric);

// For tests.
u32 plat_rip_state(void);   // 0 not started, 1 opening, 3 binding, 4 listening
u32 plat_rip_router(void);
u32 plat_rip_metric(void);
bool plat_rip_timer_running(void);
void plat_rip_reset_for_tests(void);  // task 10: the client, socket and timer given back

enum : s32 {
    PLAT_RIP_EVLOG_OBSERVERS_FULL = 1595,  // an observer not kept: the table is full (count, 0)
};
