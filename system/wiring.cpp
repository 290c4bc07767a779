// system/wiring.cpp
#include "system/wiring.h"

#include "bluetooth/bt_pool.h"
#include "board/platform.h"
#include "callctl/cp_dsp_rx.h"
#include "callctl/cp_task.h"
#include "callctl/rfctl.h"
#include "callctl/rfctl_tx.h"
#include "callctl/sess.h"
#include "hooks/heap.h"
#include "net/llc.h"
#include "net/pdnet_sap.h"
#include "otap/activation/otap_switch.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/rf_start.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/rf_vco_cal.h"
#include "radio_hw/vann.h"
#include "runtime/bootargs.h"
#include "storage/config_db.h"
#include "storage/dbsnap.h"

namespace {
const CpRfOps kRfOps = {
    .rf_start = rf_start,
    .rf_stop = rf_stop,
    .vco_cal_load = rf_vco_cal_load,
    .vco_cal_start = rf_vco_cal_start,
};
const CpSapOps kSapOps = {.send_request = llc_on_send_request,
                          .run_indication = pdnet_sap_run_indication,
                          .release_unit = pdnet_sap_take_release,
                          .link_message = llc_handle_message};
const RfSupClientOps kRfSupClientOps = {
    .temperature_band = rfctl_sup_value,
    .supply_result = rfctl_sup_third,
    .external_condition = rfctl_sup_activity,
    .inhibit_reasons = sess_post_supervision_flags,
    .inhibit_token = rfctl_post_inhibit_token,
    .tx_cycle = nullptr,
    .tx_channel = nullptr,
};
}  // namespace

void sys_wire_layers(void) {
    // The release operators offer every pointer to the Bluetooth stack's pool first.
    mem_set_pool_owner(bt_pool_free_if_owned);
    // The shutdown before a restart into the loader or a power-down stops the DSP link first and
    // the board's devices last.
    sys_set_shutdown_hooks({.stop_links = dsp_mark_stopped, .stop_devices = board_shutdown});
    // The board layer's drivers and tasks reach the serial ports, the radio hardware and the GPS
    // receiver.
    sys_wire_board();
    // Call control reaches the P25 signalling layer: the received units and blocks, the
    // decoded messages, the receive decisions, the layer's start.
    sys_wire_p25();
    // The trunked site machine reaches the control-channel hunt, the site table and the link.
    sys_wire_site();
    // The request queue reaches call control's transmitter and the service-request manager;
    // call control's registration layer reaches the builders and the registry.
    sys_wire_requests();
    sys_wire_packet_data();
    // The DSP's opcodes reach the CP task's receivers (and opcode 5 RF control's report).
    cp_dsp_rx_register();
    // The DSP's in-band data path reaches the signalling classes' transmit path and bursts.
    sys_wire_signalling();
    // CP's start brings the RF section up (the DSP runs by then: IO_HI's start comes first), and
    // its start selection loads or calibrates the transmit VCO sensitivities.
    cp_set_rf_ops(kRfOps);
    // The packet-data clients' send requests reach the link control; the client registry's
    // indications for clients of the CP task, and the release of the units they received.
    cp_set_sap_ops(kSapOps);
    // The measurement reports (opcodes 1 to 4) reach the RF supervision in IO_HI, which leaves the
    // signal strength alone while call control is busy with a change, a job or a scan.
    rf_meas_register();
    rf_meas_set_busy_query(cp_is_busy);
    // The RF supervision's results reach radio channel control (the temperature band as the
    // supervision value, the external condition as the activity value, the latched supply
    // result), the session (the inhibit reasons) and the transmit arbitration (its token).
    rf_sup_set_client_ops(kRfSupClientOps);
    // The accessory lines reach the radio features, call control, location, the serial command
    // interface, the PERS radio state, the UI and instrumentation through their client table.
    sys_wire_lines();
    sys_wire_console();
    sys_wire_ui();
    // The PERS task reaches the packet-data personality and the port roles' clients.
    sys_wire_pers();
    sys_wire_sdi();
    // The transmit sources and the emergency reach the selection, the network and its services.
    sys_wire_tx_features();
    // The location report jobs reach the service-request manager and the report's road.
    sys_wire_location();
    // The radio features' operation registry reaches the radio services and the channel
    // context; the channel-mode switch reaches the audio side.
    sys_wire_features();
    sys_wire_audio();
    // The voice-announcement slots take the DSP's slot events and read data (opcodes 80 to 82);
    // the discovery snapshot counts the slots.
    vann_init();
    dbsnap_set_slot_count_source(vann_get_slot_count);
    // The databases open at start only when the boot switch word lets them (a trial of new
    // software that ran down keeps them closed).
    db_set_open_hook(otap_switch_boot_hook);
}
