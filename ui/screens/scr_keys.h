// ui/screens/scr_keys.h: what the engine's modes ask of the screen layer: key events for the
// active screen, the key repeat's stop, the screen layer's stop, and the start steps of the
// normal mode's screens.
//
// Calls: the UIMMI_ENGINE task only.
#pragma once
#include "platform/types.h"
#include "ui/engine/ui_keys.h"
#include "ui/pw/pw_window.h"

// Hands a key event to the active screen as a KeyWord: code, class 0 for a press and 1 for the
// end of a press (held-key events keep their kind as the class), action 3, or for key 23 the
// event's value. A release bubbles as a key release and leaves 30 as the last key code. The
// brightness keys 28 and 29 never reach a window: they step the level and show its dialog.
// Nothing happens while no display is up.
void scr_key_event(const KeyEventBody *body);
void scr_key_deliver(PwDisplay *display, u32 event_type, u32 code);
u8 scr_key_is_deliverable(u32 code);
u8 scr_key_held_only(u32 code);
// The active screen's template (its screen kind; the home screen's is 1) and its screen id.
u32 scr_active_template(void);

u8 scr_busy_flag(void);          // a notice request is answered busy while it is set
// The screen layer runs while its display is up; the stop ends the key repeat and the screen
// timeout and shuts the display and its windows down.
u8 scr_layer_running(void);
void scr_layer_stop(void);
void scr_repeat_stop(void);      // stops the screens' key repeat ticks
void scr_repeat_reset(void);     // a key press starts the repeat's count again
void scr_repeat_start(u32 code);  // the pressed key repeats while it is held
void scr_repeat_fast(void);      // the repeat runs at its fast pace at once
// A key 13 to 16 was last pressed on the home screen while the radio rested (state 0 or 4).
u8 scr_key_in_call(void);
// The screen timeout: kind 0 the configured time (none when it is 0), 1 five seconds, 2 ten
// seconds, any other a minute; the stop ends it.
void scr_timeout_start(u32 kind);
void scr_timeout_stop(void);
void scr_update_poll_start(void);  // the radio prompts' update poll
void scr_second_display_refresh(void);
