// services/txstat.cpp
#include "services/txstat.h"

#include <cstring>

#include "board/platform_table.h"
#include "features/feat_time.h"
#include "features/feat_fn11.h"
#include "features/feat_txhooks.h"
#include "features/feat_uimsg.h"
#include "hooks/fatal.h"
#include "instrumentation/smlog.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "services/chan_notify.h"
#include "services/dreq_client.h"
#include "services/scan_state.h"
#include "services/sreq.h"
#include "services/svcg.h"

namespace {

struct TxState {
    u8 transmitting;
    u8 stored;  // offset 9 of the last 0x0C07
    u8 condition;
    Timer *settle;
};
TxState g{};

void send_ui(u8 value_a, u32 event, u8 value_b) { uimsg_send_1c72(value_a, event, value_b); }

u8 byte_at(const TaskMessage *m, u32 offset) {
    return m->length > offset ? reinterpret_cast<const u8 *>(m)[offset] : 0;
}

// The condition has held for the settle time: tell the user interface and log it.
void log_condition(void *) {
    if (g.settle == nullptr) {
        return;  // cancelled by a change back within the settle time
    }
    tmr_delete(&g.settle);
    uimsg_send_1c86(0, g.condition != 0 ? 1 : 2);
    u8 *cursor = nullptr;
    SmLogRecord *record = smlog_alloc_record(SMLOG_CAT_DIAGNOSTICS, &cursor);
    if (record == nullptr) {
        return;
    }
    smlog_put_u32(&cursor, static_cast<u32>(sys_time_ms()));
    smlog_put_position(&cursor);
    smlog_put_u8(&cursor, g.condition != 0 ? TXSTAT_LOG_ON : TXSTAT_LOG_OFF);
    smlog_commit_record(record);
}

void settle_expired() {
    msg_alloc_call(TASK_PERS, log_condition, 1);  // the call carries no data
    msg_post(TASK_PERS);
}

}  // namespace

int txstat_is_transmitting(void) { return g.transmitting != 0 ? 1 : 0; }

void txstat_reset(void) {
    g.transmitting = 0;
    g.stored = 0;
}

void txstat_on_tx_start(const TaskMessage *message) {
    const u8 exclusive = feat_fn11_active();
    const u8 cls = exclusive != 0 ? exclusive : byte_at(message, 8);
    g.transmitting = 1;
    g.stored = byte_at(message, 9);
    send_ui(cls, TXSTAT_EVENT_STARTED, g.stored);
}

void txstat_on_tx_end(void) {
    g.transmitting = 0;
    g.stored = 0;
    feat_tx_end_hook();
    svcg_retry_pending();
    dreq_run_pending_release();
    dreq_finish_lone_base_start();
    scan_cmd_b_if_ready();
    sreq_end_active_on_event(SREQ_EVENT_TX_END);
    send_ui(feat_fn11_active() != 0 ? 1 : 0, TXSTAT_EVENT_ENDED, 0);
}

void txstat_on_prealert(void) {
    if (feat_alert_test() == 1) {
        send_ui(0, TXSTAT_EVENT_PREALERT, g.stored);
    }
}

void txstat_on_periodic_timer(void) {
    if (feat_periodic_timer_value() != 0) {
        send_ui(0, TXSTAT_EVENT_PERIODIC, g.stored);
    } else {
        msg_send_byte(TASK_CP, TXSTAT_MSG_PERIODIC_TO_CP, 0);
    }
}

void txstat_on_timeout(void) {
    feat_alert_start(TXSTAT_ALERT_TIMEOUT);
    feat_alert_stop(TXSTAT_ALERT_TIMEOUT);
}

void txstat_on_penalty(const TaskMessage *message) {
    u32 value = 0xFFFFFFFF;
    if (message->length >= 12) {
        std::memcpy(&value, reinterpret_cast<const u8 *>(message) + 8, sizeof value);
    }
    if (value == 0) {
        feat_alert_start(TXSTAT_ALERT_PENALTY);
    } else if (value == 1) {
        feat_alert_stop(TXSTAT_ALERT_PENALTY);
    } else {
        fatal(value, 1, SYS_HERE());  // our own session timers send only 0 and 1
    }
}

void txstat_on_condition(u8 on) {
    const u8 value = on != 0 ? 1 : 0;
    if (value == g.condition) {
        return;
    }
    g.condition = value;
    if (g.settle != nullptr) {
        tmr_delete(&g.settle);  // two changes within the settle time cancel each other
        return;
    }
    g.settle = tmr_create_callback(settle_expired);
    tmr_start(g.settle, TXSTAT_CONDITION_SETTLE_MS);
}

u8 txstat_condition(void) { return g.condition; }
bool txstat_condition_pending(void) { return g.settle != nullptr; }
