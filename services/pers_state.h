// services/pers_state.h: the PERS task's personality manager: the start decision, the five start
// modes, the working personality, the start-up fault, the radio class; and the radio state as
// other layers ask it.
//
// Start modes: 0 test (boot mode '%'), 1 normal (radio class 0 to 2), 2 packet data (radio class
// 5 to 7), 3 halted (any start-up fault; radio class 3, 4, 8 and above), 4 key loading (boot
// mode '$'). The decision posts one of 0x2839 (evaluate the radio class), 0x283A (test), 0x283B
// (halted), 0x283C (key loading) to the PERS task; the start-up handler carries the mode out
// (call control started with 0x1838, 0x1837 or 0x1859) and, once call control answers 0x0C36,
// enters the working personality. Start modes 3 and 4 enter personality 4 or 5 at once.
//
// The start-up wait (HAL input 27 set, or the board not ready) is bounded: after
// PERS_START_WAIT_LIMIT_MS the radio halts with fault 18; the watchdog is answered meanwhile.
//
// Calls: the queries from any task (plain reads of aligned words); everything else in the PERS
// task.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr MessageId PERS_MSG_STATUS_REFRESH = 0x1C04;  // 16 bytes: u32 kind at 12

enum : u32 {
    PERS_MODE_TEST = 0,
    PERS_MODE_NORMAL = 1,
    PERS_MODE_P25 = 2,
    PERS_MODE_HALTED = 3,
    PERS_MODE_KEYLOAD = 4,
};

// Start-up fault codes.
enum : u32 {
    PERS_FAULT_NONE = 0,          // also: boot mode '#' without '~'; a class that halts the radio
    PERS_FAULT_IDENTITY = 1,
    PERS_FAULT_DB0 = 2,           // database 0 closed; or call control failed its start
    PERS_FAULT_DB12 = 3,
    PERS_FAULT_INHIBIT_VARIANT = 5,
    PERS_FAULT_DSP_OPTION = 6,
    PERS_FAULT_UPDATE = 8,
    PERS_FAULT_SYNTH = 9,
    PERS_FAULT_DSP_STATUS = 10,
    PERS_FAULT_BOOT_BANG = 11,
    PERS_FAULT_BOOT_STAR = 12,
    PERS_FAULT_AUDIO = 15,
    PERS_FAULT_DB3 = 16,
    PERS_FAULT_RESTART_FLAG = 17,
    PERS_FAULT_START_WAIT = 18,   // the board never became ready within the start-up wait
};

constexpr u32 PERS_START_WAIT_STEP_MS = 100;
constexpr u32 PERS_START_WAIT_LIMIT_MS = 30'000;
constexpr u32 PERS_NV_START_MODE = 72;   // 2 bytes: 1 normal, 2 packet data, 0 halted
constexpr u32 PERS_NV_RADIO_CLASS = 76;  // 2 bytes
constexpr u32 PERS_CLASS_FIELD = 0x01220A;  // one byte: 2 selects the packet-data class 5

// --- Queries (any task).
u32 pers_get_personality(void);          // 0..6
u32 pers_start_mode(void);               // 0..4
bool pers_start_mode_is_1_or_2(void);
u32 pers_startup_fault(void);
void pers_set_startup_fault(u32 fault);
u32 pers_startup_fault_detail(void);     // always 0
bool pers_state_test(void);              // a radio-state word is not 0

// --- The start (PERS task).
// The start decision: posts one of 0x2839..0x283C to the PERS task, or asks for a power-down.
void pers_decide_start(void);
// A bare 12-byte message (node bytes 0, 1, 0, 1) to the PERS task.
void pers_post_self(MessageId id);
// Personality 0's handler.
void pers_startup_handler(TaskMessage *message);
void pers_run_start_mode(void);
void pers_enter_working_personality(bool call_control_ok);
// Sends the 0x2C30 report: personality, state word, platform code or fault detail.
void pers_post_personality_report(u32 personality, u32 state, u8 byte20);
// Sets the personality (the manager and the power-down only).
void pers_set_personality(u32 personality);

// A configuration value that may be absent: false when its database is closed, or its record,
// instance or field is missing (a programmed configuration without it).
bool pers_cfg_read(u32 id, u16 instance, u32 *out);

// --- The radio class.
u32 pers_radio_class(void);
u16 pers_nv76_read(void);
void pers_nv76_write(u16 value);
u16 pers_nv76_cached(void);

// Reports UI call event kind 5: an alert cadence started a long run.
void pers_request_status_refresh(u32 kind);  // 0x1C04 {kind} to PERS at once
void sreq_report_alert(void);

// --- The board and subsystem checks the start decision asks, set once by system/ at start.
// A check left unset answers as a healthy radio would.
struct PersStartChecks {
    bool (*board_identity_ok)(void);
    bool (*audio_path_ok)(void);
    bool (*board_startup_ready)(void);
    u32 (*dsp_status_word)(void);        // bit 0 fault, bit 2 running, bit 3 option present
    bool (*rf_synth_ready)(void);
    u32 (*rf_band_count)(void);
    void (*rf_enable_all_bands)(void);   // the RF start: every band may be tuned from now on
    bool (*otap_operation_due)(void);   // an activation or rollback waits for this start
    bool (*restart_flag)(void);          // the kept RAM's restart flag
};
void pers_set_start_checks(const PersStartChecks &checks);

// For tests: the manager's state as at power-on (personality 0, start mode 0, fault 0, class 8
// unevaluated).
void pers_state_test_reset(void);
