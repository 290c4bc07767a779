// runtime/evlog.cpp
// MINIMAL BODY until the event log is built: records are kept in a small RAM ring only.
#include "runtime/evlog.h"

#include <array>

#include "platform/kernel/kernel.h"

static std::array<EvlogTestRecord, EVLOG_TEST_KEEP> g_ring;
static u32 g_count;

void evlog_record(s32 line, const void *pc, u32 aux1, u32 aux2) {
    KSchedGuard lock;
    g_ring[g_count % EVLOG_TEST_KEEP] = {line, pc, aux1, aux2};
    ++g_count;
}

u32 evlog_test_count(void) { return g_count; }

const EvlogTestRecord *evlog_test_last(u32 back) {
    if (back >= g_count || back >= EVLOG_TEST_KEEP) {
        return nullptr;
    }
    return &g_ring[(g_count - 1 - back) % EVLOG_TEST_KEEP];
}

void evlog_test_clear(void) { g_count = 0; }

void evlog_open(void *state, u32 size, bool fresh) {}
