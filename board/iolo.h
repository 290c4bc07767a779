// board/iolo.h: the IO_LO_HP task (5), a plain thread at priority 25. Its init hook completes the
// board start-up that needs the clock, the converter and the front panel; its body waits until
// the radio may run (HAL input 27 set and the supply strictly between 5750 and 9000 mV) and then
// polls the board every 50 ms: deleted timers, the GPS receiver, the DSP's two periodic jobs
// (job A once a second, job B 500 ms after it), the HAL inputs, the motion filter and the clock
// chip.
//
// While it waits, GPIO 10 is set and each round kicks the hardware watchdog, refreshes the HAL
// inputs, reclaims deleted timers and waits until input 27 or the supply's middle band changes
// (the HAL input watch and the converter's supply watch), at most 50 ms, so the tasks below it
// (FILESYSTEM, FS_CLIENT, DATABASE, BUSY_BEE) keep running however long the supply stays out of
// range.
#pragma once
#include "platform/types.h"
#include "runtime/message.h"

constexpr u32 IOLO_POLL_MS = 50;
constexpr u32 IOLO_RUN_INPUT = 27;        // the HAL input that lets the radio run
constexpr u16 IOLO_JOB_A_AFTER = 19;      // job A when the counter exceeds this (then 0)
constexpr u16 IOLO_JOB_B_AT = 10;         // job B when the counter equals this
constexpr MessageId IOLO_MSG_INPUT = 0x1D5D;  // timed input indication to PERS
constexpr u32 IOLO_MSG_INPUT_BYTES = 20;
constexpr u32 IOLO_INPUT_ID_GPS = 1;
constexpr s32 IOLO_EVLOG_NO_RF_SUPERVISION = 3161;

void iolo_task_start(void);
void iolo_poll_thread(void);
// The GPS receiver's presence (information byte 0) changed: reports it to PERS; an absent
// receiver is told to the DSP (command 89; a failure is fatal).
void iolo_gps_present_changed(u32 value);

// ---------------------------------------------------------------------------------------------
// The RF supervision, the GPS receiver driver and the DSP link lie above the board layer: IO_LO_HP
// reaches them through these client operations, which the system's wiring registers before the
// tasks start. A null field is an absent client: its step is skipped, and the GPS receiver's
// presence byte reads 0 (no receiver).
constexpr u32 IOLO_DSP_CMD_NO_GPS = 89;  // the DSP command that says the GPS receiver is absent
struct IoloClientOps {
    u32 (*rf_sup_start)(void);  // the RF supervision: 0 when it could not be started
    void (*gps_driver_start)(void *record);
    void (*gps_driver_poll)(void);        // every 50 ms
    u32 (*gps_info_register)(u32 index, void (*callback)(u32 value));  // returns the byte
    int (*dsp_command)(u32 command);      // no arguments, no result; 0 when done
    void (*dsp_post_peakmon_poll)(void);  // once a second
    void (*dsp_post_resmon_poll)(void);   // once a second, 500 ms after the peak poll
};
// Keeps a copy; from the start routine, before the tasks start.
void iolo_set_client_ops(const IoloClientOps &ops);
