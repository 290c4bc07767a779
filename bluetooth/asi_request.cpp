// bluetooth/asi_request.cpp
#include "bluetooth/asi_request.h"

#include <cstring>

#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct WorkCall {
    AsiRequest *request;
    void (*work)(AsiRequest *);
};

struct CompletionCall {
    AsiRequest *request;
    u8 final;
    AsiValues values;
};

void run_work(void *payload) {
    const WorkCall *c = static_cast<const WorkCall *>(payload);
    c->work(c->request);
}

void run_completion(void *payload) {
    const CompletionCall *c = static_cast<const CompletionCall *>(payload);
    AsiRequest *r = c->request;
    {
        KSchedGuard lock;
        if (r->state != ASI_RUNNING) {
            fatal(r->state, ASI_RUNNING, SYS_HERE());
        }
        if (c->final != 0) {
            r->state = ASI_IDLE;
        }
        --r->pending;
    }
    r->completion(r, c->final, &c->values);
}

}  // namespace

void asi_submit_to(u32 task, AsiRequest *request, AsiCompletionFn completion,
                   void (*work)(AsiRequest *)) {
    request->owner = task_current();
    request->state = ASI_POSTED;
    request->pending = 0;
    request->completion = completion;
    auto *c = static_cast<WorkCall *>(msg_alloc_call(task, run_work, sizeof(WorkCall)));
    c->request = request;
    c->work = work;
    msg_post(task);
}

void asi_submit(AsiRequest *request, AsiCompletionFn completion, void (*work)(AsiRequest *)) {
    asi_submit_to(TASK_BLUETOOTH_MAIN, request, completion, work);
}

void asi_take(AsiRequest *request) {
    KSchedGuard lock;
    if (request->state != ASI_POSTED) {
        fatal(request->state, ASI_POSTED, SYS_HERE());
    }
    request->state = ASI_RUNNING;
}

void asi_complete(AsiRequest *request, u8 final, const AsiValues *values) {
    KSchedGuard lock;
    if (request->state != ASI_RUNNING) {
        fatal(request->state, ASI_RUNNING, SYS_HERE());
    }
    ++request->pending;
    auto *c = static_cast<CompletionCall *>(
        msg_alloc_call(request->owner, run_completion, sizeof(CompletionCall)));
    c->request = request;
    c->final = final;
    if (values != nullptr) {
        c->values = *values;
    } else {
        std::memset(&c->values, 0, sizeof c->values);
    }
    msg_post(request->owner);
}

void asi_complete_plain(AsiRequest *request, u8 final) { asi_complete(request, final, nullptr); }
