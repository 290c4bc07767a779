// services/dreq_queue.cpp: the data request queue's slots, chain and accessors.
#include "services/dreq_queue.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

namespace {

struct DataRequestQueue {
    u8 first_activation;
    u8 list_wait;
    u32 head;
    u32 active;
    u32 return_index;
    u32 starting;
    DataRequest *slots[DREQ_SLOTS];
};

DataRequestQueue queue = {0, 0, 0, DREQ_NONE, DREQ_NONE, DREQ_NONE, {}};

// The request in index, or null for an empty slot; an index above 4 is a bounds fault.
DataRequest *slot_at(u32 index, const void *caller) {
    if (index >= DREQ_SLOTS) fatal(index, DREQ_SLOTS, caller);
    return queue.slots[index];
}

#define SLOT(index) slot_at((index), __builtin_return_address(0))

u32 first_free_slot(void) {
    for (u32 i = 0; i < DREQ_SLOTS; ++i) {
        if (queue.slots[i] == nullptr) return i;
    }
    return DREQ_NONE;
}

}  // namespace

void dreq_queue_reset(void) {
    queue = DataRequestQueue{0, 0, 0, DREQ_NONE, DREQ_NONE, DREQ_NONE, {}};
}

DataRequest *dreq_alloc_record(void) {
    auto *record = static_cast<DataRequest *>(mem_calloc(1, sizeof(DataRequest)));
    record->linked = DREQ_NONE;
    return record;
}

u32 dreq_slot_alloc(DataRequest *record) {
    const u32 index = first_free_slot();
    if (index != DREQ_NONE) queue.slots[index] = record;
    return index;
}

bool dreq_slot_free(void) { return first_free_slot() != DREQ_NONE; }

u32 dreq_insert(DataRequest *record) {
    // The queue holds the base request and four client requests; a sixth request is refused
    // before the chain is touched.
    if (!dreq_slot_free()) {
        evlog_record(DREQ_EVLOG_QUEUE_FULL, __builtin_return_address(0), record->priority,
                     record->type);
        return DREQ_NONE;
    }
    record->next = DREQ_NONE;
    DataRequest *head = SLOT(queue.head);
    if (head == nullptr || record->priority >= head->priority) {
        const u32 index = dreq_slot_alloc(record);
        if (head != nullptr) record->next = queue.head;
        queue.head = index;
        return index;
    }
    const u32 index = dreq_slot_alloc(record);
    u32 at = queue.head;
    for (u32 step = 0; step < DREQ_SLOTS; ++step) {
        DataRequest *here = SLOT(at);
        if (here == nullptr) fatal(at, step, SYS_HERE());
        const u32 next = here->next;
        if (next != DREQ_NONE && SLOT(next) == nullptr) fatal(at, next, SYS_HERE());
        if (next == DREQ_NONE || SLOT(next)->priority <= record->priority) {
            record->next = next;
            here->next = index;
            if (SLOT(at)->next != index) fatal(at, index, SYS_HERE());
            return index;
        }
        at = next;
    }
    fatal(index, DREQ_SLOTS, SYS_HERE());
}

void dreq_remove(u32 index) {
    if (queue.active == index) queue.active = DREQ_NONE;
    DataRequest *record = SLOT(index);
    if (record == nullptr) return;
    if (index == queue.head) {
        // The base request stays at the bottom while anything waits above it: the last request
        // leaving means the machine lost its base.
        if (record->next == DREQ_NONE) fatal(index, 0, SYS_HERE());
        queue.head = record->next;
    } else {
        u32 before = DREQ_NONE;
        for (u32 i = 0; i < DREQ_SLOTS; ++i) {
            if (queue.slots[i] != nullptr && queue.slots[i]->next == index) {
                before = i;
                break;
            }
        }
        if (before == DREQ_NONE) fatal(index, 1, SYS_HERE());
        queue.slots[before]->next = record->next;
    }
    queue.slots[index] = nullptr;
    mem_free(record);
}

u8 dreq_get_first_activation(void) { return queue.first_activation; }
void dreq_set_first_activation(u8 value) { queue.first_activation = value; }
u8 dreq_get_list_wait(void) { return queue.list_wait; }
void dreq_set_list_wait(u8 value) { queue.list_wait = value; }

// --- Accessors.

u8 dreq_head_present(void) { return SLOT(queue.head) != nullptr; }

u8 dreq_is_valid(u32 index) { return index < DREQ_SLOTS && queue.slots[index] != nullptr; }

u32 dreq_get_head(void) { return queue.head; }

u32 dreq_get_next(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->next : DREQ_NONE;
}

u32 dreq_get_active(void) { return queue.active; }
void dreq_set_active(u32 index) { queue.active = index; }
u32 dreq_get_return_index(void) { return queue.return_index; }
void dreq_set_return_index(u32 index) { queue.return_index = index; }
u32 dreq_get_starting(void) { return queue.starting; }
void dreq_set_starting(u32 index) { queue.starting = index; }

u32 dreq_head_type(void) { return dreq_get_type(queue.head); }
u32 dreq_get_type(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->type : DREQ_TYPE_NONE;
}

u32 dreq_get_word1(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->word1 : 12;
}

u32 dreq_get_word2(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->word2 : 8;
}

u32 dreq_head_priority(void) { return dreq_get_priority(queue.head); }
u32 dreq_get_priority(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->priority : 0;
}

u8 dreq_list_mode_is_1(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->list_mode == 1;
}

u8 dreq_list_mode_is_0(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->list_mode == 0;
}

u8 dreq_list_plain(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->list_mode == 0 && r->list_extra == 0;
}

u8 dreq_head_is_client(void) { return dreq_is_client(queue.head); }
u8 dreq_is_client(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->base == 0;
}

u8 dreq_head_is_base(void) { return dreq_is_base(queue.head); }
u8 dreq_is_base(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->base == 1;
}

u32 dreq_get_state(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->state : 0;
}

void dreq_set_state(u32 index, u32 state) {
    if (DataRequest *r = SLOT(index)) {
        if (r->state != state) {
            r->failed_for_good = 0;
        }
        r->state = state;
    }
}

u8 dreq_failed_for_good(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->failed_for_good : 0;
}

void dreq_set_failed_for_good(u32 index) {
    if (DataRequest *r = SLOT(index)) r->failed_for_good = 1;
}

void dreq_clear_attempts(u32 index) {
    if (DataRequest *r = SLOT(index)) r->attempts = 0;
}

void dreq_count_attempt(u32 index) {
    if (DataRequest *r = SLOT(index)) r->attempts += 1;
}

u8 dreq_attempts_used_up(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->attempts > 2;
}

void dreq_mark_interrupted(u32 index) {
    DataRequest *r = SLOT(index);
    if (r == nullptr) return;
    r->interrupted = 1;
    if (r->ops != nullptr && r->ops->interrupted != nullptr) {
        r->ops->interrupted(index, r->word1, r->word2);
    }
}

u8 dreq_was_interrupted(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->interrupted : 0;
}

void dreq_clear_interrupted(u32 index) {
    if (DataRequest *r = SLOT(index)) r->interrupted = 0;
}

u16 dreq_head_target(void) { return dreq_get_target(queue.head); }
u16 dreq_get_target(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->target : DREQ_NO_TARGET;
}

void dreq_set_target(u32 index, u16 target) {
    if (DataRequest *r = SLOT(index)) r->target = target;
}

u16 dreq_get_target2(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->target2 : DREQ_NO_TARGET;
}

u8 dreq_is_no_wait(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->no_wait == 1;
}

u32 dreq_get_linked(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->linked : DREQ_NONE;
}

void dreq_set_linked(u32 index, u32 linked) {
    if (DataRequest *r = SLOT(index)) r->linked = linked;
}

const DataRequestOps *dreq_get_ops(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->ops : nullptr;
}

DreqFinishedFn dreq_get_finished_hook(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->ops ? r->ops->finished : nullptr;
}

DreqFailedFn dreq_get_failed_hook(u32 index) {
    const DataRequest *r = SLOT(index);
    return r && r->ops ? r->ops->failed : nullptr;
}

u8 dreq_started_reported(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->started_reported : 1;
}

void dreq_set_started_reported(u32 index) {
    if (DataRequest *r = SLOT(index)) r->started_reported = 1;
}

u8 dreq_get_channel_option(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->channel_option : 0;
}

u8 dreq_get_client_byte(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->client_byte : 0;
}

u8 dreq_get_base_byte(u32 index) {
    const DataRequest *r = SLOT(index);
    return r ? r->base_byte : 0;
}
