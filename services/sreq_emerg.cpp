// services/sreq_emerg.cpp
#include "services/sreq_emerg.h"

#include "features/feat_emerg_proc.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/home_sel.h"
#include "services/sreq.h"
#include "storage/config_db.h"
#include "storage/config_get.h"

namespace {

constexpr u32 KIND_EMERG_GROUP = 46;
constexpr u32 EVENT_GROUP_ANSWERED = 23;
constexpr u16 NO_VALUE = 0xFFFF;

// The 8-byte client record of the request, freed by the manager.
struct GroupRequest {
    u32 node;
    u32 sub;
};

// Whatever became of the request, the start procedure hears of it once, from the PERS task's
// queue (never from inside a manager operation). It ignores an answer outside its group step.
void answer(void) {
    msg_post_call(TASK_PERS, [](void *) { feat_emerg_proc_group_done(); });
}

// The request became the active one: that is its answer; it ends at once.
void start(void *, u32) {
    answer();
    sreq_end_active_on_event(EVENT_GROUP_ANSWERED);
}
void complete(u32, u32, void *, u32) { answer(); }
void refused(u32, u32, void *) { answer(); }
// Its own end is not handed to the request below.
u32 filter_event(u32, void *) { return 1; }

const ServiceOps kGroupOps = {start, complete, filter_event, nullptr,
                              refused, nullptr, nullptr, nullptr};

}  // namespace

void sreq_emerg_group_request(u32 node, u32 sub) {
    auto *r = static_cast<GroupRequest *>(mem_alloc(sizeof(GroupRequest)));
    *r = GroupRequest{node, sub};
    (void)sreq_submit(SREQ_NO_CHANNEL, KIND_EMERG_GROUP, node, sub, r, &kGroupOps);
}

u16 sreq_get_selected_extra(void) {
    const u16 value = sreq_get_selected_value();
    if (value == NO_VALUE || !db_initialised() || !db_is_open(1)) {
        return NO_VALUE;
    }
    return cfg_entry_network(value);
}
