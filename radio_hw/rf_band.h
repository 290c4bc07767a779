// radio_hw/rf_band.h: the RF section's frequency plan: the board's hardware variant, the band
// table (edges, receive and transmit sub-ranges, IF and injection side per band), the frequency
// segment table of the band selects, and the queries by frequency the rest of the radio makes.
//
// Database 0: record 0x2B (per band: code 0x18, lower edge 0x14, upper edge 0x13, IF 0x0F),
// record 0x2C (per segment: upper frequency 0x00, low-side flag 0x01, selects 0x02-0x04). With
// database 0 closed one band (code 5, class 9, 400-470 MHz, IF 45.1 MHz) and one segment
// (high-side, selects 0) stand in. At most RF_BAND_MAX bands are built: the per-band tables of
// the RF section hold that many, so further instances of record 0x2B are left out with an event.
// A band code without a class leaves the whole table at the closed-database defaults, with an
// event, rather than stopping a radio whose configuration was patched.
//
// The variant: the product code's characters 7 and 8 (board/gpio.h) looked up in the board
// description's table of variant codes (one per band class); 'N' at character 7 is the
// multi-band variant 15, whose bands come only from the database.
//
// Calls: rf_band_table_build once from the RF start-up (CP start hook); the enabled flags are
// written in the IO_HI task (rf_enable_all_bands posts there); every query is a plain read from
// any task. Queries before the build answer RF_BAND_NONE (index), RF_BAND_CLASS_NONE (class), 3
// (IF and IF kind) or 0.
#pragma once
#include "platform/types.h"

struct RfFrontEndSetup;  // radio_hw/rf_synth.h

constexpr u16 RF_BAND_NONE = 0xFFFF;
constexpr u32 RF_BAND_CLASSES = 14;       // band classes 0..13
constexpr u32 RF_BAND_CLASS_NONE = 16;    // a band code no class uses
constexpr u32 RF_BAND_CLASS_700_800 = 12; // split receive and transmit ranges
constexpr u32 RF_BAND_CODES = 20;         // database band codes 0..19
constexpr u32 RF_BAND_MAX = 14;           // bands built at most
constexpr u32 RF_BAND_RANGES = 5;         // sub-ranges per direction
constexpr u32 RF_VARIANT_UNKNOWN = 14;    // not yet looked up
constexpr u32 RF_VARIANT_MULTIBAND = 15;

// Database 0 fields (ConfigFieldId) the band table reads.
constexpr u32 RF_CFG_BAND_RECORD = 0x002BFF;
constexpr u32 RF_CFG_BAND_CODE = 0x002B18;    // 16 bits
constexpr u32 RF_CFG_BAND_LOWER = 0x002B14;   // 32 bits, Hz
constexpr u32 RF_CFG_BAND_UPPER = 0x002B13;   // 32 bits, Hz
constexpr u32 RF_CFG_BAND_IF = 0x002B0F;      // 32 bits, Hz
constexpr u32 RF_CFG_SEGMENT_RECORD = 0x002CFF;
constexpr u32 RF_CFG_SEGMENT_UPPER = 0x002C00;      // 32 bits, Hz
constexpr u32 RF_CFG_SEGMENT_LOW_SIDE = 0x002C01;   // 16 bits: non-zero is low-side injection
constexpr u32 RF_CFG_SEGMENT_TX_SELECT = 0x002C02;  // 8 bits
constexpr u32 RF_CFG_SEGMENT_RX_SELECT = 0x002C03;  // 8 bits
constexpr u32 RF_CFG_SEGMENT_SHARED = 0x002C04;     // 8 bits

// IF kinds: 21.4 MHz (within 5 kHz), 45.1 MHz (within 5 kHz), anything else.
enum : u32 {
    RF_IF_KIND_21M4 = 0,
    RF_IF_KIND_45M1 = 1,
    RF_IF_KIND_OTHER = 3,
};

struct RfFreqRange {
    u32 low;   // Hz, usable
    u32 high;  // Hz, usable
};

// One band, in the order of record 0x2B's instances (ascending in frequency).
struct RfBandEntry {
    u32 band_code;
    u32 band_class;   // RF_BAND_CLASS_NONE when the code has none
    u8 enabled;
    u32 lower;        // Hz
    u32 upper;        // Hz
    u16 rx_range_count;  // 1..RF_BAND_RANGES
    u16 tx_range_count;
    RfFreqRange rx[RF_BAND_RANGES];  // pairs beyond the count are zero
    RfFreqRange tx[RF_BAND_RANGES];
    u32 if_hz;
    u32 if_kind;      // RF_IF_KIND_...
};
static_assert(sizeof(RfBandEntry) == 112);

// One frequency segment: frequencies below upper (and at or above the previous segment's).
struct RfFreqSegment {
    u32 upper;      // Hz
    u8 high_side;   // 1: the receive LO lies above the carrier
    u8 tx_select;
    u8 rx_select;
    u8 shared_select;
};
static_assert(sizeof(RfFreqSegment) == 8);

// Event lines (aux1, aux2).
enum : s32 {
    RF_BAND_EVLOG_BAND_CAP = 4101,       // record 0x2B has more bands than built (count, kept)
    RF_BAND_EVLOG_BAND_CODE = 4102,      // a band code without a class: defaults (code, band)
};

// ---- the variant --------------------------------------------------------------------------
u32 rf_hw_variant_lookup(void);  // 0..13 or RF_VARIANT_MULTIBAND; fatal for an unknown code
u32 rf_get_hw_variant(void);
u32 rf_is_multiband_variant(void);  // 1 for 'N' at character 7 (cached)

// ---- the tables ----------------------------------------------------------------------------
// Builds the band and segment tables, then the reference data and the synthesizer kind
// (radio_hw/rf_ref.h, rf_synth.h). A later build reuses the arrays.
void rf_band_table_build(void);
u16 rf_get_band_count(void);
u16 rf_band_find(u32 f);          // first band with lower <= f <= upper, else RF_BAND_NONE
u16 rf_band_find_enabled(u32 f);  // the same among enabled bands
u16 rf_band_index(u32 f);         // the band serving f: the nearer one across a gap
u32 rf_band_class(u16 i);
u32 rf_band_is_enabled(u16 i);
void rf_band_set_enabled(u16 i, u8 value);
// Posts the enabling of every band to the IO_HI task (the personality start calls it).
void rf_enable_all_bands(void);
u32 rf_band_plan_kind(u16 i);  // 0 beyond the table, 2 for class 12, else 1
u32 rf_band_class_of_freq(u32 f);
u32 rf_band_class_of_enabled_freq(u32 f);
u32 rf_band_lower_edge(u16 i);
u32 rf_band_upper_edge(u16 i);
u32 rf_band_rx_range_low(u16 i, u32 r);
u32 rf_band_rx_range_high(u16 i, u32 r);
u32 rf_band_rx_freq_ok(u32 f);  // 1 when f may be received on (an enabled band, no gap)
u32 rf_band_tx_freq_ok(u32 f);
u32 rf_band_if_hz(u16 i);    // beyond the table: entry 0; no table: 3
u32 rf_band_if_kind(u16 i);
// Fills the injection side and the band selects of a tune setting.
void rf_segment_lookup(u32 f, RfFrontEndSetup *setting, u32 is_tx);
u32 rf_freq_on_raster(u32 f);        // 1 when f lies within 8 kHz of a 128 kHz multiple
u32 rf_rx_profile_for_freq(u32 f);   // the receive profile of channel type 1: 3 or 1

// ---- for tests ----------------------------------------------------------------------------
u16 rf_segment_count_for_tests(void);
const RfFreqSegment *rf_segment_for_tests(u16 i);
// Forgets the cached variant (the next query reads the product code again).
void rf_hw_variant_reset_for_tests(void);
// Puts a band plan in place of the built tables (ranges, class and IF kind derived as the build
// does; if_hz 0 takes the class default); clear forgets the tables and frees the segment array
// (before the heap goes).
struct RfBandSpec {
    u32 band_code;
    u32 lower;
    u32 upper;
    u32 if_hz;
};
void rf_band_table_install_for_tests(const RfBandSpec *bands, u16 band_count,
                                     const RfFreqSegment *segments, u16 segment_count);
void rf_band_table_clear_for_tests(void);
// Narrows band i's receive sub-ranges to the given ones (at most RF_BAND_RANGES; its edges and
// transmit ranges stay), as a small test band for the band scan.
void rf_band_set_rx_ranges_for_tests(u16 i, const RfFreqRange *ranges, u16 count);
