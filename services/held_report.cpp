// services/held_report.cpp
#include "services/held_report.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "location/gps_fix.h"
#include "location/locrep.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "serial/sdi.h"
#include "services/dreq_client.h"
#include "services/tmsg.h"
#include "services/vdata.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

constexpr u32 FIELD_HOLD_OPTION = db_field_id(1, 0x09, 0x20);  // 0x10920: the data service's hold
constexpr u32 QUEUE_PRIORITY = 8;
constexpr u32 QUEUE_WORD1 = 3;
constexpr u32 QUEUE_WORD2 = 2;
constexpr u32 EVENT_RELEASE = 3;
constexpr u32 SENT_STATUS_CLASS = 2;
constexpr u32 SENT_STATUS_CODE = 1;
constexpr u32 FORWARD_LENGTH = 2;
constexpr u32 HOLD_UNIT_MS = 100;

struct State {
    u32 state = HELD_REPORT_OFF;
    u8 use_queue = 0;
    u8 waiting_notified = 0;
    u8 guard_flag = 0;  // the location trigger's flag, cleared when the guard runs out
    Timer *hold_timer = nullptr;
    Timer *guard_timer = nullptr;
    u16 report_value = 0;
    u32 request_id = 0;
    u16 send_value = 0;
};
State g;

bool db1_open(void) { return db_initialised() && db_is_open(1); }

bool hold_configured(void) {
    if (!db1_open()) {
        return false;
    }
    return db_read_field(nullptr, FIELD_HOLD_OPTION, 0, 0, 8, false, false) != 0 ||
           locrep_option_14516() != 0;
}

bool guard_configured(void) {
    return db1_open() && gps_is_enabled() != 0 && locrep_service_enabled() != 0;
}

void guard_expired(void) {
    tmr_stop(g.guard_timer);
    g.guard_flag = 0;
}

void return_to_idle(void) {
    g.state = HELD_REPORT_IDLE;
    if (g.use_queue == 0 && g.waiting_notified != 0) {
        msg_send_byte(TASK_PERS, SDI_MSG_BUSY2_CLEAR, 0);
        g.waiting_notified = 0;
    }
}

void send_now(void) {
    g.state = HELD_REPORT_SENDING;
    tmsg_report_status(SENT_STATUS_CLASS, SENT_STATUS_CODE);
    const u32 value = g.send_value;
    g.send_value = 0;
    if (vdata_forward_rx(FORWARD_LENGTH, static_cast<u16>(value)) != 0) {
        return;
    }
    // Nothing left: the received record was emptied during the hold (a block for another
    // address, a bad block, an overrun) or call control took no request. No end report will
    // come, so the sender goes back to idle and gives the data path back.
    evlog_record_input(HELD_REPORT_EV_NOT_SENT, SYS_HERE(), g.use_queue, value);
    if (g.use_queue != 0) {
        held_report_cancel();
    }
    return_to_idle();
}

void queue_granted(u32, u32, u32) {
    if (g.state == HELD_REPORT_QUEUED) {
        send_now();
    }
}

void queue_failed(u32, u32, u32, u32) {
    if (g.state == HELD_REPORT_QUEUED) {
        return_to_idle();
    }
}

const DataRequestOps kHeldReportOps = {queue_granted, queue_failed, nullptr, nullptr, nullptr};

void hold_expired(void) {
    if (g.state != HELD_REPORT_HOLDING) {
        return;
    }
    if (g.use_queue != 0) {
        g.state = HELD_REPORT_QUEUED;
        sreq_queue_data_request(QUEUE_PRIORITY, QUEUE_WORD1, QUEUE_WORD2, 1, &g.request_id,
                                &kHeldReportOps, g.report_value, 0, 0);
        return;
    }
    send_now();
}

}  // namespace

void held_report_init(void) {
    if (g.hold_timer == nullptr && hold_configured()) {
        g.hold_timer = tmr_create_message_to(HELD_REPORT_MSG_EXPIRED, TASK_PERS);
    }
    if (g.guard_timer == nullptr && guard_configured()) {
        g.guard_timer = tmr_create_callback(guard_expired);
    }
    if (g.state != HELD_REPORT_QUEUED) {
        g.state = HELD_REPORT_IDLE;
    }
}

void held_report_stop(void) { g.state = HELD_REPORT_OFF; }

void held_report_ready(void) {
    if (g.state != HELD_REPORT_IDLE) {
        return;
    }
    g.state = HELD_REPORT_READY;
    // The report goes back on the channel the message that asked for it came in on.
    g.report_value = tmsg_get_rx_channel();
}

void held_report_hold(u32 ms) {
    if (g.state != HELD_REPORT_READY) {
        return;
    }
    if (g.hold_timer == nullptr) {
        return_to_idle();
        return;
    }
    g.state = HELD_REPORT_HOLDING;
    tmr_start(g.hold_timer, ms);
    if (g.use_queue == 0 && g.waiting_notified == 0) {
        msg_send_byte(TASK_PERS, SDI_MSG_BUSY2_SET, 0);
        g.waiting_notified = 1;
    }
}

void held_report_on_message(const TaskMessage *message) {
    switch (message->id) {
    case HELD_REPORT_MSG_EXPIRED: hold_expired(); break;
    case HELD_REPORT_MSG_DIRECT:
    case HELD_REPORT_MSG_QUEUED:
        g.use_queue = message->id == HELD_REPORT_MSG_QUEUED ? 1 : 0;
        g.state = HELD_REPORT_IDLE;
        break;
    default: break;
    }
}

void held_report_sent(void) {
    if (g.state == HELD_REPORT_SENDING) {
        return_to_idle();
    }
}

void held_report_cancel(void) { sreq_post_data_event(g.request_id, EVENT_RELEASE, 2, nullptr); }

void held_report_set_value(u16 value) { g.send_value = value; }

u32 held_report_parse_value(const char *frame, u8 *out) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    *out = 0;
    if (frame == nullptr || frame[0] != 's') {
        return 0;
    }
    const int high = digit(frame[1]);
    const int low = high < 0 ? -1 : digit(frame[2]);
    if (low < 0) {
        return 0;
    }
    *out = static_cast<u8>(high << 4 | low);
    return 1;
}

u32 held_report_hold_ms(void) {
    u32 setting = 0;
    if (db_initialised() && db_is_open(2) &&
        db_has_instance(nullptr, HELD_REPORT_FIELD_HOLD, 0)) {
        setting = db_read_field(nullptr, HELD_REPORT_FIELD_HOLD, 0, 0, 16, false, false) & 0xFFFF;
    }
    return setting != 0 ? setting * HOLD_UNIT_MS : HOLD_UNIT_MS;
}

u32 held_report_state(void) { return g.state; }
u16 held_report_value(void) { return g.report_value; }
u32 held_report_uses_queue(void) { return g.use_queue; }

void held_report_reset(void) {
    if (g.hold_timer != nullptr) {
        if (g.hold_timer != nullptr) {
            tmr_delete(&g.hold_timer);
        }
    }
    if (g.guard_timer != nullptr) {
        if (g.guard_timer != nullptr) {
            tmr_delete(&g.guard_timer);
        }
    }
    g = State{};
}
