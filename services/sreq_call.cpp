// services/sreq_call.cpp
#include "services/sreq_call.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"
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

}  // namespace

// MINIMAL BODY until the radio services' call request is built: every call request is granted
// at once (class 2, code 0), as a direct transmission would be.
u8 sreq_post_call_request(SreqCallResultFn result, u8 node, u8 sub, u16 selection, u32 zero,
                          u32 timeout) {
    (void)selection;
    (void)zero;
    (void)timeout;
    if (result == nullptr) {
        return 0;
    }
    CallAnswer a{result, SREQ_CALL_CLASS_GRANTED, 0, node, sub};
    void *p = msg_alloc_call(TASK_PERS, [](void *payload) {
        CallAnswer r;
        std::memcpy(&r, payload, sizeof r);
        r.result(r.cls, r.code, r.node, r.sub);
    }, sizeof a);
    std::memcpy(p, &a, sizeof a);
    msg_post(TASK_PERS);
    return 1;
}

// MINIMAL BODY until the radio services' alarm request is built: no context is prepared.
u32 sreq_alarm_prepare(u16 channel, u8 *a, u8 *b, u32 value, u32 limit, u32 kind) {
    (void)channel;
    (void)value;
    (void)limit;
    (void)kind;
    *a = SREQ_ALARM_UNPREPARED_A;
    *b = 0;
    return 0;
}

// MINIMAL BODY until the radio services' alarm request is built: a channel with a network
// answers that the request could not be sent (1, 1), so the acknowledged alarm counts a failed
// attempt and tries again after its interval.
void sreq_post_alarm_request(SreqAlarmResultFn result, const SreqAlarmBlock *block, u16 target,
                             u32 value, u16 channel, u32 context) {
    (void)block;
    (void)target;
    (void)value;
    (void)context;
    if (result == nullptr) {
        return;
    }
    u16 network = 0xFFFF;
    if (!cfg_channel_network_index(channel, &network)) {
        answer_alarm(result, 1, 2);
        return;
    }
    answer_alarm(result, 1, 1);
}
