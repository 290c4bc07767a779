// board/gpio.h: the lowest layer of the board: the 64 GPIO lines in four banks with their
// shadow registers, the board control, auxiliary control and indirect registers, the
// reference-counted supply switch on GPIO 3, and the board description, the constant tables
// that tell the rest of the board layer how this board is wired. It also decodes the product
// code (runtime/identity.h) into the hardware variant and a few board facts.
//
// GPIO numbering: 0..63, bank = gpio / 16, bit = gpio % 16. GPIO_NONE (64) and every number
// above 63 mean "no GPIO": every operation ignores it and reads give 0. Tables use GPIO_NONE for
// an absent line.
//
// Shadow rule: an output, interrupt-enable or direction change updates the bank's RAM shadow
// and writes the whole shadow to its register, with interrupts masked. Registers are never read
// back for a write, so a write never disturbs the other 15 pins of the bank. Interrupt-enable
// and direction bits are changed only by the logical lines (board/ioline.h).
//
// Calls: everything here from any task, DSR or alarm function, and before the kernel starts;
// nothing blocks (state is changed with interrupts masked, in sections of a few accesses).
#pragma once
#include "platform/types.h"

// ---------------------------------------------------------------------------------------------
// GPIO.
constexpr u32 GPIO_COUNT = 64;
constexpr u32 GPIO_NONE = 64;
constexpr u32 GPIO_BANK_COUNT = 4;
constexpr u32 GPIO_PER_BANK = 16;

// A register index i addresses the 32-bit register at GPIO_REG_BASE + 4 * i.
constexpr u32 GPIO_REG_BASE = 0x80000100;
constexpr u32 gpio_reg_address(u16 index) { return GPIO_REG_BASE + 4u * index; }

// One bank: four register indices and three shadows, in this order.
struct GpioBank {
    u16 out_reg;        // data register: writes drive the outputs
    u16 out_shadow;     // the last value written to it
    u16 in_reg;         // the same register: reads give the pin levels
    u16 pending_reg;    // edges latched for enabled pins; reading clears
    u16 enable_reg;     // interrupt enable
    u16 enable_shadow;
    u16 dir_reg;        // direction: a set bit drives the pin
    u16 dir_shadow;
};

void gpio_set(u32 gpio);             // output shadow bit := 1, whole shadow written out
void gpio_clear(u32 gpio);           // output shadow bit := 0, whole shadow written out
u32 gpio_read(u32 gpio);             // 0/1: the pin level from the data register
u32 gpio_output_latch(u32 gpio);     // 0/1: the output shadow's bit, no register access

// Masks the GPIO source of the secondary interrupt controller, clears the latched-line mask of
// the logical lines, writes every bank's output, enable and direction shadows to their
// registers and reads each pending register once (dropping stale edges), sets board control
// bit 1, reads 0x80000118 once and unmasks the GPIO source again. From board_early_init before
// the kernel starts, and again first thing in the IO_HI task's start hook.
void gpio_init(void);

// For the logical lines only (board/ioline.h): the interrupt-enable and direction bits of one
// GPIO, by the shadow rule; and a bank's pending edges that are enabled, for the GPIO scan.
void gpio_irq_enable(u32 gpio, bool on);
void gpio_direction_out(u32 gpio, bool out);
u16 gpio_bank_pending(u32 bank);       // pending register AND enable shadow; reading clears
bool gpio_irq_enabled(u32 gpio);       // the enable shadow's bit

// Fixed GPIOs of this board, each a single operation for the subsystem named.
void gpio_rf_ctrl_set(void);            // GPIO 2 (RF control)
void gpio_rf_ctrl_clear(void);
u32 gpio_rf_ctrl_latch(void);
void gpio_audio_ctrl_set(void);         // GPIO 5 (audio; active low)
void gpio_audio_ctrl_clear(void);
u32 gpio_audio_ctrl_active(void);       // the inverted output latch of GPIO 5
void gpio_audio_start_once(void);       // clears GPIO 5 and sleeps 21 ms; later calls do nothing
void gpio_aux_clear(void);              // GPIO 11 (cleared by the shutdown)
void gpio_poll_start_set(void);         // GPIO 10 (I/O polling start and the power-down loop)
void gpio_poll_start_clear(void);
u32 gpio_test_input_read(void);         // GPIO 1 (instrumentation)

constexpr u32 GPIO_RF_CTRL = 2;
constexpr u32 GPIO_SUPPLY = 3;
constexpr u32 GPIO_AUDIO_CTRL = 5;
constexpr u32 GPIO_POLL_START = 10;
constexpr u32 GPIO_AUX = 11;
constexpr u32 GPIO_TEST_INPUT = 1;
constexpr u32 GPIO_AUDIO_START_MS = 21;

// ---------------------------------------------------------------------------------------------
// Board control register 0x80000198: no shadow; each change is a read-modify-write with
// interrupts masked.
constexpr u32 BOARD_CTRL_ADDR = 0x80000198;
constexpr u32 BOARD_CTRL_GPIO_READY = 0x0002;   // bit 1: set by gpio_init, cleared by the shutdown
constexpr u32 BOARD_CTRL_PERS_MODE = 0x0010;    // bit 4: read by PERS to choose its mode
constexpr u32 BOARD_CTRL_IOHI_RUN = 0x0100;     // bit 8: set by IO_HI's start, cleared at shutdown
constexpr u32 BOARD_CTRL_DSP_RUN = 0x0200;      // bit 9: clear holds the DSP in reset
constexpr u32 BOARD_CTRL_UART2_SELECT = 0x0800; // bit 11: set puts UART channel 2 on unit 2
constexpr u32 BOARD_CTRL_CODEC_VOICE = 0x2000;  // bit 13: DIG_CDC_VCE_PDN; clear powers the
                                                // codec's voice path down
constexpr u32 BOARD_CTRL_MMI_RUN = 0x4000;      // bit 14: DIG_MMI_RESET; clear holds the front
                                                // panel's controller in reset
constexpr u32 BOARD_CTRL_OTAP_ENABLE = 0x8000;  // bit 15: read by over-the-air programming
constexpr u32 BOARD_CTRL_BT_CLOCK = 0x10000;   // bit 16: BT_WIFI_CLK_EN, the Bluetooth clock
constexpr u32 BOARD_CTRL_EARLY_HOLD = 0x20000;  // bit 17: cleared once by the early set-up
constexpr u32 BOARD_SPI_AUX_ADDR = 0x80000118;  // the serial controller's, read once by gpio_init

void board_ctrl_set_bits(u32 mask);
void board_ctrl_clear_bits(u32 mask);
u32 board_ctrl_read(void);
// One accessor per bit that the system uses; reads return 0/1.
void board_ctrl_gpio_ready_set(void);
void board_ctrl_gpio_ready_clear(void);
u32 board_ctrl_pers_mode_read(void);
void board_ctrl_iohi_run_set(void);
void board_ctrl_iohi_run_clear(void);
void board_ctrl_dsp_run_set(void);
void board_ctrl_dsp_run_clear(void);
u32 board_ctrl_dsp_run_read(void);
u32 board_ctrl_uart2_select_read(void);
// The power control lines of bits 13, 14 and 16 (on after the early set-up; the console's
// power-line command switches them).
void board_ctrl_codec_voice_set(void);
void board_ctrl_codec_voice_clear(void);
u32 board_ctrl_codec_voice_read(void);
void board_ctrl_mmi_run_set(void);
void board_ctrl_mmi_run_clear(void);
u32 board_ctrl_mmi_run_read(void);
void board_ctrl_bt_clock_set(void);
void board_ctrl_bt_clock_clear(void);
u32 board_ctrl_bt_clock_read(void);
u32 board_ctrl_otap_enable_read(void);

// Auxiliary control register 0x800001B8: bits 0 and 1 from a u16 shadow. On sets bit 1, then
// bit 0; off clears bit 1, then bit 0 (two writes each).
constexpr u32 BOARD_AUX_ADDR = 0x800001B8;
void board_aux_ctrl_on(void);
void board_aux_ctrl_off(void);
// Bit 1 alone (the first of the two that "on" sets).
void board_aux_ctrl_bit1_set(void);
void board_aux_ctrl_bit1_clear(void);

// Level registers: an 8-bit duty each (0 dark .. 255 full), written whole with interrupts
// masked. 0x800001BC sets the keypad backlight, 0x800001C4 the indicators' brightness.
constexpr u32 BOARD_KEYPAD_LEVEL_ADDR = 0x800001BC;
constexpr u32 BOARD_INDICATOR_LEVEL_ADDR = 0x800001C4;
void board_keypad_level_write(u8 level);
void board_indicator_level_write(u8 level);

// Indirect registers: a write puts the value into the data register 0x800001B4, then the
// register number into the index register 0x800001B0, and waits 25 us, all with interrupts
// masked. A read gives the low 16 bits of the data register.
constexpr u32 BOARD_IREG_INDEX_ADDR = 0x800001B0;
constexpr u32 BOARD_IREG_DATA_ADDR = 0x800001B4;
constexpr u32 BOARD_IREG_WAIT_US = 25;
// Register 37 takes 0..256 through board_ireg37_write (console command 155 names it; its use on
// the hardware is not known).
constexpr u32 BOARD_IREG_37 = 37;
constexpr u32 BOARD_IREG_37_MAX = 256;
void board_ireg_write(u32 reg, u32 value);
u32 board_ireg37_write(u32 value);  // 1 written; 0 refused (value above 256)
u16 board_ireg_read(void);

// ---------------------------------------------------------------------------------------------
// The supply switch on GPIO 3, shared by a 32-bit user mask: the first user to acquire it
// drives GPIO 3 high, the last to release it drives GPIO 3 low. The dependent switch has a mask
// of its own and is itself user BOARD_SUPPLY_USER_SUB of the first (it has no GPIO). Every
// public operation called before board_supply_init records an event and then goes on.
constexpr u32 BOARD_SUPPLY_USER_FPGA = 0x02;   // user bit 1: the FPGA register access
constexpr u32 BOARD_SUPPLY_USER_ADC = 0x10;    // user bit 4: the power-down loop and the ADC
constexpr u32 BOARD_SUPPLY_USER_SUB = 0x100;   // user bit 8: the dependent switch
constexpr u32 BOARD_SUPPLY_SUB_GPS = 0x02;     // dependent user bit 1: the GPS receiver
constexpr u32 BOARD_SUPPLY_SUB_BT = 0x10;      // dependent user bit 4: the Bluetooth manager

void board_supply_acquire(u32 mask);
void board_supply_release(u32 mask);
void board_supply_sub_acquire(u32 mask);
void board_supply_sub_release(u32 mask);
u32 board_supply_in_use(void);          // 1 when the first switch has any user
void board_supply_save_release(void);   // saved := users; releases all of them
void board_supply_restore(void);        // acquires the saved users
// Initialised := 1; releases every user of both switches; saved := 0. From the start routine
// and again from the power-down loop.
void board_supply_init(void);
void board_supply_shutdown(void);       // the same release when initialised; then not initialised
// Fixed users.
void board_supply_fpga_acquire(void);
void board_supply_fpga_release(void);
void board_supply_fpga_save_release(void);
void board_supply_fpga_restore(void);
void board_supply_adc_acquire(void);
void board_supply_gps_acquire(void);
void board_supply_gps_release(void);
void board_supply_bt_acquire(void);

// Event lines recorded by the supply switch when called before board_supply_init.
enum : s32 {
    BOARD_EVLOG_SUPPLY_ACQUIRE = 3111,
    BOARD_EVLOG_SUPPLY_RELEASE = 3112,
    BOARD_EVLOG_SUPPLY_SUB_ACQUIRE = 3113,
    BOARD_EVLOG_SUPPLY_SUB_RELEASE = 3114,
    BOARD_EVLOG_SUPPLY_IN_USE = 3115,
    BOARD_EVLOG_SUPPLY_SAVE = 3116,
    BOARD_EVLOG_SUPPLY_RESTORE = 3117,
    BOARD_EVLOG_SUPPLY_SHUTDOWN = 3118,
};

// ---------------------------------------------------------------------------------------------
// The board description: how this board is wired. One read-only record.
constexpr u32 BOARD_ADC_CHANNELS = 8;
constexpr u32 BOARD_LINES = 21;          // logical lines 0..20
constexpr u32 BOARD_PANEL_FIELDS = 6;
constexpr u32 BOARD_DISPLAY_START_BYTES = 9;
constexpr u32 BOARD_REVISION_NAMES = 10;
constexpr u32 BOARD_VARIANTS = 2;
constexpr u32 BOARD_UART_UNITS = 3;

struct BoardAdcChannel {
    u16 input;    // converter input 0..7; 8 or more: none
    u8 cached;    // 1: sampled in the cached group and read from the cache
    u8 zero;
};
struct BoardAdcScale {
    u16 divisor;
    u16 multiplier;
};
struct BoardLineMap {
    u16 input_gpio;   // GPIO_NONE when absent
    u16 output_gpio;  // GPIO_NONE when absent
    u32 kind;         // BOARD_LINE_KIND_...
};
enum : u32 {
    BOARD_LINE_KIND_ABSENT = 0,     // not present on this board
    BOARD_LINE_KIND_OUTPUT = 1,     // output only: cannot be monitored
    BOARD_LINE_KIND_BOTH_WAYS = 2,  // one pin both ways: the direction bit follows the claim
    BOARD_LINE_KIND_INPUT_HELD = 3, // an input with a second GPIO driven high while monitored
};
struct BoardUartUnit {  // register indices as GPIO_REG_BASE + 4 * i
    u32 source_bit;     // secondary interrupt controller source
    u32 speed_reg;
    u32 status_reg;
    u32 tx_reg;
    u32 rx_reg;
};

struct BoardDescription {
    u8 display_start[BOARD_DISPLAY_START_BYTES + 1];  // start-up commands, then a zero
    BoardAdcChannel adc_map[BOARD_ADC_CHANNELS];
    u16 zero_a;
    u32 panel_shift[BOARD_PANEL_FIELDS];
    u32 panel_mask[BOARD_PANEL_FIELDS];
    u32 zero_b;
    u8 expander_select[4];           // select bits of expander ports 0..3
    u8 zero_c[4];
    u8 expander_acc_drive[2];        // port 3 bits of the two accessory outputs
    u8 zero_d[6];
    u8 expander_acc_enable[2];       // port 3 bits of the two accessory enables
    u8 zero_e[2];
    BoardLineMap lines[BOARD_LINES];
    uintptr_t unread[5];             // kept for the layout; the board layer does not read them
    u32 light_out[3];                // light curve breakpoints: outputs
    u32 light_in[3];                 // and inputs
    BoardAdcScale adc_scale[BOARD_ADC_CHANNELS];
    char revision_name[BOARD_REVISION_NAMES][8];
    char revision_format[8];         // "%04lx"
    char model_code[8];              // "VRXL"
    u8 rf_band_a[8];                 // 5 entries and 3 pad bytes
    u8 rf_band_b[8];
    u32 pc_digit_table[3][2];        // {key, value}
    u32 variant[BOARD_VARIANTS][8];  // word 1: RF band index 1..5; word 2: read by the light level
    BoardUartUnit uart_units[BOARD_UART_UNITS];
    char device_name[8];             // "ZNQW40"
    // The RF variant codes, one per band class 0..13 in class order: characters 7 (high byte)
    // and 8 of the product code. 'N' at character 7 is the multi-band variant instead.
    u16 rf_variant_codes[14];
};

// The description in force: this board's, unless a test put another in its place.
const BoardDescription *board_description(void);
extern const BoardDescription kBoardDescription;

// ---------------------------------------------------------------------------------------------
// The product code (runtime/identity.h) decoded. Decoding failures call fatal with the parsed
// number as the code (0 for an absent or empty text).
u32 board_hw_variant(void);             // 0/1: 1 for a text of 12 characters or fewer, else the
                                        // number at character 12: 1 -> 0, 2 -> 1
u32 board_pc_digit9(void);              // the number at character 9 through the digit table
u32 board_pc_digit9_is_1_or_2(void);
u32 board_is_vrxl_model(void);          // 2 for "VRXL..." with digit 9 of 1 or 2, else 0
u16 board_pc_chars_7_8(void);           // character 7 high, character 8 low (signed chars)
u32 board_pc_char7_is_n(void);          // 1 when character 7 is 'N'; computed once
u32 board_rf_band(void);                // table B by the variant's band index; 4 outside 1..5
u32 board_rf_band_code(void);           // table A likewise
u32 board_variant_word2(void);          // variant word 2: 2 here; checked by the light level

// ---------------------------------------------------------------------------------------------
// For tests.

// Puts another description in force (a board with other lines, say); null restores this
// board's. The record is kept, not copied.
void board_description_use_for_tests(const BoardDescription *description);
// The bank's record with its shadows.
const GpioBank *gpio_bank_for_tests(u32 bank);
