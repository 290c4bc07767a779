// system/wire_console.cpp: the console's callbacks and the '^' path from its port to the
// power-down loop.
#include "callctl/chan_record.h"
#include "callctl/feat_rxgate.h"
#include "callctl/sess.h"
#include "console/console.h"
#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "features/feat_power.h"
#include "features/feat_inhibit.h"
#include "bluetooth/btcmd.h"
#include "board/gpio.h"
#include "instrumentation/commands/board_log_cmds.h"
#include "instrumentation/commands/sysman_ident.h"
#include "instrumentation/commands/sysman_lines.h"
#include "instrumentation/instr.h"
#include "instrumentation/instr_audtest.h"
#include "instrumentation/instr_gate_watch.h"
#include "location/acc.h"
#include "location/disp_test.h"
#include "location/gps_console.h"
#include "radio_hw/audio_path.h"
#include "radio_hw/rf_lines.h"
#include "radio_hw/vann_console.h"
#include "otap/activation/otap_console.h"
#include "runtime/bootargs.h"
#include "keys/instr_crypto.h"
#include "services/ind.h"
#include "p25sig/debug/p25ovr_console.h"
#include "p25sig/debug/p25call_console.h"
#include "p25sig/debug/p25chan_console.h"
#include "p25sig/debug/p25p2_console.h"
#include "p25sig/debug/p25log_tsbk.h"
#include "p25sig/debug/p25trk_console.h"
#include "services/instr_chansel.h"
#include "services/p25svc_console.h"
#include "services/instr_txtest.h"
#include "system/powerdown.h"
#include "system/wiring.h"

void sys_console_inhibit(u32 state) {
    if (state == FEAT_INHIBIT_NORMAL) {
        feat_inhibit_clear_by_command(sys_boot_mode_char() == '%');
    } else {
        feat_inhibit_set(state, FEAT_INHIBIT_SOURCE_SERVICES);
    }
}

namespace {
// 712's switches: the receive-modem data logging is the DSP's frame forwarding (message 74), the
// DSP data logging its burst forwarding (message 75).
void rx_forward(u32 on) {
    if (on != 0) {
        board_frame_forward_enable();
    } else {
        board_frame_forward_disable();
    }
}
void burst_forward(u32 on) {
    if (on != 0) {
        board_burst_forward_enable();
    } else {
        board_burst_forward_disable();
    }
}
const BoardLogOps kBoardLogOps = {sess_select_mpu, rx_forward, burst_forward};
// The gate watch is a client of call control's receive-audio gate.
const InstrGateOps kGateOps = {feat_rxgate_post_client, feat_rxgate_post_remove_client};
// The test personality's entry (in the CP task): the audio layer's tone level, the framed-data
// sync words' load, call control's test-mode channel flag and its selection of no channel (nothing
// to release when none is selected already).
void select_no_channel(void) {
    if (chan_get_requested_channel() != CHAN_NONE) {
        (void)chan_select(CHAN_NONE, 0, nullptr);
    }
}
const InstrTestEntryOps kTestEntryOps = {audio_get_tone_level, feat_vdata_load_sync_words,
                                         chan_set_test_mode_flag, select_no_channel};
// 374's power control lines: the RF section's and the transmitter's in the RF FPGA, the board's
// in the board control register.
template <RfLine L>
void rf_line_set_on(void) {
    rf_line_switch(L, 1);
}
template <RfLine L>
void rf_line_set_off(void) {
    rf_line_switch(L, 0);
}
template <RfLine L>
u32 rf_line_read(void) {
    return rf_line_on(L);
}
template <RfLine L>
constexpr SysmanPowerLineOps rf_line_ops() {
    return {rf_line_set_on<L>, rf_line_set_off<L>, rf_line_read<L>};
}
constexpr SysmanPowerLineOps kLine3v0 = rf_line_ops<RfLine::ANALOG_3V0>();
constexpr SysmanPowerLineOps kLineSynth = rf_line_ops<RfLine::SYNTH>();
constexpr SysmanPowerLineOps kLineRx = rf_line_ops<RfLine::RX>();
constexpr SysmanPowerLineOps kLineTxEnable = rf_line_ops<RfLine::TX_ENABLE>();
constexpr SysmanPowerLineOps kLineTxInhibit = rf_line_ops<RfLine::TX_INHIBIT>();
constexpr SysmanPowerLineOps kLineRxAdc = rf_line_ops<RfLine::CODEC_RX_ADC>();
constexpr SysmanPowerLineOps kLineDsp = {board_ctrl_dsp_run_set, board_ctrl_dsp_run_clear,
                                         board_ctrl_dsp_run_read};
constexpr SysmanPowerLineOps kLineVoiceCodec = {board_ctrl_codec_voice_set, board_ctrl_codec_voice_clear,
                                                board_ctrl_codec_voice_read};
constexpr SysmanPowerLineOps kLineMmi = {board_ctrl_mmi_run_set, board_ctrl_mmi_run_clear,
                                         board_ctrl_mmi_run_read};
constexpr SysmanPowerLineOps kLineBtClock = {board_ctrl_bt_clock_set, board_ctrl_bt_clock_clear,
                                             board_ctrl_bt_clock_read};
constexpr struct {
    u32 code;
    const SysmanPowerLineOps *ops;
} kPowerLines[] = {
    {1, &kLine3v0},    {21, &kLineSynth},      {41, &kLineRx},  {42, &kLineTxEnable}, {43, &kLineTxInhibit},
    {61, &kLineDsp},   {62, &kLineRxAdc},      {63, &kLineVoiceCodec}, {81, &kLineMmi}, {82, &kLineBtClock},
};
// The P25 layers' console commands: the trunking link-control override (761), in the CP task
// with the trunking layer; the site table listing and the TSBK logging tables (760, 762, 763), in
// the CP task too; the P25 call parameters, the DSP's P25 switch and setting and call control's
// options.
constexpr struct {
    u32 id;
    InstrHandler handler;
} kP25Commands[] = {
    {P25OVR_CONSOLE_ID, p25ovr_console},
    {P25TRK_SITES_ID, p25trk_sites_console},
    {P25LOG_OSP_TAG, p25trk_osp_console},
    {P25LOG_ISP_TAG, p25trk_isp_console},
    {P25LOG_FILTER_TAG, p25trk_filter_console},
    {P25CALL_DSP_SWITCH_ID, p25call_dsp_switch_console},
    {P25CALL_COUNTERS_ID, p25call_counters_console},
    {P25CALL_DSP_SETTING_ID, p25call_dsp_setting_console},
    {P25CALL_RX_CALL_ID, p25call_rx_call_console},
    {P25CALL_TX_PARAMS_ID, p25call_tx_params_console},
    {P25CALL_DEFAULT_MODE_ID, p25call_option_console},
    {P25CALL_TX_LIMIT_ID, p25call_option_console},
    {P25CALL_HOLD_ID, p25call_option_console},
    {P25CALL_MODE3_ID, p25call_option_console},
    {P25CALL_MONITOR_ID, p25call_monitor_console},
    {P25CALL_METRIC_ID, p25call_metric_console},
    {P25CALL_RX_MODE_ID, p25call_rx_mode_console},
    {P25CALL_SYMBOL_WINDOW_ID, p25call_symbol_window_console},
    {P25CHAN_STATUS_ID, p25chan_status_console},
    {P25CHAN_PARAMS_ID, p25chan_params_console},
    {P25CHAN_TEST_BLOCK_ID, p25chan_test_block_console},
    {P25P2_SETUP_ID, p25p2_setup_console},
    {P25P2_DEBUG_ID, p25p2_debug_console},
    {P25P2_LOGGER_ID, p25p2_logger_console},
    {P25SVC_MFR_TEST_ID, p25svc_mfr_test_console},
    {P25SVC_PD_TEST_ID, p25svc_pd_test_console},
    {P25SVC_KEY_LIST_ID, p25svc_key_list_console},
    {P25SVC_OPTION_ID, p25svc_option_console},
};
}  // namespace

void sys_wire_console(void) {
    // The console hands every parsed command to the instrumentation dispatcher, and a '^' typed
    // on it asks the power-down feature for a power-down.
    con_set_dispatcher(instr_sys_dispatch);
    // Table A's commands whose handlers live above the instrumentation.
    instr_register_handler(OTAP_CONSOLE_COMMAND, otap_console_cmd);
    // The voice announcements' slot, playback and recorder commands (515 to 518).
    instr_register_handler(VANN_CMD_UNSUPPORTED, sysman_cmd_va_unsupported);
    instr_register_handler(VANN_CMD_PLAYBACK, sysman_cmd_playback);
    instr_register_handler(VANN_CMD_SLOT, sysman_cmd_va_slot);
    instr_register_handler(VANN_CMD_RECORDING, sysman_cmd_recording);
    instr_register_handler(BTCMD_COMMAND_ID, btcmd_si_handler);
    // The display test patterns: a system command and an instrumentation command of one handler.
    instr_register_handler(DISP_TEST_TABLE_A_ID, disp_test_console);
    instr_register_handler(DISP_TEST_TABLE_B_ID, disp_test_console);
    // The accessory sense record's console command.
    instr_register_handler(ACC_CONSOLE_TABLE_B_ID, acc_console);
    // The GPS commands: the assistance store and clock, the receiver's port handed to the
    // console, the prepared receiver messages and the navigation parameters.
    instr_register_handler(GPS_CONSOLE_STORE_TABLE_B_ID, gps_console_store);
    instr_register_handler(GPS_CONSOLE_SWITCH_TABLE_B_ID, gps_console_switch);
    instr_register_handler(GPS_CONSOLE_UBLOX_TABLE_B_ID, gps_console_ublox);
    instr_register_handler(GPS_CONSOLE_NAV_TABLE_B_ID, gps_console_nav_param);
    // The channel selection and scan/vote test commands (32, 400, 404, 405).
    instr_chansel_register();
    // The test transmission (33).
    instr_txtest_register();
    // The crypto algorithm test and the self-test status (740, 741).
    instr_crypto_register();
    board_log_set_ops(&kBoardLogOps);
    instr_gate_watch_set_ops(&kGateOps);
    instr_test_entry_set_ops(&kTestEntryOps);
    // 513 plays its query through the radio services' indication queue.
    sysman_set_query_ops(p25app_query_with_callback, ind_radio_state_done);
    // 520's inhibit states are the radio features' (source 1: the console); its uninhibit is
    // the command's own, which ends a permanent inhibit only in the test personality.
    sysman_set_inhibit_op(sys_console_inhibit);
    for (const auto &line : kPowerLines) {
        sysman_set_power_line_ops(line.code, line.ops);
    }
    con_set_power_down_request(feat_request_shutdown);

    // The power-down feature ends in the power-down loop.
    feat_set_power_down_loop(sys_power_down);
    for (const auto &command : kP25Commands) {
        instr_register_handler(command.id, command.handler);
    }
}
