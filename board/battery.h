// board/battery.h: the battery estimate: the supply voltage (converter channel 2, scaled mV) and
// the board temperature turned into a charge level in percent and a published battery record,
// every 10 s, in the PERIODIC_INDICATOR task.
//
// While the radio transmits the supply sags, so the RF layer registers a transmit predicate;
// while it reports transmitting (or the RF layer holds the estimate) the record keeps the level
// last published, and with none published yet nothing is computed.
//
// Charge curves (mV -> %), the cold one below -9 C:
//   mV      0  6700  7000  7400  7500  7700  8300  20000
//   normal  0     0     5    15    30    60   100    100
//   cold    0     0     0     5    30    60   100    100
// Level caps: a voltage below 10.0, 7.6, 7.3, 6.7, 6.2 V caps the level at 100, 80, 30, 20, 4 %.
//
// Calls: batt_init and batt_tick from PERIODIC_INDICATOR only; batt_get_record, batt_voltage_ok,
// batt_hold and batt_set_listener from any task (batt_get_record takes a mutex).
#pragma once
#include <cstddef>

#include "platform/types.h"

constexpr u32 BATT_TICKS_PER_ESTIMATE = 200;  // batt_tick runs every 50 ms: one estimate per 10 s
constexpr s32 BATT_COLD_BELOW_C = -9;
constexpr u32 BATT_PRESENT_ABOVE_MV = 2999;   // a reading at or below this is no battery
constexpr u32 BATT_OK_UPPER_MV = 9000;
constexpr u32 BATT_OK_LOWER_MV = 6000;
constexpr u32 BATT_OK_LOWER_COLD_TX_MV = 5750;

// Event lines (aux1, aux2).
enum : s32 {
    BATT_EVLOG_GET_RECORD = 116,  // batt_get_record before batt_init or without a record
                                  // (1 when the record is null, 0)
    BATT_EVLOG_PERCENT = 145,     // a curve gave more than 100 % (the value)
};

// The published record (16 bytes; it stays in memory).
struct BattRecord {
    u32 source_kind;   // 0
    u32 charge_state;  // 4 (a charge state runs 0 to 5)
    u16 half;          // 0
    u8 byte10;         // 0 (the byte at offset 10; its readers give it meaning)
    u8 level;          // percent
    u8 present;        // 1 when the measured voltage is not 0
    u8 byte13;         // 1 (the byte at offset 13; its readers give it meaning)
    u8 spare[2];       // not set by the estimate
};
static_assert(sizeof(BattRecord) == 16 && offsetof(BattRecord, level) == 11 &&
              offsetof(BattRecord, present) == 12);

struct RfTxChannel;  // the RF layer's transmit channel object, opaque here
using BattChannelQuery = u32 (*)(const RfTxChannel *channel);  // the channel's power row
using BattTxPredicate = u32 (*)(void);   // not 0 while transmitting
using BattListener = void (*)(const BattRecord *record);

// Stores both functions (null: none); the first call also builds the curves and the mutex.
void batt_init(BattChannelQuery query, BattTxPredicate transmitting);
// One 50 ms step; 1 when this step made an estimate, else 0.
u32 batt_tick(void);
u32 batt_charge_percent(void);   // 0..100 from the voltage and the temperature now
u32 batt_voltage(void);          // mV; 0 at or below 2999 mV
// 1 when lower < voltage < 9000 mV; lower is 5750 mV when colder than -9 C while transmitting,
// else 6000 mV.
u32 batt_voltage_ok(void);
void batt_hold(u32 flag);        // not 0: keep the published level, as while transmitting
BattListener batt_set_listener(BattListener listener);  // returns the previous one
// Copies the published record; 1 when one was published, 0 when not yet or the mutex is busy.
u32 batt_get_record(BattRecord *record);
