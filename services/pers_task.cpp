// services/pers_task.cpp
#include "services/pers_task.h"

#include "services/acc_status.h"
#include "bluetooth/btcfg.h"
#include "lines/cadence.h"
#include "lines/ioline_func.h"
#include "ports/netser.h"
#include "features/feat_tprof.h"
#include "console/console.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "board/platform_table.h"

// MINIMAL BODY until services/ is built: only the network serial devices' registry starts here.
void pers_init(void) { netdev_registry_create(); }

// MINIMAL BODY until services/ is built: the Bluetooth settings request, the accessory status
// link's messages and the timer-profile requests go to their handlers.
static void pers_route_board_message(TaskMessage *message) {
    switch (message->id) {
    case BTCFG_MSG_REQUEST:
        btcfg_handle_request(message);
        break;
    case ACC_STATUS_MSG_PING:
        acc_status_ping();
        break;
    case ACC_STATUS_MSG_RESEND:
        acc_status_resend();
        break;
    case ACC_STATUS_MSG_SET: {
        if (message->length < 12) {
            break;
        }
        u32 value = 0;
        __builtin_memcpy(&value, msg_body(message), sizeof value);
        acc_status_set(value);
        break;
    }
    case ACC_STATUS_MSG_CONFIGURE:
        if (message->length >= 14) {
            acc_status_configure(message);
        }
        break;
    case FEAT_TPROF_MSG_REQUEST:
        if (message->length >= FEAT_TPROF_REQUEST_BYTES) {
            feat_tprof_handle_request(message);
        }
        break;
    default:
        break;
    }
}

// MINIMAL BODY until services/ is built: console replies go to the console transport; the alert
// cadences, the line module and the board-side handlers above see every message.
void pers_handle_message(TaskMessage *message) {
    if (message->id == CON_MSG_REPLY) {
        con_on_2400(message);
    }
    cadence_handle_message(message);
    ioline_handle_message(message);
    pers_route_board_message(message);
}

// The radio services' start, in the PERS task: the line module from database 1 with its first
// reports and line interrupts, then the test mode's console port.
static void pers_start_call(void *) {
    ioline_functions_init();
    cadence_init();
    ioline_start_reports();
    pers_start_ports();
}

// MINIMAL BODY until services/ is built: the start-up's last step starts only the line module and
// the serial-port roles of the radio services.
void pers_ui_start(void) { msg_post_call(TASK_PERS, pers_start_call); }

// MINIMAL BODY until the personalities are built: no handler runs.
const PersHandler kPersonalityTable[PERS_PERSONALITIES] = {};
// MINIMAL BODY until the personalities are built: task 10's messages are dropped.
void pers_task10_nop_handler(TaskMessage *) {}
// MINIMAL BODY until the personalities are built.
void pers_enter_power_down(void) {}
// MINIMAL BODY until the personalities are built.
void pers_post_personality_query(void) {}
bool pers_false(void) { return false; }
bool pers_false2(void) { return false; }
void pers_put_node_bytes(u8 *at8) { board_put_local_addresses(at8); }
// MINIMAL BODY until the personalities are built.
void pers_task_test_reset(void) {}
// MINIMAL BODY until the personalities are built.
void pers_set_personality_for_tests(u32) {}
