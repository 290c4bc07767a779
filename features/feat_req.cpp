// features/feat_req.cpp
#include "features/feat_req.h"

#include <array>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "ui/engine/uimsg_head.h"

namespace {

constexpr u32 REQUEST_MAX = 15;
constexpr u16 ONLY_REQUEST_2 = 1u << 2;
constexpr u16 ONLY_REQUEST_4 = 1u << 4;
constexpr u16 INDICATOR_IGNORED = 1u << 2;

struct Table {
    std::array<ReqSlot, FEAT_REQ_SLOTS> slots{};
    u8 enabled = 0;
    FeatReqOps ops{};
};
Table g_req;

// Under the scheduler lock.
u32 slot_for_locked(u8 key) {
    for (u32 i = 0; i < FEAT_REQ_SLOTS; ++i) {
        if (g_req.slots[i].used != 0 && g_req.slots[i].source_key == key) {
            return i;
        }
    }
    for (u32 i = 0; i < FEAT_REQ_SLOTS; ++i) {
        if (g_req.slots[i].used == 0) {
            g_req.slots[i] = ReqSlot{1, key, 0, 0, 0, 0};
            return i;
        }
    }
    return FEAT_REQ_NONE;
}

ReqSummary summary_locked(void) {
    ReqSummary s{};
    for (const ReqSlot &slot : g_req.slots) {
        if (slot.used != 0) {
            s.bits = static_cast<u16>(s.bits | slot.bits_a);
            s.flag_a = static_cast<u8>(s.flag_a | (slot.flag_a != 0 ? 1 : 0));
            s.flag_b = static_cast<u8>(s.flag_b | (slot.flag_b != 0 ? 1 : 0));
        }
    }
    return s;
}

}  // namespace

void feat_req_set_ops(const FeatReqOps &ops) { g_req.ops = ops; }

void feat_req_init(void) {
    KSchedGuard lock;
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

u32 feat_req_slot_for_source(u8 key) {
    u32 slot = FEAT_REQ_NONE;
    {
        KSchedGuard lock;
        slot = slot_for_locked(key);
    }
    if (slot == FEAT_REQ_NONE) {
        // A fourth control head: its requests are refused; the three sources keep the table.
        evlog_record_input(FEAT_REQ_EV_FULL, SYS_HERE(), key, 0);
    }
    return slot;
}

void feat_req_update(const TaskMessage *message) {
    if (g_req.enabled == 0) {
        return;
    }
    const u8 key = msg_field_u8(message, 10);
    const u32 number = uimsg_or_host_u32(message, 12);  // 0x1CCD is a UI message: big-endian
    const bool set = msg_field_u8(message, 16) != 0;
    const bool latch = msg_field_u8(message, 17) != 0;
    if (number > REQUEST_MAX) {
        evlog_record_input(FEAT_REQ_EV_NUMBER, SYS_HERE(), number, 0);
        return;
    }
    const u16 bit = static_cast<u16>(1u << number);
    u32 slot = FEAT_REQ_NONE;
    ReqSummary s{};
    {
        KSchedGuard lock;
        slot = slot_for_locked(key);
        if (slot != FEAT_REQ_NONE) {
            ReqSlot &r = g_req.slots[slot];
            if (set) {
                r.bits_a = static_cast<u16>(r.bits_a | bit);
                if (latch) {
                    r.bits_b = static_cast<u16>(r.bits_b | bit);
                }
            } else {
                r.bits_a = static_cast<u16>(r.bits_a & ~bit);
                r.bits_b = static_cast<u16>(r.bits_b & ~bit);
            }
            s = summary_locked();
        }
    }
    if (slot == FEAT_REQ_NONE) {
        evlog_record_input(FEAT_REQ_EV_FULL, SYS_HERE(), key, 0);
        return;
    }
    if (g_req.ops.indicator != nullptr) {
        g_req.ops.indicator((s.bits & ~INDICATOR_IGNORED) != 0 ? 1 : 0, set ? 1 : 0);
    }
    feat_req_apply_level();
}

void feat_req_summary(ReqSummary *out) {
    KSchedGuard lock;
    *out = summary_locked();
}

u32 feat_req_level(const ReqSummary &s, u32 permitted, u32 suppressed) {
    if (s.flag_a != 0) {
        return 0;
    }
    if (s.flag_b != 0) {
        return 1;
    }
    if (s.bits == 0) {
        return 0;
    }
    if (s.bits == ONLY_REQUEST_2 && permitted == 0) {
        return 0;
    }
    if (s.bits == ONLY_REQUEST_4) {
        return 2;
    }
    return suppressed != 0 ? 0 : 1;
}

void feat_req_apply_level(void) {
    if (g_req.enabled == 0) {
        return;
    }
    ReqSummary s{};
    feat_req_summary(&s);
    const u32 permitted = g_req.ops.permission != nullptr ? g_req.ops.permission() : 0;
    const u32 suppressed = g_req.ops.suppressed != nullptr ? g_req.ops.suppressed(s.bits) : 0;
    const u32 level = feat_req_level(s, permitted, suppressed);
    if (g_req.ops.apply_level != nullptr) {
        g_req.ops.apply_level(level);
    }
    if (level == 0) {
        feat_req_flush_latched();
    }
}

void feat_req_flush_latched(void) {
    struct Report {
        u8 key;
        u16 bits;
    };
    std::array<Report, FEAT_REQ_SLOTS> reports{};
    {
        KSchedGuard lock;
        for (u32 i = 0; i < FEAT_REQ_SLOTS; ++i) {
            ReqSlot &r = g_req.slots[i];
            if (r.used != 0 && r.bits_a != 0 && r.bits_b != 0) {
                reports[i] = Report{r.source_key, static_cast<u16>(r.bits_a & r.bits_b)};
                r.bits_b = 0;
            }
        }
    }
    for (const Report &report : reports) {
        for (u32 n = 0; n < FEAT_REQ_LATCH_REPORTED; ++n) {
            if ((report.bits & (1u << n)) != 0 && g_req.ops.post_latched != nullptr) {
                g_req.ops.post_latched(report.key, n);
            }
        }
    }
}

void feat_req_set_flags(u8 key, u8 flag_a, u8 flag_b) {
    u32 slot = FEAT_REQ_NONE;
    {
        KSchedGuard lock;
        slot = slot_for_locked(key);
        if (slot != FEAT_REQ_NONE) {
            g_req.slots[slot].flag_a = flag_a;
            g_req.slots[slot].flag_b = flag_b;
        }
    }
    if (slot == FEAT_REQ_NONE) {
        evlog_record_input(FEAT_REQ_EV_FULL, SYS_HERE(), key, 0);
        return;
    }
    feat_req_apply_level();
}
