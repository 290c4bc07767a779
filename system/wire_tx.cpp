// system/wire_tx.cpp: what the transmit sources and the emergency controller (features/) reach
// of the radio services, call control and the platform: the active selection, the current
// network, the group or link state, the network mode. Entries left empty take the answer each
// table names (the services behind them are not in this radio yet).
#include "callctl/chan_ctx.h"
#include "features/feat_cfg.h"
#include "features/feat_emerg.h"
#include "features/feat_emerg_proc.h"
#include "features/feat_ptt.h"
#include "radio_hw/plat_sel.h"
#include "services/scan_state.h"
#include "storage/db_image.h"
#include "system/wiring.h"

void sys_wire_tx_features(void) {
    FeatPttOps ptt{};
    ptt.group_or_link_usable = [] { return static_cast<u8>(sreq_group_or_link_usable() != 0); };
    ptt.net_mode_one = [] { return static_cast<u8>(chan_is_net_mode_one() != 0); };
    ptt.active_selection = plat_get_active_sel_id;
    ptt.current_network = chan_get_network_index;
    feat_ptt_set_ops(&ptt);

    FeatEmergOps emerg{};
    // Option 0x11544 of the current network: the network runs emergencies as alarms.
    emerg.net_alarm_option = [] {
        return static_cast<u8>(
            feat_cfg_or(db_field_id(1, 0x15, 0x44), chan_get_network_index(), 0) != 0);
    };
    feat_emerg_set_ops(&emerg);

    FeatEmergProcOps proc{};
    proc.active_selection = plat_get_active_sel_id;
    feat_emerg_proc_set_ops(&proc);
}
