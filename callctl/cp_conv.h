// callctl/cp_conv.h: P25 conventional mode control, protocol mode 1 of the mode manager
// (callctl/sess_mode.h). It owns the receive side of the conventional mode: which audio plays
// (none, analogue, digital), which receive profile and DSP audio kind are loaded, how the DSP's
// activity reports and the squelch move the audio between analogue and digital on mixed
// channels, and how the channel returns to receive after a transmission. The transmission itself
// runs in the call-control machines and the transmit engine (callctl/cp_tx.h); this module gives
// them the operations they call and keeps the transmission's two guard timers.
//
// Timers (each created on first use; every expiry is posted to the CP task):
//   receive transition  5000 ms  started when the channel returns to receive while the
//                                transmitter is still engaged; the DSP's opcode 22 (receive
//                                path back) stops it. Expiry: the DSP never gave the receiver
//                                back, fatal.
//   T1                  1000 ms  from opcode 26: releases the transmitter that radio channel
//                                control prepared (the engine may extend it to 10000 ms).
//   T2                 10000 ms  from opcode 26: the DSP must confirm its transmit path (opcode
//                                27) before it expires; expiry with the transmission still
//                                open is fatal, otherwise it cancels the DSP transmission.
//   qualification               analogue qualification on mixed channels (P25ChannelState).
//
// Calls: the CP task only. The DSP's opcodes reach it through the CP task's opcode receivers
// (callctl/cp_dsp_rx.h); timers and other tasks post into the CP task.
#pragma once
#include "platform/types.h"
#include "callctl/sess_mode.h"

constexpr u32 CP_CONV_MODE = 1;                 // the protocol mode index
constexpr u32 CP_CONV_RX_TRANSITION_MS = 5000;
constexpr u32 CP_CONV_T1_MS = 1000;
constexpr u32 CP_CONV_T1_LONG_MS = 10000;
constexpr u32 CP_CONV_T2_MS = 10000;

// Audio states of P25ChannelState.audio_state.
enum : u32 { CP_AUDIO_IDLE = 0, CP_AUDIO_ANALOGUE = 1, CP_AUDIO_DIGITAL = 2 };

// The mode's operation table, registered as mode 1 by cp_conv_init.
extern const ModeOps cp_conv_mode_ops;

// At the P25 layer's start: registers the mode, resets the link-control defaults, initialises
// the transmit engine and its options, clears the target and second-site fields, switches the
// DSP receive timing off; DSP activity 0.
void cp_conv_init(void);
// The mode manager's activate and deactivate: each posts its handler to the CP task.
void cp_conv_activate(ChannelRequest *request);
void cp_conv_deactivate(u32 arg);

// Receive side.
void cp_conv_set_audio_state(u32 state);
void cp_conv_select_rx_profile(void);
void cp_conv_set_rx_profile_by_mode(void);
void cp_conv_send_audio_kind(void);
u32 cp_conv_tx_engaged(void);          // radio channel control transmitting or starting to
void cp_conv_on_dsp_activity(u32 activity);
// The DSP's activity opcodes 47, 43 and 46 (activity 1, 2, 3); dropped while the mode machine is
// inactive. 46 also makes the data-unit layer forget its last link control.
void cp_conv_on_activity_opcode(u16 opcode);
void cp_conv_on_squelch(u32 event);    // squelch observer: 1 opened, 0 and 2 closed
void cp_conv_on_rx_iface_event(u32 reason);  // DSP receive interface: 1 ignored, 2 stop, else restart
void cp_conv_notify(u32 n);            // scan engine: 0 hold, 1 resume, 2 and 3 end the hold

// Transmit side.
void cp_conv_on_rx_restored(void);     // DSP opcode 22
void cp_conv_on_tx_started(void);      // DSP opcode 26
void cp_conv_on_tx_ended(void);        // DSP opcode 27
void cp_conv_on_channel_applied(void); // the transmit arbitration applied the RF request
void cp_conv_post_rf_released(void);   // from the transmit arbitration: posts the next one
void cp_conv_on_rf_released(void);
void cp_conv_enter_receive(void);
void cp_conv_rx_stop(void);
void cp_conv_tx_timers_stop_a(u32 flag);
void cp_conv_tx_timers_stop(void);
void cp_conv_extend_t1(void);          // the engine's long access: T1 becomes 10000 ms

// The mode's own flags and timers, for tests and the console.
struct CpConvView {
    u8 hold;
    u8 restore;
    u8 selection_override;
    u8 busy;
    u8 tx_open;
    u32 saved_audio_state;
    bool rx_transition_running;
    bool t1_running;
    bool t2_running;
    bool qualification_running;
};
CpConvView cp_conv_view(void);

enum : s32 {
    CP_CONV_EVLOG_NOT_HANDLED = 3500,  // a mode-machine event not taken (event, 0)
    CP_CONV_EVLOG_NET_TYPE1 = 3501,    // activation on network type 1 (type, 0)
    CP_CONV_EVLOG_DIGITAL_FLAG = 3502, // channel applied with a digital-transmit flag above 1 (flag, 0)
    CP_CONV_EVLOG_TRAFFIC_KIND = 3503, // channel applied with a traffic kind above 2 (kind, 0)
    CP_CONV_EVLOG_T2_CANCEL = 3504,    // T2 expired after the transmit path was confirmed (0, 0)
};
// The fatal codes of the mode's kept fatals (aux: the timer's milliseconds).
enum : u32 {
    CP_CONV_FATAL_RX_TRANSITION = 0x3510,
    CP_CONV_FATAL_T2 = 0x3511,
    CP_CONV_FATAL_STATE = 0x3512,      // an impossible network type, sub-mode or event (value)
};

// For tests: flags cleared, timers deleted.
void cp_conv_reset_for_tests(void);
