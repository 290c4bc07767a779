// features/signalling/sig_console.h: the console commands that exercise the tone signalling (run
// in the CP task from the instrumentation's table B; the wiring registers them):
//   361 [selector [value]]   SIBT encoder configuration: 1 frequency (Hz x 10), 2 duration (ms),
//                            3 lead-in delay (ms); 99 applies the edited configuration
//   362 [selector [value]]   SIBT decoder configuration: 1 mixing frequency (Hz), 2 and 3 the
//                            lower and upper bounds (Hz x 10), 4 bandwidth, 5 tone gap (two
//                            values: confidence time of the tone and of the gap), 6 duration;
//                            99 applies it
//   502 tone gap text        a timed sequence of class-1 tones: each of 0-9, A-F, G, V, Q, X
//                            sounds tone ms, "-" is a gap of gap ms (tone and gap 20..150)
//   510 tone gap             the class-1 tone timing (tone 20..100, gap 20..150)
//   357 mode                 the tone signalling's test mode (0..13)
//   504 text                 a signalling pattern of R, C, S and "-" (any case, up to 340)
//   360                      a SIBT test transmission: the radio-control request of the SIBT
//                            class with the encoder lead-in; the final reply once it is granted
// 502 and 510 need channel mode 1 (result 4 otherwise). The edits of 361 and 362 are kept apart
// from the configuration in force until selector 99.
#pragma once
#include "instrumentation/instr.h"
#include "platform/types.h"

void sig_console_register(void);

void sig_console_357(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_504(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_360(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_361(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_362(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_502(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_510(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply);
void sig_console_reset_for_tests(void);

constexpr u32 SIG_CONSOLE_ID_357 = 122;
constexpr u32 SIG_CONSOLE_ID_504 = 174;
constexpr u32 SIG_CONSOLE_ID_360 = 125;
constexpr u32 SIG_CONSOLE_ID_361 = 126;
constexpr u32 SIG_CONSOLE_CLIENT_KIND = 6;  // the radio-control client of the test transmission
constexpr u32 SIG_CONSOLE_ID_362 = 127;
constexpr u32 SIG_CONSOLE_ID_502 = 172;
constexpr u32 SIG_CONSOLE_ID_510 = 180;
