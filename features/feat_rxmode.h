// features/feat_rxmode.h: the key-driven receive modes, as the
// receive-audio gate reads them on the CP side.
//
// Calls: the getters in the CP task; the posts from any task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

u32 feat_get_rxmode(void);  // 0 to 3
// Posts the receive mode (0 to 3) to the CP task, which stores it.
void feat_post_rxmode(u32 mode);
// Posts the trunked-state byte (1 when a trunked call began) to the CP task.
void feat_trunked_state_hook(u8 flag);
u8 feat_trunked_state(void);
void feat_rx_elem19_on(void);  // the SIBT decoder's receive element
// CP task: while the watch is on, a change of the receive mode runs the watcher (call control's
// activity check installs it).
void feat_set_rxmode_watch(u32 on);
void feat_set_rxmode_watcher(void (*watcher)(void));

// ---- the receive-mode machine (PERS task) -----------------------------------------------------
// States: 0 base off, 1 base on, 2 user function 10 (timed), 3 user function 9 (held), 4 base on
// with user function 10, 5 base on with user function 9.
enum : u32 {
    FEAT_RXMODE_EV_REFRESH = 0,
    FEAT_RXMODE_EV_START = 1,
    FEAT_RXMODE_EV_CANCEL = 2,
    FEAT_RXMODE_EV_REQUEST3 = 3,
    FEAT_RXMODE_EV_FN9_PRESS = 4,
    FEAT_RXMODE_EV_RELEASE = 5,
    FEAT_RXMODE_EV_BASE_ON = 6,
    FEAT_RXMODE_EV_BASE_OFF = 7,
};
constexpr MessageId FEAT_RXMODE_MSG_REPORT = 0x2C3A;  // ReceiveModeReport, 16 bytes: mode at 12
constexpr MessageId FEAT_RXMODE_MSG_OFF = 0x1400;     // one byte 0: the mode went to 0
constexpr u32 FEAT_RXMODE_LINE = 43;                  // the board line reported at the first load

// What the machine reads outside the features (system/ wires it; missing: the value named).
struct FeatRxmodeOps {
    u8 (*notified_state_on)(void);        // 1
    u16 (*data_state_word)(void);         // 0xFFFF
    u8 (*cp_event_pending)(void);         // 0
    void (*gate_listen)(void (*report)(u32 word));  // nothing
    // A field of the per-network record 0x115 (field 0x10 to 0x32) or, with network 0xFFFF, of
    // the global record 0x114; missing: the programmed configuration.
    u32 (*config)(u16 network, u32 field);
};
void feat_rxmode_set_ops(const FeatRxmodeOps *ops);

void feat_rxmode_init(void);
void feat_rxmode_feed(u32 event, u32 notify, u32 by_timer);
void feat_rxmode_start(u32 notify);
void feat_rxmode_start_requested(void);
void feat_rxmode_start_held(void);
u8 feat_rxmode_try_start_requested(void);
void feat_rxmode_cancel(u32 notify, u32 by_timer);
void feat_rxmode_end_held(void);
void feat_rxmode_end_requested(u32 by_timer);
void feat_rxmode_fn9_press(void);
void feat_rxmode_release(u32 notify);
void feat_rxmode_stop_restart(void);
void feat_rxmode_refresh(void);
void feat_rxmode_base_off(void);
void feat_rxmode_base_check(void);
void feat_rxmode_request3(void);
void feat_rxmode_network_changed(u16 network);
void feat_rxmode_on_network_msg(u32 origin, u16 network);
void feat_rxmode_recompute(u32 notify);
// The service side's list and return steps. A started scan list that cannot be used leaves the
// machine's state as it is and only recomputes the mode (notify 1 posts it even unchanged). The
// return to the home channel applies the base option of the machine's network again, as a
// network change does, without touching the user functions or the timer.
void feat_rxmode_on_list(u32 notify);
void feat_rxmode_after_return(void);
u32 feat_rxmode_state(void);
u32 feat_rxmode_get_mode(void);
u8 feat_rxmode_idle(void);
u8 feat_rxmode_fn9_active(void);
u8 feat_rxmode_locked(void);
u8 feat_rxmode_gate_busy(void);
void feat_rxmode_timer_start(void);
void feat_rxmode_timer_pause(void);
void feat_rxmode_timer_resume(void);
void feat_rxmode_gate_report(u32 word);
// A service's receive mode: the start marks it as a service's and feeds event 1 with value 0; the
// leave clears the mark and, unless the user's own mark is set, releases and cancels it.
void feat_rxmode_service_start(u32 x, u32 y, u32 a, u32 b, u32 c);
void feat_rxmode_service_leave(u32 value);
// The receive-mode module's network word (call control's channel refresh clears it).
void feat_rxmode_set_network_word(u32 word);
u32 feat_rxmode_network_word(void);
// For tests: the timer's remaining time (0 when it does not run).
u32 feat_rxmode_timer_remaining_for_tests(void);

// The receive-mode machine's option toggle (programmed action 2): the machine has no option of
// its own to toggle, so it changes nothing.
void feat_rxmode_option_toggle(void);
