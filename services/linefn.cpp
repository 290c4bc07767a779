// services/linefn.cpp
#include "services/linefn.h"


#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/locrep_accessory.h"
#include "platform/byteorder.h"
#include "radio_hw/audio_gates.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "services/accaud.h"
#include "services/cp_pair.h"
#include "services/lreq.h"
#include "services/svc_glue.h"
#include "ui/engine/uimsg_head.h"
#include "ui/engine/uimsg_send.h"

#include <cstring>

namespace {

struct State {
    u8 blocker;          // the last blocker request of mode 1 or above
    u8 blocker_pending;  // a blocker sent to the arbiter is on
    u16 saved_mode;      // the last source request, replayed when the blocker is released
    u8 saved_state;
    u8 f23_active;
    u32 restore;
};
constexpr State kStart = {0, 0, LINEFN_NO_SOURCE, 0, 0, 0};
State g = kStart;

u32 word(const TaskMessage *m, u32 at) {
    return at + 4 <= m->length ? be32_get(reinterpret_cast<const u8 *>(m) + at) : 0;
}
u16 half(const TaskMessage *m, u32 at) {
    return at + 2 <= m->length ? be16_get(reinterpret_cast<const u8 *>(m) + at) : 0;
}
u8 byte(const TaskMessage *m, u32 at) {
    return at < m->length ? reinterpret_cast<const u8 *>(m)[at] : 0;
}

// The canned messages of line function 23 to the PERS task.
void send_f23(MessageId id, u32 length, u8 code, u32 a) {
    auto *m = static_cast<u8 *>(mem_calloc(1, length));
    auto *head = reinterpret_cast<TaskMessage *>(m);
    head->length = static_cast<u16>(length);
    head->kind = MSG_KIND_BUILT;
    m[8] = code;
    m[9] = 1;
    m[10] = code;
    m[11] = 1;
    if (id == LINEFN_MSG_F23_ON) {
        be32_put(m + 12, a);
        be32_put(m + 16, 0xFFFF);
    } else {
        be16_put(m + 12, static_cast<u16>(a));
    }
    msg_send(TASK_PERS, id, head);
}

void function23(u8 active, u16 a) {
    if (active != 0) {
        if (g.f23_active == 0) {
            g.f23_active = 1;
            send_f23(LINEFN_MSG_F23_ON, 20, 6, a);
        }
    } else if (g.f23_active != 0) {
        g.f23_active = 0;
        send_f23(LINEFN_MSG_F23_OFF, 16, 3, g.restore);
    }
}

// The target of functions 3 and 5: parameter A when active, else parameter B (0xFFFF: none).
u16 target_of(const TaskMessage *m, u8 active) { return active != 0 ? half(m, 14) : half(m, 16); }

void reply_call(void *payload) {
    SvccResult r;
    std::memcpy(&r, payload, sizeof r);
    uimsg_send_1c17_to(static_cast<u8>(r.node), static_cast<u8>(r.sub), r.a, r.b, 1);
}

// Line function 37: the accessory's state to the UI (0x1CCA) and to call control (0x1854), and
// bit 0 of the accessory route mask.
void function37(u8 active) {
    UiMessageBuf<20> m(LINEFN_MSG_ACC_STATE);
    const u8 own = board_local_platform();
    m.address(own, 2, own, 2);
    m.put32(12, 0);
    m.put8(16, active);
    msg_send_copy(TASK_PERS, m.msg());
    msg_send_byte(TASK_CP, LINEFN_MSG_ACC_CP, active);
    accaud_route_bit_set(active, ACCAUD_BIT_LINE);
}

}  // namespace

void linefn_reply_cb(const SvccResult *result) {
    void *payload = msg_alloc_call(TASK_PERS, reply_call, sizeof *result);
    std::memcpy(payload, result, sizeof *result);
    msg_post(TASK_PERS);
}

namespace {

// A procedure request's outcome carries the requester's node and sub-address as its context.
void procedure_outcome(const LreqOutcome *outcome) {
    const SvccResult r{outcome->result, outcome->code, outcome->context0, outcome->context1, 0};
    linefn_reply_cb(&r);
}

}  // namespace

// The size byte is the request's default priority level.
void linefn_request_type3(u8 node, u8 sub, u16 selection, u16 target, u32 size) {
    (void)lreq_class3(procedure_outcome, node, sub, selection, target, static_cast<u8>(size));
}

void linefn_on_line_function(const TaskMessage *message) {
    if (message->length < LINEFN_MSG_BYTES) {
        evlog_record_input(LINEFN_EVLOG_FUNCTION, SYS_HERE(), message->length, 0);
        return;
    }
    const u32 function = word(message, 8);
    const u8 active = byte(message, 12) != 0 ? 1 : 0;
    const u16 a = half(message, 14);
    switch (function) {
    case 3:
    case 5: {
        const u16 target = target_of(message, active);
        if (target == LINEFN_NO_TARGET) {
            return;
        }
        if (function == 3) {
            // No call kind of its own: the system's choice of admission applies.
            (void)lreq_class4(procedure_outcome, LINEFN_REQUEST_NODE, 0, plat_get_active_sel_id(),
                              target, static_cast<u8>(LINEFN_REQUEST_SIZE), 0);
        } else {
            linefn_request_type3(LINEFN_REQUEST_NODE, 0, plat_get_active_sel_id(), target,
                                 LINEFN_REQUEST_SIZE);
        }
        return;
    }
    case 37: function37(active); return;
    case 6: linefn_gate_override(a, active); return;
    case 7: linefn_set_vact_blocker(a, active); return;
    case 8: linefn_set_vact_source(a, active); return;
    case 23: function23(active, a); return;
    case 34:
        if (active != 0) {
            locrep_accessory_on(plat_get_active_sel_id());
        } else {
            locrep_accessory_off(plat_get_active_sel_id());
        }
        return;
    default:
        // A programmed line can carry any function: recorded at the input rate.
        evlog_record_input(LINEFN_EVLOG_FUNCTION, SYS_HERE(), function, active);
        return;
    }
}

void linefn_gate_override(u32 type, u32 on) {
    switch (type) {
    case 0: audio_post_gate_override(2, on); break;
    case 3: audio_post_gate_override(4, on); break;
    case 4:
        audio_post_gate_override(2, on);
        audio_post_gate_override(4, on);
        break;
    default: break;
    }
}

void linefn_set_vact_source(u32 mode, u32 on) {
    g.saved_mode = static_cast<u16>(mode < LINEFN_NO_SOURCE ? mode : LINEFN_NO_SOURCE - 1u);
    g.saved_state = on != 0 ? 1 : 0;
    if (mode != 0 && g.blocker == 0) {
        audio_post_gate_override(1, on);
    }
    if (mode == 1) {
        return;
    }
    if (g.blocker_pending == 0) {
        svc_send_cp_pair(LINEFN_MSG_VACT_SOURCE, LINEFN_VACT_SOURCE_BIT, on);
    }
}

void linefn_set_vact_blocker(u32 mode, u32 on) {
    g.blocker_pending = 0;
    if (mode != 0) {
        g.blocker = on != 0 ? 1 : 0;
        audio_post_gate_override(0, on);
        if (mode == 1 && on != 0) {
            return;
        }
    } else {
        g.blocker = 0;
    }
    if (mode != 1) {
        g.blocker_pending = on != 0 ? 1 : 0;
        if (on != 0) {
            svc_send_cp_pair(LINEFN_MSG_VACT_BLOCKER, LINEFN_VACT_BLOCKER_BIT, 1);
            return;
        }
        svc_send_cp_pair(LINEFN_MSG_VACT_BLOCKER, LINEFN_VACT_BLOCKER_BIT, 0);
    }
    if (g.saved_mode != LINEFN_NO_SOURCE) {
        linefn_set_vact_source(g.saved_mode, g.saved_state);
    }
}

void linefn_keep_restore_value(TaskMessage *message) {
    if (byte(message, 8) == 6 && message->length >= 20) {
        g.restore = word(message, 16);
    }
}

void linefn_keep_restore_byte(TaskMessage *message) {
    if (message->length > 16 && message->id == 0x1C80) {
        g.restore = byte(message, 16);
    }
}

LinefnView linefn_view(void) {
    return {g.blocker, g.blocker_pending, g.saved_mode, g.saved_state, g.f23_active, g.restore};
}

void linefn_reset_for_tests(void) { g = kStart; }
