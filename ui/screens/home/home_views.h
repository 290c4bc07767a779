// ui/screens/home/home_views.h: the home screen's views of the screen layer, each on the home
// record and the two display lines: the request view, the call-text views during and after a call,
// the two status views, the views of texts 115 and 269, and the flags that steer them (after call,
// text 269, engine text), with the home view timer.
//
// Calls: the UIMMI_ENGINE task (8) only.
#pragma once
#include "platform/types.h"

struct HomeRecord;

// Home state 12: text 447 over the request's unit text; left key 268 with label 35 when the head's
// request is not an update and its saved word is set; the right key the default.
void home_view_request(HomeRecord *record);
// Home state 6: the call texts; left key 415 with label 6 when the request mark is set, else no
// action with label 0; right label 12 when the last call status is 5, else 0; highlights 1 and 1.
void home_view_call_texts(HomeRecord *record);
// Home state 1: the first call text when present, the second; left label 4.
void home_view_call_texts_state1(HomeRecord *record);
// Home state 7: the two status texts; left label 4, highlights 0; right label 0, or for b label
// 13 unless the call's flag bit 5 is set or the head option is clear.
void home_view_status_a(HomeRecord *record);
void home_view_status_b(HomeRecord *record);
// Home state 3: text 115 into the lower line's entry; left label 2, right label 0, highlights 1
// and 1; the after-call flag cleared.
void home_view_text115(HomeRecord *record, u32 entry);
// Home state 9: text 269 into the lower line's entry 0; left label 4.
void home_view_text269(HomeRecord *record);

// The status views' two texts (the radio's status report).
void home_status_texts_set(const char *upper, const char *lower);

u8 home_after_call_flag(void);
void home_after_call_flag_set(u8 flag);
u8 home_text269_flag(void);
void home_text269_flag_set(u8 flag);
u8 home_engine_text_flag(void);
void home_engine_text_flag_set(u8 flag);

void home_views_reset(void);

constexpr u32 HOME_TEXT_REQUEST = 447;
constexpr u32 HOME_TEXT_115 = 115;
constexpr u32 HOME_TEXT_269 = 269;
constexpr u32 HOME_TARGET_UNIT = 268;
constexpr u32 HOME_TARGET_OPTION26 = 415;
