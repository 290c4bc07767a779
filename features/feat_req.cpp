// features/feat_req.cpp
#include "features/feat_req.h"

#include <array>

#include "hooks/fatal.h"

namespace {
struct Table {
    std::array<ReqSlot, FEAT_REQ_SLOTS> slots{};
    u8 enabled = 0;
};
Table g_req;
}  // namespace

void feat_req_init(void) {
    g_req.slots.fill(ReqSlot{});
    g_req.enabled = 1;
}

u8 feat_req_enabled(void) { return g_req.enabled; }

const ReqSlot *feat_req_slot(u32 index) {
    if (index >= FEAT_REQ_SLOTS) {
        fatal(index, FEAT_REQ_SLOTS, SYS_HERE());
    }
    return &g_req.slots[index];
}
