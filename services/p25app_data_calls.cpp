// services/p25app_data_calls.cpp: the data mode's call services: opening and closing the P25
// application's call-service slots.
#include "runtime/message.h"
#include "runtime/task.h"
#include "services/ids_monitor.h"
#include "services/p25app_data.h"
#include "services/p25app_emerg.h"
#include "services/p25app_slots.h"

void p25app_data_call_service_open(void) {
    if (!p25app_slots_started()) {
        p25app_slots_start(p25app_data_set_call_service);
        for (u32 type = 0; type < P25_SLOTS; ++type) {
            (void)p25app_slot_create(type);
        }
    }
    ids_monitor_init();
    msg_post_call(TASK_PERS, [](void *) { p25app_alarm_service_start(); });
}

void p25app_data_call_service_close(void) {
    p25app_data_mode_leave();
    p25app_slots_stop();
}

void p25app_data_call_service_poll(void) {
    const u32 slot = p25app_data_call_service();
    if (slot != P25APP_CALL_SERVICE_NONE) {
        p25app_slot_poll(slot);
    }
}
