// services/pers_task.cpp
#include "services/pers_task.h"
#include "services/prio.h"
#include "services/sproc.h"

#include <cstring>

#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btcfg.h"
#include "callctl/chan_change.h"
#include "board/platform_table.h"
#include "features/feat_appf.h"
#include "features/feat_emerg.h"
#include "features/feat_curnet.h"
#include "features/feat_geo.h"
#include "features/feat_geo_state.h"
#include "features/feat_preset.h"
#include "features/feat_rxmode.h"
#include "features/feat_tgtsess.h"
#include "features/feat_pers.h"
#include "features/feat_persinit.h"
#include "features/feat_radio_event.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lines/cadence.h"
#include "lines/ioline_func.h"
#include "ports/netser.h"
#include "radio_hw/plat_sel.h"
#include "runtime/msg_stats.h"
#include "services/head_link.h"
#include "services/ids_group.h"
#include "services/ind.h"
#include "services/ids_secure.h"
#include "services/keys.h"
#include "services/p25app.h"
#include "services/p25app_reg.h"
#include "services/p25app_regroup.h"
#include "runtime/task.h"
#include "services/pers_ports.h"
#include "services/pers_state.h"
#include "services/pers_task_handlers.h"
#include "services/rsvc.h"
#include "services/rsvc_main.h"
#include "sockets/net_socket.h"

namespace {


constexpr u32 PERS_LATENCY_ENTRIES = 20;

// The board layer's messages to the PERS task: the Bluetooth settings request, the alert cadences
// and the line module (the accessory status link's and the timer-profile requests are served by
// the pre-processing's board-request stage).
void pers_route_board_message(TaskMessage *message) {
    cadence_handle_message(message);
    ioline_handle_message(message);
    if (message->id == BTCFG_MSG_REQUEST) {
        btcfg_handle_request(message);
    }
    if (message->id == BTAPP_MSG_UI_REQUEST) {
        btapp_on_ui_request(message);
    }
}

// The packet-data personality's handler until system/ installs it: the normal handler.
void pers_packet_data_default(TaskMessage *message) {
    if (pers_hooks().packet_data_handler != nullptr) {
        pers_hooks().packet_data_handler(message);
    } else {
        pers_normal_handler(message);
    }
}

// The power-down personality: the radio features' handler once installed.
void pers_power_down_default(TaskMessage *message) {
    if (pers_hooks().power_down_handler != nullptr) {
        pers_hooks().power_down_handler(message);
    }
}

constexpr bool pers_preprocessed_block(u32 block) {
    return block == 1 || block == 7 || block == 8 || block == 9 || block == 11;
}

constexpr bool pers_personality_block(u32 block) {
    return block == 3 || block == 5 || block == 7 || block == 10 || block == 20 || block == 24;
}

}  // namespace

const PersHandler kPersonalityTable[PERS_PERSONALITIES] = {
    pers_startup_handler,       // 0 start-up
    pers_normal_handler,        // 1 normal operation
    pers_packet_data_default,   // 2 packet data
    pers_test_handler,          // 3 test operation
    pers_common_handler,        // 4 halted after a start-up fault
    pers_common_handler,        // 5 key loading
    pers_power_down_default,    // 6 power-down
};


void pers_init(void) {
    net_service_init(1, 1);  // the IP stack, its timers and forwarding, before any client
    netdev_registry_create();
    if (pers_hooks().location_init != nullptr) {
        pers_hooks().location_init();  // the GPS fix subscription list
    }
    feat_persinit_list_init();  // the start-up listener list, before any listener
    rsvc_init();
    // The selection's start-up listener; its hooks cleared before any service installs one.
    plat_sel_init([](void (*listener)(u32)) { return feat_persinit_add_listener(listener) != 0; });
    prio_init();  // the kept priority level and operating mode
    sproc_reset();  // the procedure slots and their machines, the sequencers, the short requests
    feat_radio_event_init();
    // The operation registry with the transmit sources, then the emergency controller.
    feat_appf_init();
    feat_emerg_init();
    feat_current_network_reset();
    feat_rxmode_init();
    feat_preset_init();
    feat_tgtsess_init();  // the addressed target requests and their keys  // the network preset (NV item 110) and the source-driven list's sources
    geo_switch_init();  // the geofence switch and its zone state (NV items 15 and 57)
    chan_change_start_up();  // the channel-change procedure, with its power-down hook
    p25app_clear_reg_listeners();
    ids_group_init();  // the affiliation timer and the saved group selection (NV 59)
    ind_init(IND_INITIAL_WORD);  // the indication state word
    p25app_hooks_create();       // the P25 application's hook list
    p25app_startup_reset();      // the ID history and the list views' list
    p25app_regroup_init();  // the regroup table's subscriptions and registration listener
    if (pers_hooks().location_start != nullptr) {
        pers_hooks().location_start();  // the location-report service and its position trigger
    }
    cpsvc_init_indications(cpsvc_install_battery_hook());
    msg_table_init(PERS_LATENCY_ENTRIES, PERS_MSG_LATENCY_SAMPLE, TASK_PERS);
    if (pers_hooks().net_start != nullptr) {
        // The network service with forwarding, its settings, the data services' record lists,
        // the receive gate's network client.
        pers_hooks().net_start();
    }
    if (pers_hooks().serial_start != nullptr) {
        // The serial side's session time-out, the data clients, the hardware start listener,
        // the port classes.
        pers_hooks().serial_start();
    }
    keys_init_all_options();
    ids_selection_init();  // after the key store: the secure switch and user key (NV 13)
    cpsvc_clear_pending();
    head_link_start();  // a remote head on the link announces itself
}

void pers_handle_message(TaskMessage *message) {
    if (geo_ui_prefilter(message) != 0) {
        return;
    }
    const MessageId id = message->id;
    if (id != 0) {
        pers_route_board_message(message);
        const u32 block = static_cast<u32>(id) >> 10;
        if (pers_preprocessed_block(block)) {
            rsvc_preprocess(message);
        }
        if (pers_personality_block(block)) {
            const u32 personality = pers_get_personality();
            if (personality >= PERS_PERSONALITIES) {
                fatal(personality, id, SYS_HERE());
            }
            kPersonalityTable[personality](message);
        }
    }
    if (pers_hooks().api_dispatch_event != nullptr) {
        pers_hooks().api_dispatch_event(message);
    }
}


// The start-up's last step: the line module from database 1 with its first reports and line
// interrupts, then the start decision.
static void pers_start_call(void *) {
    ioline_functions_init();
    cadence_init();
    ioline_start_reports();
    rsvc_post_start_state();
}

void pers_ui_start(void) { msg_post_call(TASK_PERS, pers_start_call); }

void pers_task_test_reset(void) {
    pers_set_hooks({});
    pers_state_test_reset();
    pers_handlers_test_reset();
}

void pers_set_personality_for_tests(u32 personality) { pers_set_personality(personality); }
