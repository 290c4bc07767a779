// services/sreq_call.cpp
#include "services/sreq_call.h"

#include <cstring>

#include "hooks/heap.h"
#include "p25sig/services/svc.h"
#include "p25sig/services/svc_alert.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/prio.h"
#include "services/sreq.h"
#include "storage/config_get.h"

namespace {

struct CallAnswer {
    SreqCallResultFn result;
    u32 cls;
    u32 code;
    u8 node;
    u8 sub;
};

struct AlarmAnswer {
    SreqAlarmResultFn result;
    u32 record[4];
};

void answer_alarm(SreqAlarmResultFn result, u32 first, u32 second) {
    AlarmAnswer a{result, {first, second, 0, 0}};
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        AlarmAnswer r;
        std::memcpy(&r, payload, sizeof r);
        r.result(r.record);
    }, sizeof a);
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_PERS);
}

// The one alarm request in flight: its requester until the result is given, the manager's
// client record while the manager holds it, and whether the alarm service is working for it.
struct AlarmRequest {
    SreqAlarmResultFn result;
    void *record;
    u32 kind;
    u8 sending;
    u8 cancelled;  // the requester withdrew it: it sends nothing when it starts
};
AlarmRequest g_alarm{};

struct AlarmRecord {
    u8 await;
};

void alarm_report(u32 first, u32 second) {
    const SreqAlarmResultFn fn = g_alarm.result;
    g_alarm.result = nullptr;
    if (fn != nullptr) {
        answer_alarm(fn, first, second);
    }
}

// The alarm service's one result: acknowledged, or sent where no answer is expected, is success.
void alarm_sent(int result) {
    if (g_alarm.sending == 0) {
        return;  // the request was ended first
    }
    g_alarm.sending = 0;
    const bool ok = result == SVC_RESULT_OK || result == SVC_RESULT_SENT;
    alarm_report(ok ? 0 : 1, ok ? 0 : static_cast<u32>(result));
    if (g_alarm.record != nullptr && sreq_get_active_kind() == g_alarm.kind) {
        sreq_end_active(0);  // the request holding the radio is this one
    }
}

void alarm_start(void *client, u32) {
    const auto *c = static_cast<const AlarmRecord *>(client);
    if (g_alarm.cancelled != 0) {
        sreq_end_active(0);
        return;
    }
    g_alarm.sending = 1;
    (void)svc_send_callalert(c->await, 0, alarm_sent);
}
void alarm_complete(u32, u32, void *, u32 result) {
    g_alarm.sending = 0;
    alarm_report(1, result);
}
void alarm_refused(u32, u32, void *) { alarm_report(1, SREQ_RESULT_FAILED); }
// Ended by an event while the alarm was on its way: the alarm stops and the request failed.
void alarm_ended(void *) {
    if (g_alarm.sending != 0) {
        g_alarm.sending = 0;
        svc_stop_callalert();
    }
    alarm_report(1, SREQ_RESULT_FAILED);
}
u32 alarm_release(void *client) {
    if (client == g_alarm.record) {
        g_alarm.record = nullptr;
    }
    alarm_report(1, SREQ_RESULT_FAILED);  // nothing left to report when the result was given
    return 1;
}

const ServiceOps kAlarmOps = {alarm_start, alarm_complete, nullptr,        nullptr,
                              alarm_refused, alarm_release, alarm_ended, nullptr};

}  // namespace

u8 sreq_post_call_request(SreqCallResultFn result, u8 node, u8 sub, u16 selection, u32 zero,
                          u32 timeout) {
    (void)zero;
    (void)timeout;  // the answer goes at once, well inside any time-out
    if (result == nullptr) {
        return 0;
    }
    u16 network = 0xFFFF;
    const bool free = cfg_channel_network_index(selection, &network) && sreq_get_active_kind() == 0;
    CallAnswer a{result, free ? SREQ_CALL_CLASS_GRANTED : SREQ_CALL_CLASS_REFUSED,
                 free ? 0 : SREQ_CALL_CODE_ASK_ACCESS, node, sub};
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        CallAnswer r;
        std::memcpy(&r, payload, sizeof r);
        r.result(r.cls, r.code, r.node, r.sub);
    }, sizeof a);
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_PERS);
    return 1;
}

u32 sreq_alarm_prepare(u16 channel, u8 *a, u8 *b, u32 value, u32 limit, u32 kind) {
    *a = SREQ_ALARM_UNPREPARED_A;
    *b = 0;
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network)) {
        return 0;
    }
    u32 level = PRIO_NONE;
    u32 count = 0;
    if (prio_select_for_call(channel, &level, &count, value, limit, kind) != 0 ||
        level >= PRIO_NONE) {
        return 0;
    }
    *a = static_cast<u8>(level);
    *b = static_cast<u8>(count);
    return 1;
}

void sreq_post_alarm_request(SreqAlarmResultFn result, const SreqAlarmBlock *block, u16 target,
                             u32 value, u16 channel, u32 context) {
    (void)value;
    (void)context;
    if (result == nullptr || block == nullptr) {
        return;
    }
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network)) {
        answer_alarm(result, 1, 2);
        return;
    }
    if (g_alarm.result != nullptr || g_alarm.record != nullptr) {
        answer_alarm(result, 1, 1);  // one alarm request at a time
        return;
    }
    auto *record = static_cast<AlarmRecord *>(mem_alloc(sizeof(AlarmRecord)));
    record->await = (block->flags & SREQ_ALARM_NO_ACK) != 0 ? 0 : 1;
    g_alarm = AlarmRequest{result, record, block->kind, 0, 0};
    (void)sreq_submit(target, block->kind, 0, 0, record, &kAlarmOps);
}

void sreq_alarm_request_cancel(void) {
    if (g_alarm.record == nullptr) {
        return;
    }
    alarm_report(1, SREQ_RESULT_FAILED);
    if (g_alarm.sending != 0) {
        g_alarm.sending = 0;
        if (sreq_get_active_kind() == g_alarm.kind) {
            sreq_end_active(0);
        }
        return;
    }
    g_alarm.cancelled = 1;  // still waiting for the radio
}

u8 sreq_alarm_request_pending(void) {
    return g_alarm.result != nullptr || g_alarm.record != nullptr ? 1 : 0;
}
