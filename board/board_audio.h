// board/board_audio.h: the board's audio selector (output 1: 1 internal, 3 external, 9 external
// off) and the audio output device's power-down.
//
// Calls: the CP task.
#pragma once
#include "platform/types.h"

void board_audio_sel_ext(u32 flag);   // output 1 := 3 when flag is set, else 9
void board_audio_sel_auto(u32 flag);  // as board_audio_sel_ext on a board with the external
                                      // selector, else output 1 := 1
void board_audio_sel_off(void);       // output 1 := 1
// Once per start: clears the audio output device's settings and waits 21 ms.
void board_audio_power_down(void);
u32 board_audio_selector(void);  // output 1 (0 before any setting)
void board_audio_reset_for_test(void);
