// ui/screens/scr_bars.h: the status bar and the soft-key label bar, as the UI engine asks them.
//
// Calls: the engine task only.
#pragma once
#include "platform/types.h"
#include "ui/screens/status_bar.h"
#include "ui/screens/status_ind.h"

// Reloads the soft-key labels of the current head's function keys.
void scr_softkey_bar_load_key_labels(void);

struct ScrSoftKeyLabel;
struct PwWindow;

// The soft-key bar's height the screens leave free for it (rows).
s16 scr_softkey_bar_height(const PwWindow *window);
void scr_softkey_bar_map(u32 mapped);
// The labels the soft-key label bar shows, their highlights, the background and the blink flag.
void scr_softkey_bar_set(const ScrSoftKeyLabel *left, const ScrSoftKeyLabel *right, u8 left_on,
                         u8 right_on, u32 background, u8 blink);
// The soft-key bar's default right key: its target and label id.
void scr_softkey_default_right(u32 *target, u16 *label);

// The head's override of a soft key (kind 0: the left key): 1 when it took the key and wrote its
// target and label.
u8 scr_softkey_head_override(u32 kind, u32 *target, u16 *label);
// The screens' pending redraw mark (set while a head's state waits to be shown).
void scr_redraw_mark_clear(void);
