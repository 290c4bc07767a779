// location/locrep_ui.cpp
#include "location/locrep_ui.h"

#include <cstring>

#include "board/platform_table.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "location/gps_fix.h"
#include "location/gps_request.h"
#include "location/locrep.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

constexpr u32 kFixFromStatus = 64;  // the bytes of the fix the display takes, from its status on
static_assert(sizeof(GpsFix) >= offsetof(GpsFix, status) + kFixFromStatus);

struct State {
    u8 stream_on;
    u8 first_sent;
    u8 pdu_busy;
    Timer *timer;
};
State g{};

u8 *new_message(u32 size, TaskMessage **head) {
    auto *m = static_cast<u8 *>(mem_calloc(1, size));
    *head = reinterpret_cast<TaskMessage *>(m);
    (*head)->length = static_cast<u16>(size);
    (*head)->kind = MSG_KIND_BUILT;
    return m;
}

void node_bytes(u8 *m) {
    m[8] = board_local_platform();
    m[9] = 2;
    m[10] = board_local_platform();
    m[11] = 2;
}

void send_gps_state(u32 word, u8 value) {
    TaskMessage *head;
    u8 *m = new_message(20, &head);
    node_bytes(m);
    be32_put(m + 12, word);
    m[16] = value;
    msg_send(TASK_PERS, LOCREP_MSG_GPS_STATE, head);
}

// 0x2406 to the PERS task: the fix callback hears code with the current fix.
void ask_fix(u8 byte8, u32 code) {
    TaskMessage *head;
    u8 *m = new_message(16, &head);
    m[8] = byte8;
    std::memcpy(m + 12, &code, 4);
    msg_send(TASK_PERS, GPS_MSG_2406, head);
}

void send_position(const GpsFix &fix) {
    TaskMessage *head;
    u8 *m = new_message(LOCREP_POSITION_BYTES, &head);
    node_bytes(m);
    m[12] = g.first_sent == 0 ? 1 : 0;
    m[13] = fix.receiver_error;
    std::memcpy(m + 16, reinterpret_cast<const u8 *>(&fix) + offsetof(GpsFix, status), kFixFromStatus);
    be32_put(m + 80, fix.kind == 5 ? 1 : 0);
    m[84] = fix.rmc_present;
    m[85] = fix.gga_present;
    be32_put(m + 88, fix.checksum_errors);
    msg_send(TASK_PERS, LOCREP_MSG_POSITION, head);
}

void send_pdu(const GpsFix &fix, bool long_form) {
    u8 pdu[LOCREP_PDU_MAX] = {};
    u16 length = 0;
    const u16 channel = plat_get_active_sel_id();
    if (long_form) {
        locrep_build_report_pdu_long(&fix, pdu, &length, channel);
    } else {
        locrep_build_report_pdu(&fix, pdu, &length, channel);
    }
    TaskMessage *head;
    u8 *m = new_message(32, &head);
    length = length > 22 ? 22 : length;
    std::memcpy(m + 8, &length, 2);
    std::memcpy(m + 10, pdu, length);
    msg_send(TASK_PERS, LOCREP_MSG_PDU, head);
}

void on_fix(const GpsFixNotice *notice) {
    switch (notice->code) {
    case 0:
        if (gps_is_enabled() != 0 && g.stream_on != 0) {
            send_position(notice->fix);
            g.first_sent = 1;
        } else if (g.stream_on == 0) {
            g.first_sent = 0;
        }
        return;
    case 1:
    case 4:
        send_pdu(notice->fix, notice->code == 4);
        break;
    default:
        // Code 2 asks for the message store's current text, which the report routing requests;
        // neither is part of this radio yet.
        break;
    }
    g.pdu_busy = 0;
}

void on_stream_timer(void *) {
    if (g.timer == nullptr || g.stream_on == 0) {
        return;
    }
    ask_fix(1, 0);
    tmr_start(g.timer, LOCREP_STREAM_MS);
}

}  // namespace

void locrep_fix_stream(u8 on) {
    if (gps_is_enabled() == 0) {
        send_gps_state(0, 0);
        return;
    }
    gps_post_set_fix_callback(on_fix);
    ask_fix(on, 0);
    if (on != 0) {
        if (g.timer == nullptr) {
            g.timer = tmr_create_callback([] { msg_post_call(TASK_PERS, on_stream_timer); });
        }
        tmr_start(g.timer, LOCREP_STREAM_MS);
        if (g.stream_on == 0) {
            g.first_sent = 0;
        }
        g.stream_on = 1;
    } else {
        if (g.timer != nullptr) {
            tmr_delete(&g.timer);
        }
        g.first_sent = 0;
        g.stream_on = 0;
    }
}

void locrep_fix_stream_toggle(void) {
    if (gps_is_enabled() == 0) {
        send_gps_state(0, 0);
        return;
    }
    if (g.stream_on != 0) {
        send_gps_state(0, 0);
    }
    locrep_fix_stream(g.stream_on != 0 ? 0 : 1);
}

void locrep_on_display_request(const TaskMessage *message) {
    const u8 *b = reinterpret_cast<const u8 *>(message);
    if (message->length < 17) {
        return;
    }
    const u32 word = be32_get(b + 12);
    if (word != 0) {
        evlog_record(LOCREP_EVLOG_DISPLAY_REQUEST, SYS_HERE(), word, 0);
        return;
    }
    locrep_fix_stream(b[16]);
}

void locrep_on_pdu_request(const TaskMessage *message) {
    if (message->length < 16) {
        return;
    }
    const u8 *b = reinterpret_cast<const u8 *>(message);
    const u32 kind = be32_get(b + 12);  // as the serial command interface sends it
    if (kind != 1 && kind != 4) {
        return;  // other kinds belong to the report routing
    }
    if (g.pdu_busy != 0) {
        TaskMessage *head;
        (void)new_message(9, &head);
        msg_send(TASK_PERS, LOCREP_MSG_PDU_BUSY, head);
        return;
    }
    g.pdu_busy = 1;
    gps_post_set_fix_callback(on_fix);
    ask_fix(b[8], kind);
}

void locrep_ui_reset_for_tests(void) {
    if (g.timer != nullptr) {
        tmr_delete(&g.timer);
    }
    g = State{};
}
