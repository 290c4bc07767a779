// board/iolo.cpp
#include "board/iolo.h"
#include "platform/byteorder.h"

#include <cstring>

#include "BaseLibrary/small_services.h"
#include "board/adc.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "board/hal.h"
#include "board/iohi.h"
#include "board/motion.h"
#include "board/rtc.h"
#include "platform/kernel/kernel.h"
#include "storage/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

bool may_run(void) {
    return hal_input_state(IOLO_RUN_INPUT) != 0 && adc_supply_in_middle_band();
}

// Posted when input 27 or the supply's middle band changes: the waiting round's wake-up.
KSem g_may_run_changed;

void may_run_changed(void) { ksem_post(&g_may_run_changed); }

}  // namespace

// The clients above the board layer.
namespace {

IoloClientOps g_clients;

void call_client(void (*step)(void)) {
    if (step != nullptr) {
        step();
    }
}

}  // namespace

void iolo_set_client_ops(const IoloClientOps &ops) { g_clients = ops; }

void iolo_task_start(void) {
    const time_t now = rtc_get_time(nullptr);
    if (now != -1) {
        evlog_set_clock_ref(sys_time_us(), static_cast<u32>(now));
    }
    adc_calibrate();
    if (g_clients.rf_sup_start != nullptr && g_clients.rf_sup_start() == 0) {
        evlog_record(IOLO_EVLOG_NO_RF_SUPERVISION, SYS_HERE(), 0, 0);
    }
    if (g_clients.gps_driver_start != nullptr) {
        g_clients.gps_driver_start(nullptr);
    }
    const u32 present = g_clients.gps_info_register != nullptr
                            ? g_clients.gps_info_register(0, iolo_gps_present_changed)
                            : 0;
    iolo_gps_present_changed(present);
    hal_input_init();
    ksem_init(&g_may_run_changed, 0);
    hal_input_set_watch(IOLO_RUN_INPUT, may_run_changed);
    adc_set_supply_watch(may_run_changed);
    iohi_knobs_init();
    panel_accessory_start();
}

void iolo_gps_present_changed(u32 value) {
    u8 *message = static_cast<u8 *>(mem_alloc(IOLO_MSG_INPUT_BYTES));
    std::memset(message, 0, IOLO_MSG_INPUT_BYTES);
    const TaskMessage head = {static_cast<u16>(IOLO_MSG_INPUT_BYTES), IOLO_MSG_INPUT,
                              MSG_KIND_BUILT};
    std::memcpy(message, &head, sizeof head);
    message[8] = board_local_platform();
    message[10] = board_local_platform();
    const u32 state = value ^ 1;
    be32_put(message + 12, state);  // UI message words are big-endian
    be32_put(message + 16, IOLO_INPUT_ID_GPS);
    msg_send(TASK_PERS, IOLO_MSG_INPUT, reinterpret_cast<TaskMessage *>(message));
    if (value == 0 && g_clients.dsp_command != nullptr &&
        g_clients.dsp_command(IOLO_DSP_CMD_NO_GPS) != 0) {
        fatal(IOLO_DSP_CMD_NO_GPS, 0, SYS_HERE());
    }
}

void iolo_poll_thread(void) {
    // Until the radio may run: each round waits for a change of input 27 or of the supply's band,
    // or at most one poll period, so that the lower tasks run meanwhile and an idle board wakes
    // this task no more often than its polling does; a watchdog kick per round. The radio keeps
    // working while it waits, so the timers it deletes are reclaimed here too rather than piling
    // up on the heap.
    while (!may_run()) {
        gpio_poll_start_set();
        wdog_kick();
        hal_input_refresh();
        tmr_reclaim_deleted();
        ksem_timed_wait(&g_may_run_changed, kclock_ticks() + IOLO_POLL_MS / KCLOCK_TICK_MS);
    }
    gpio_poll_start_clear();
    u16 counter = 0;
    for (;;) {
        task_sleep_ms(IOLO_POLL_MS);
        tmr_reclaim_deleted();
        call_client(g_clients.gps_driver_poll);
        if (counter > IOLO_JOB_A_AFTER) {
            call_client(g_clients.dsp_post_peakmon_poll);
            counter = 0;
        }
        if (counter == IOLO_JOB_B_AT) {
            call_client(g_clients.dsp_post_resmon_poll);
        }
        ++counter;
        hal_input_refresh();
        motion_poll();
        rtc_service();
    }
}
