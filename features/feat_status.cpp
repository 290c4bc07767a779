// features/feat_status.cpp
#include "features/feat_status.h"

#include <cstring>

#include "runtime/message.h"
#include "runtime/task.h"

void feat_status_record_post(const FeatStatusRecord *record) {
    void *p = msg_alloc_call(TASK_PERS, feat_status_record_handle, sizeof(FeatStatusRecord));
    std::memcpy(p, record, sizeof(FeatStatusRecord));
    msg_post(TASK_PERS);
}

void feat_sci_request_post(const SciFeatureRequest *request) {
    void *p = msg_alloc_call(TASK_PERS, feat_sci_request_handle, sizeof(SciFeatureRequest));
    std::memcpy(p, request, sizeof(SciFeatureRequest));
    msg_post(TASK_PERS);
}
