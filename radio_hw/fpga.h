// radio_hw/fpga.h: the RF section's FPGA registers (platform/regs/fpga_rf.h). This is the only
// code that touches them; everything above names registers by number, field width and shift.
//
// - Direct registers 0..15: field reads, and read-modify-write field writes with interrupts masked
//   from the read to the write.
// - Banks: 16 banks of 16 write-only words. Every write also goes into a 256-word shadow, and
//   every banked read is answered from it. Bank 0 holds the sequencer timing (registers 4-13) and
//   the slot pairs' bank numbers; banks 1..15 are allocated for channel images and ramp profiles.
// - Two serial ports carried by the FPGA: the 10-bit level DAC (register 7) and the RF synthesizer
//   chip (register 10). Each waits for its port at most FPGA_PORT_POLL_MAX reads; a port that
//   stays busy records an event and the word is written anyway.
// - Sequencer timing in µs, held in ticks of 12.288 MHz.
// - Five level outputs with millivolt conversion.
// - Seven bank slots (handles 1..7), each keeping a 16-word image in a bank of its own.
// - The FPGA interrupt's deferred part, which posts the sequencer handlers to IO_HI.
//
// Results: the 1 done / 0 refused answers and the small codes below, as each operation states.
// Calls: IO_HI, the RF start-up before the tasks are released, and the instrumentation commands.
// Banked operations, timing, slots and the chip port take no lock: a caller must not run beside
// another writer of the same bank. fpga_dac_write serialises on its own mutex (any task).
#pragma once
#include "platform/regs/fpga_rf.h"
#include "platform/types.h"
#include "runtime/message.h"

// ---------------------------------------------------------------------------------------------
// Direct registers. Fields are (register 0..15, width 1..32, shift 0..31); bits of a value above
// the width are discarded. A bad register or a field past bit 31 reads 0 and writes nothing.
u32 fpga_read_field(u32 reg, u32 width, u32 shift);
void fpga_write_field(u32 reg, u32 width, u32 shift, u32 value);
// The same on a register word held by the caller (the serial ports' words).
u32 fpga_extract_field(u32 word, u32 reg, u32 width, u32 shift);
u32 fpga_insert_field(u32 word, u32 reg, u32 width, u32 shift, u32 value);

// ---------------------------------------------------------------------------------------------
// Banks.
constexpr u8 FPGA_BANK_NONE = 255;
constexpr u32 FPGA_IMAGE_BANK = 255;  // the bank argument of fpga_image_set_field
using FpgaImage = u32[FPGA_BANK_REGS];

void fpga_banks_reset(void);    // enable mask := bank 0 only; all 256 words and shadow := 0
void fpga_banks_disable(void);  // enable mask := 0
u8 fpga_bank_alloc(void);       // lowest free bank 1..15, now enabled; FPGA_BANK_NONE when full
void fpga_bank_free(u32 bank);  // banks 1..15; others ignored
// 1 done, 0 refused (bank outside 1..15 or not enabled, register above 15).
u32 fpga_bank_write_reg(u32 bank, u32 reg, u32 word);
u32 fpga_bank0_write_reg(u32 reg, u32 word);  // 0 when reg is above 15
// 1 with the field from the shadow, or 0 with *out = 0 (bank above 15 or not enabled, register
// above 15, width + shift above 32). Bank 0 is always accepted.
u32 fpga_bank_read_field(u32 bank, u32 reg, u32 width, u32 shift, u32 *out);
// Read-modify-write of the shadow word, then the whole word to the bank: 1 or 0 as above.
u32 fpga_bank_write_field(u32 bank, u32 reg, u32 width, u32 shift, u32 value);
// Sets a field in a caller's image: 1, or 0 when bank is not FPGA_IMAGE_BANK or reg is above 15.
u32 fpga_image_set_field(u32 bank, u32 reg, u32 width, u32 shift, u32 value, FpgaImage image);

// ---------------------------------------------------------------------------------------------
// Serial ports.
constexpr u32 FPGA_PORT_POLL_MAX = 10000;  // reads of a port's ready/busy bit before giving up
constexpr u32 FPGA_DAC_MAX = 1023;
void fpga_dac_write(u32 channel, u32 value);  // channel field 2 or 3, value 0..1023
void rf_chip_reg_write(u32 reg, u32 value);   // reg 0..125, 16-bit value

// The RF chip's register image: 126 entries from register 125 down to register 0, holding the
// chip's start-up values. rf_chip_reg_set replaces one value and writes it to the chip.
constexpr u32 RF_CHIP_REGS = 126;
struct RfChipReg {
    u8 reg;
    u8 zero;
    u16 value;
};
const RfChipReg *rf_chip_image(void);  // RF_CHIP_REGS entries
void rf_chip_reg_set(u32 reg, u32 value);
void rf_chip_image_reset(void);        // back to the start-up values (tests, instrumentation)

// ---------------------------------------------------------------------------------------------
// Sequencer timing. Id N names a half of a bank-0 register: 104..113 the low 16 bits of register
// N - 100, 204..213 the high 16 bits of register N - 200. Table rows 0..11 carry the listed ids.
constexpr u32 FPGA_TIMING_ROWS = 12;
constexpr u32 FPGA_TIMING_MAX_US = 5333;
enum : u32 {
    FPGA_TIMING_OK = 0,
    FPGA_TIMING_ERR_INDEX = 1,    // index above 11
    FPGA_TIMING_ERR_RANGE = 3,    // outside the row's minimum and maximum
    FPGA_TIMING_ERR_WRITE = 4,    // the write was refused
    FPGA_TIMING_ERR_ID = 5,       // not a timing id
};
struct FpgaTimingEntry {
    u16 id;
    u16 min_us;
    u16 max_us;
    u16 default_us;
};
extern const FpgaTimingEntry kFpgaTiming[FPGA_TIMING_ROWS];
u32 fpga_timing_set(u32 index, u32 us);
u32 fpga_timing_set_by_id(u32 id, u32 us);  // an unlisted id in 104..113/204..213 is unchecked
u32 fpga_timing_get(u32 id, u32 *us);
u32 fpga_timing_load_defaults(void);        // rows 0..11 in order; the first failure's code
u32 fpga_timing_write_us(u32 id, u32 us);   // 1 or 0
u32 fpga_timing_read_us(u32 id, u32 *us);   // 1 or 0

// ---------------------------------------------------------------------------------------------
// Level outputs 0..4: 0 and 1 are not settable on this hardware; 2 is register 4 bits 16-23;
// 3 and 4 are the serial DAC's channel fields 2 and 3, written only on boards whose variant
// check answers 2.
constexpr u32 FPGA_LEVELS = 5;
constexpr u32 FPGA_LEVEL_FULL_SCALE_MV = 3000;
enum : u32 {
    FPGA_LEVEL_OK = 0,
    FPGA_LEVEL_ERR_NOT_SETTABLE = 1,
    FPGA_LEVEL_ERR_RANGE = 2,
};
u32 fpga_level_set(u32 level, u32 raw);
u32 fpga_level_set_mv(u32 level, u32 mv);
u32 fpga_level_get_raw(u32 level);
u32 fpga_level_get_mv(u32 level);
u32 fpga_level_raw_to_mv(u32 level, u32 raw);  // a level above 4: raw unchanged
u32 fpga_level_mv_to_raw(u32 level, u32 mv);   // a level above 4: 0

// ---------------------------------------------------------------------------------------------
// Bank slots: handles 1..7. An image is 64 bytes, word i being bytes 4i..4i+3 with the first byte
// least significant. A handle outside 1..7 is fatal.
constexpr u32 FPGA_SLOTS = 7;
constexpr u32 FPGA_SLOT_IMAGE_BYTES = 64;
void fpga_slots_init(void);
void fpga_slots_release_all(void);
u32 fpga_slot_create(const u8 *image, u32 value);  // handle, or 0 (no slot, bank or write)
u32 fpga_slot_update(u32 handle, const u8 *image, u32 value);  // 1 or 0
void fpga_slot_release(u32 handle);
u8 fpga_slot_bank(u32 handle);                     // FPGA_BANK_NONE when none

// ---------------------------------------------------------------------------------------------
// The shadow state other RF components keep with the registers.
struct FpgaSlot {
    u8 in_use;
    u32 value;
    u8 bank;
};
struct FpgaShadowSet {
    u8 dac_ready;  // the DAC mutex exists
    u32 level_cache[FPGA_LEVELS];
    u32 shadow[FPGA_BANKS * FPGA_BANK_REGS];  // bank-major
    u32 bank_enable;                          // bit b: bank b enabled
    u16 rx_nco_word;      // the front end's receive NCO offset word
    s16 fe_word_b;        // the front end's word B
    u8 hold;              // the front end's hold flag
    u8 fe_active;         // the front end is active
    FpgaSlot slots[FPGA_SLOTS];
    u32 tx_reg1, tx_reg2, tx_reg3;  // registers 1, 2 and 3 as the last transmit event read them
    u8 tx_seq_enabled;    // transmit sequencing enabled
};
FpgaShadowSet &fpga_shadow(void);

// ---------------------------------------------------------------------------------------------
// Interrupt: the deferred part of vector 14 (the RF start-up attaches it). It reads registers 4,
// 5 and 6, then 1, 2 and 3, and on a pending event posts the handler of the sequencer state to
// IO_HI: receive state 1, 2 or 5, 3; transmit state 1, 2, 3 or 6, 4, and 5 (transmitter on when
// register 1 has bits 0 and 2 set, else step done). The receive handlers belong to the RF request
// arbiter and the transmit handlers to the transmit sequencer; each registers its own at its
// start. A state without a registered handler posts nothing.
struct FpgaRxEventHandlers {
    MsgCallFn state1;      // the receive sequencer reached state 1
    MsgCallFn state2or5;   // state 2 or 5
    MsgCallFn state3;      // state 3: busy
};
struct FpgaTxEventHandlers {
    MsgCallFn rx_reached;  // state 1
    MsgCallFn tx_on;       // state 2, or 5 with register 1 bits 0 and 2 set
    MsgCallFn step_done;   // states 3 and 6, or 5 otherwise
    MsgCallFn failed;      // state 4
};
void fpga_set_rx_event_handlers(const FpgaRxEventHandlers &handlers);
void fpga_set_tx_event_handlers(const FpgaTxEventHandlers &handlers);
void fpga_irq_handler(void);
constexpr u32 FPGA_IRQ_CONTEXT = 0x20;  // the context marker during the dispatch (the RF front end)

// Event lines.
enum : s32 {
    FPGA_EVLOG_DAC_MUTEX = 119,      // the DAC's ready flag was set inside its creation
    FPGA_EVLOG_TIMING_NULL = 152,    // fpga_timing_get without an output (id, 0)
    FPGA_EVLOG_DAC_STUCK = 160,      // the DAC port never read ready (word, polls)
    FPGA_EVLOG_CHIP_STUCK = 161,     // the RF chip port stayed busy (word, polls)
};
