// serial/sci_otap.cpp
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_report.h"

namespace {
void send_progress(void *payload) {
    const auto *record = static_cast<const SciOtapProgress *>(payload);
    sci_send_progress_report(SCI_EVENT_OTAP_PROGRESS, record->code, record->sufi);
}
}  // namespace

// MINIMAL BODY until the serial command interface is built: the record goes to the PERS task,
// which hands it to the report sender (itself a minimal body: no interface is open to carry it).
void sci_post_otap_progress(const SciOtapProgress *record) {
    auto *copy =
        static_cast<SciOtapProgress *>(msg_alloc_call(TASK_PERS, send_progress, sizeof(*record)));
    *copy = *record;
    msg_post(TASK_PERS);
}
