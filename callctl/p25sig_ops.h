// callctl/p25sig_ops.h: how call control reaches the P25 signalling layer (p25sig/), which sits
// beside it and above it: the signalling layer reads and writes the P25 channel state and raises
// call control's events, so call control calls the signalling layer only through this table,
// which the system's wiring fills at start (system/wire_p25.cpp).
//
// Until the table is set (tests of call control alone) each operation is a stand-in that keeps
// what it was given in the P25 receiver log (callctl/p25_receivers.h) and answers as a layer that
// accepts every NAC and call and vetoes nothing.
//
// Beside it: the services of call control that the signalling layer calls.
//
// Calls: the CP task.
#pragma once
#include "callctl/p25_receivers.h"
#include "platform/types.h"

struct SignallingMessage;   // p25sig/rx/sig_msg.h
struct P25UnitReport;       // callctl/p25rx_events.h
struct ChannelRecord;       // callctl/chan_record.h
struct SessAdmissionQuery;  // callctl/sess.h

struct CpP25SigOps {
    // The start of the P25 layer on entry to the P25 operating state.
    void (*layer_start)(void);
    // The DSP receive interface: a data unit's network identifier; a received block.
    void (*dispatch_unit)(u16 nac, u16 duid);
    void (*handle_block)(const RxBlockRecord *block);
    // Receive-result event 5: post a decoded message to the signalling registry.
    void (*post_message)(const SignallingMessage *message);
    // Call control leaves a channel; its conventional mode drops a held link-control word.
    void (*reset_unit_state)(void);
    void (*clear_lc_marker)(void);
    // The registry's own identity for its address test and its mute switch, set when a channel
    // or network is loaded.
    void (*set_own_id)(u32 unit_id);
    void (*set_own_address)(u32 wacn, u16 system_id, u32 unit_id);
    void (*set_muted)(u8 flag);
    // The receive decisions the receive-audio gate reads (1 yes, 0 no).
    u32 (*nac_accepted)(void);
    u32 (*call_audio_allowed)(void);
    u32 (*audio_allowed_any)(void);
    u32 (*gate_veto)(void);
    // The air-interface log's audio line ("UNMUTE %d" / "MUTE %d" with the gate's event).
    void (*audio_mute)(u32 unmute, u32 value);
    // Conventional mode control and the transmit engine: restart reception (the receive NAC
    // filter, then the DSP receive interface), stop the data-unit layer's receive timer, reset
    // the link-control defaults of P25ChannelState, the air-interface log's "APCO RX TRANSITION
    // TIMER EXPIRED" (monitor mode 1) and "RxStop" (monitor mode 3) lines.
    void (*restart_receive)(void);
    void (*stop_rx_timer)(void);
    void (*reset_lc_defaults)(void);
    void (*log_rx_transition)(void);
    void (*log_rxstop)(void);
    // The trunking link state (0 to 4), its traffic kind, the analogue-hold byte of network type
    // 6, and the DSP's third receive metric.
    u32 (*link_state)(void);
    u32 (*traffic_kind)(void);
    u32 (*analogue_hold)(void);
    u16 (*dsp_metric_c)(void);
    // 1 while the control-channel hunt searches (a trunked channel transmits nothing then).
    u32 (*hunt_searching)(void);
    // Transmit admission on P25 channels (0 admitted, 1 to 4 refused, 6 pending; the layer
    // repeats a pending query itself): the trunked network's check, the mixed channel's (type 2)
    // and the conventional channel's (type 0, and type 6 in sub-modes 0 and 2); the end of a wait.
    u32 (*admit_trunked)(const SessAdmissionQuery *query);
    u32 (*admit_mixed)(const SessAdmissionQuery *query);
    u32 (*admit_conventional)(const SessAdmissionQuery *query);
    void (*admit_cancel)(void);
    // The P25 channel configuration of a trunked network's channel record is built: the
    // trunking layer loads the network (home and roaming systems, identifiers, timers) and
    // completes the record's P25 part and its initial frequencies. Answers the identifier
    // results (0: every set found).
    u32 (*network_load)(ChannelRecord *record);
    // Receive-result event 1 on a trunked network: the traffic-channel hang timer's step with the
    // receiver's activity (0 and 3 start it, 1 and 2 stop it).
    void (*receive_step)(u32 activity);
    // Receive-result event 1 on every network, after the step: the receive-status change with
    // the receiver's activity (its log lines, the signal-lost handling, the receive-status
    // hooks).
    void (*rx_status_change)(u32 activity);
    // The trunking link's supervision timer (the link timer): stop it, start it, and start it
    // again only while the traffic-channel follow holds the link (the link's re-evaluation).
    void (*link_timer_stop)(void);
    void (*link_timer_start)(void);
    void (*link_reevaluate)(void);
    // The trunking layer's link check on a traffic-channel indication (receive-result events 3
    // and 4): 0 a voice indication without confirmation, non-zero a check that keeps the link.
    void (*link_check)(u32 code);
    // Receive-result event 2: the air-interface log's channel-type line (1 analogue, 2 digital,
    // other unknown) and the trunking layer's link-change hooks.
    void (*log_channel_type)(u32 type);
    void (*run_link_hooks)(void);
    // Receive-result event 6: a unit received or sent, reported to the serial data interface
    // while it is active.
    void (*report_unit)(const P25UnitReport *unit);
    // Channel activity detection: the receive path's link-state observers and data-unit
    // observers (two slots each), its receive hooks, the call verdict for scan and vote (0
    // nothing, 1 activity, 2 activity not for the radio), the one-time look-up of the current
    // channel's call group, and the talkaround flag.
    void (*link_observer_add)(void (*fn)(void));
    void (*link_observer_remove)(void (*fn)(void));
    void (*unit_observer_add)(void (*fn)(void));
    void (*unit_observer_remove)(void (*fn)(void));
    void (*rx_hook_add)(void (*fn)(void));
    void (*rx_hook_remove)(void (*fn)(void));
    u32 (*call_verdict)(void);
    void (*request_group_lookup)(void);
    void (*set_talkaround)(u32 flag);
    // The DSP receive interface's steps for the air-interface log (monitor mode 3): event
    // P25SIG_DSP_RX_* with its values.
    void (*log_dsp_rx)(u32 event, u32 a, u32 b);
    // A P25 channel configuration was applied: the air-interface log's channel line.
    void (*log_config_channel)(void);
};
enum : u32 {
    P25SIG_DSP_RX_START_REQ = 0,    // handle
    P25SIG_DSP_RX_START_CNF = 1,    // result
    P25SIG_DSP_RX_HANDLE_MISMATCH = 2,  // expected, received
    P25SIG_DSP_RX_CANCEL_REQ = 3,   // handle
    P25SIG_DSP_RX_BLOCK_REQ = 4,    // block class, handle
    P25SIG_DSP_RX_BLOCK_CNF = 5,    // result
};

// Keeps a copy; a null operation keeps the stand-in.
void cp_set_p25sig_ops(const CpP25SigOps &ops);
const CpP25SigOps &cp_p25sig_ops(void);
void cp_p25sig_ops_reset(void);  // for tests: back to the stand-ins

// Call control's services to the signalling layer.
//
// The receive activity state of the P25 channel state (the data-unit dispatcher sets 2 on every
// unit); kept apart from the DSP activity that conventional mode control reports.
void cp_set_rx_activity(u32 state);

// The per-network receive settings of the loaded channel: four settings (configuration 0x1C816
// to 0x1C819; the third and fourth are hang times in ms), then two further words.
struct CpChanNetParams {
    u16 settings[4];
    u16 extra[2];
};
const CpChanNetParams *cp_get_chan_net_params(void);
// Restarts the trunked site acquisition (also stops the reception-quality meter).
void cp_site_restart(void);
