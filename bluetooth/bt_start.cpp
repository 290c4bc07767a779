// bluetooth/bt_start.cpp
#include "bluetooth/bt_start.h"

#include "bluetooth/bt_chip.h"
#include "bluetooth/bt_port.h"
#include "bluetooth/bt_uart.h"
#include "board/frontpanel.h"
#include "board/gpio.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/message.h"

namespace {

u32 g_state = BT_LAYER_STOPPED;
u32 g_users;
u32 g_stops;
AsiRequest *g_pending[2];
BtStepper g_stepper;
u32 g_fault;       // the fault of the start being ended, 0 for none
u32 g_last_fault;

void run_step(void *arg) {
    BtStepper *s = static_cast<BtStepper *>(arg);
    s->function(s);
}

void complete_waiting(u32 fault) {
    AsiValues v{};
    v.u0 = fault;
    for (u32 i = 0; i < g_users && i < 2; ++i) {
        if (g_pending[i] == nullptr) {
            fatal(i, g_users, SYS_HERE());
        }
        AsiRequest *r = g_pending[i];
        g_pending[i] = nullptr;
        asi_complete(r, 1, &v);
    }
}

void start_fault(s32 step) {
    g_fault = bt_raw_fault();
    g_last_fault = g_fault;
    evlog_record_input(BT_EVLOG_START_FAULT, SYS_HERE(), g_fault, static_cast<u32>(step));
    bt_step_done(&g_stepper);
    bt_uart_release();  // its detach finishes the fault (bt_stop_finish)
}

void start_step(BtStepper *s) {
    switch (s->state) {
    case 0:
        bt_raw_clear();
        board_supply_sub_acquire(BOARD_SUPPLY_SUB_BT);
        bt_uart_claim();
        bt_step_set(s, '=');
        return;
    case '=':
        panel_accessory_sequence();
        bt_step_next(s, 'C');
        return;
    case 'C':
        if (bt_chip_detect() == 0 || bt_chip_patch() == 0 || bt_raw_fault() != BT_FAULT_NONE) {
            start_fault('C');
            return;
        }
        bt_step_next(s, 'L');
        return;
    case 'L':
        bt_uart_hooks_install();
        bt_cfg_init();
        bt_step_next(s, 'T');
        return;
    case 'T':
        bt_step_done(s);
        if (g_state != BT_LAYER_STARTING) {
            fatal(g_state, BT_LAYER_STARTING, SYS_HERE());
        }
        g_state = BT_LAYER_RUNNING;
        complete_waiting(0);
        return;
    default: fatal(static_cast<u32>(s->state), 0, SYS_HERE());
    }
}

void start_work(AsiRequest *r) {
    asi_take(r);
    ++g_users;
    if (g_state == BT_LAYER_RUNNING) {
        AsiValues v{};
        asi_complete(r, 1, &v);
        return;
    }
    if (g_users > 2) {
        fatal(g_users, 2, SYS_HERE());
    }
    g_pending[g_users - 1] = r;
    if (g_state == BT_LAYER_STARTING) {
        return;
    }
    g_state = BT_LAYER_STARTING;
    g_fault = 0;
    // The kit's handler list is emptied by the service interface at its own start.
    bt_step_init(&g_stepper, start_step);
    bt_step_restart(&g_stepper);
}

void stop_work(AsiRequest *r) {
    asi_take(r);
    if (g_state != BT_LAYER_RUNNING || g_users == 0) {
        fatal(g_state, g_users, SYS_HERE());
    }
    if (g_stops > 1) {
        fatal(g_stops, g_users, SYS_HERE());
    }
    g_pending[g_stops] = r;
    ++g_stops;
    if (g_stops < g_users) {
        g_pending[g_stops - 1] = nullptr;
        asi_complete_plain(r, 1);
        return;
    }
    bt_uart_release();
}

}  // namespace

void bt_step_init(BtStepper *s, BtStepFn fn) {
    s->state = 0;
    s->function = fn;
}
void bt_step_restart(BtStepper *s) {
    s->state = 0;
    s->function(s);
}
void bt_step_next(BtStepper *s, s32 state) {
    s->state = state;
    bt_step_schedule(s);
}
void bt_step_set(BtStepper *s, s32 state) { s->state = state; }
void bt_step_done(BtStepper *s) { s->state = BT_STEP_DONE; }
void bt_step_schedule(BtStepper *s) { task_call_when_idle(run_step, s); }

void bt_start(AsiRequest *request, AsiCompletionFn completion) {
    asi_submit(request, completion, start_work);
}

void bt_stop(AsiRequest *request, AsiCompletionFn completion) {
    asi_submit(request, completion, stop_work);
}

void bt_start_resume(void) { bt_step_schedule(&g_stepper); }

void bt_stop_finish(void) {
    panel_accessory_off(1);
    if (g_fault != 0) {
        // A start fault: Bluetooth stays off and every waiting start learns why.
        panel_accessory_off(0);
        board_supply_sub_release(BOARD_SUPPLY_SUB_BT);
        g_state = BT_LAYER_STOPPED;
        complete_waiting(g_fault);
        g_fault = 0;
        g_users = 0;
        g_stops = 0;
        return;
    }
    g_state = BT_LAYER_STOPPED;
    if (g_stops != 0) {
        AsiRequest *r = g_pending[g_stops - 1];
        g_pending[g_stops - 1] = nullptr;
        if (r != nullptr) {
            asi_complete_plain(r, 1);
        }
    }
    g_users = 0;
    g_stops = 0;
}

u32 bt_layer_state(void) { return g_state; }
u32 bt_layer_users(void) { return g_users; }
u32 bt_last_start_fault(void) { return g_last_fault; }

void bt_start_reset_for_tests(void) {
    g_state = BT_LAYER_STOPPED;
    g_users = 0;
    g_stops = 0;
    g_pending[0] = g_pending[1] = nullptr;
    g_fault = 0;
    g_last_fault = 0;
}
