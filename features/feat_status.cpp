// features/feat_status.cpp
#include "features/feat_status.h"

#include <cstring>

#include "features/feat_geo_state.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

void record_call(void *payload) {
    GeoSelectionRecord s;
    static_assert(sizeof s == sizeof(FeatStatusRecord));
    std::memcpy(&s, payload, sizeof s);
    geo_zone_on_target(&s);
}

void request_call(void *payload) {
    SciFeatureRequest q;
    std::memcpy(&q, payload, sizeof q);
    geo_zone_on_single(q.kind, q.value);
}

}  // namespace

void feat_status_record_post(const FeatStatusRecord *record) {
    void *p = msg_alloc_call(TASK_PERS, record_call, sizeof(FeatStatusRecord));
    std::memcpy(p, record, sizeof(FeatStatusRecord));
    msg_post(TASK_PERS);
}

void feat_sci_request_post(const SciFeatureRequest *request) {
    void *p = msg_alloc_call(TASK_PERS, request_call, sizeof(SciFeatureRequest));
    std::memcpy(p, request, sizeof(SciFeatureRequest));
    msg_post(TASK_PERS);
}
