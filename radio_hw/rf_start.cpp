// radio_hw/rf_start.cpp: RF start and stop, power modes and the double-buffered channel banks.
#include "radio_hw/rf_start.h"

#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/kernel/kernel.h"
#include "radio_hw/rf_band.h"
#include "radio_hw/rf_fe.h"
#include "radio_hw/rf_lock.h"
#include "radio_hw/rf_ref.h"
#include "radio_hw/rf_rxchan.h"
#include "radio_hw/rf_txchan.h"
#include "runtime/task.h"
#include "storage/config_read.h"

namespace {

// A slot pair: bank numbers in bank 0 register nibble_reg, the active slot number in FPGA
// register slot_reg bits 4-6.
struct SlotPair {
    u32 nibble_reg;
    u32 slot_reg;
    u32 kind;
    u32 spare;
    u32 active;
};

struct RfStart {
    u8 attached;
    KInterrupt irq;
    u8 bit5_present;
    SlotPair rx{0, FPGA_R_FRONT_END, FPGA_IMAGE_KIND_RX, 1, 0};
    SlotPair tx{1, FPGA_R_TX_SEQ, FPGA_IMAGE_KIND_TX, 1, 0};
};
RfStart g;

u32 power_mode_apply(u32 mode);  // the register, sequencing and front-end steps of a mode

constexpr u32 OSC_50M = 50'000'000;
constexpr u32 OSC_52M = 52'000'000;

u32 pair_bank(const SlotPair &p, u32 slot) {
    u32 bank = 0;
    fpga_bank_read_field(0, p.nibble_reg, 4, 4 * slot, &bank);
    return bank;
}

u32 set_tag(u32 bank, u32 tag) { return fpga_bank_write_field(bank, 15, 8, 24, tag); }

u32 slots_init(SlotPair &p) {
    u32 ok = 1;
    for (u32 slot = 0; slot < 2; ++slot) {
        if (pair_bank(p, slot) != 0) {
            continue;
        }
        const u8 bank = fpga_bank_alloc();
        if (bank != FPGA_BANK_NONE &&
            fpga_bank_write_field(0, p.nibble_reg, 4, 4 * slot, bank) != 0 &&
            fpga_bank_write_field(bank, 15, 2, 22, p.kind) != 0 &&
            set_tag(bank, FPGA_IMAGE_TAG_WRITING) != 0) {
            continue;
        }
        evlog_record(RF_START_EVLOG_SLOT, __builtin_return_address(0), p.kind, slot);
        fpga_bank_free(bank);
        fpga_bank_write_field(0, p.nibble_reg, 4, 4 * slot, 0);
        ok = 0;
    }
    p.spare = 1;
    p.active = 0;
    return ok;
}

void slots_free(SlotPair &p) {
    for (u32 slot = 0; slot < 2; ++slot) {
        fpga_bank_free(pair_bank(p, slot));
        fpga_bank_write_field(0, p.nibble_reg, 4, 4 * slot, 0);
    }
}

u32 slot_bank(const SlotPair &p, u32 slot, u32 *bank) {
    if (slot > 1) {
        *bank = FPGA_BANK_NONE;
        return 0;
    }
    *bank = pair_bank(p, slot);
    return 1;
}

// Writes the image into the spare bank and swaps the pair; complete_tag: set tag 0x2A after the
// words (a receive image carries 0xF0; a transmit image carries its own 0x2A).
u32 image_write(SlotPair &p, const FpgaImage image, bool complete_tag) {
    const u32 bank = pair_bank(p, p.spare);
    if (bank == 0 || set_tag(bank, FPGA_IMAGE_TAG_WRITING) == 0) {
        return 0;
    }
    for (u32 r = 0; r < FPGA_BANK_REGS; ++r) {
        if (fpga_bank_write_reg(bank, r, image[r]) == 0) {
            return 0;
        }
    }
    if (complete_tag && set_tag(bank, FPGA_IMAGE_TAG_COMPLETE) == 0) {
        return 0;
    }
    const u32 active = p.spare;
    p.spare = p.active;
    p.active = active;
    fpga_write_field(p.slot_reg, 3, 4, active);
    return 1;
}

u32 active_set_field(const SlotPair &p, u32 reg, u32 width, u32 shift, u32 value, FpgaImage image) {
    const u32 bank = pair_bank(p, p.active);
    const u32 bank_ok = bank != 0 ? fpga_bank_write_field(bank, reg, width, shift, value) : 0;
    const u32 image_ok =
        image == nullptr ? 1 : fpga_image_set_field(FPGA_IMAGE_BANK, reg, width, shift, value, image);
    return bank_ok != 0 && image_ok != 0 ? 1 : 0;
}

// The interrupt's first-level part: mask and acknowledge, then the deferred dispatch.
u32 rf_fpga_isr(u32 vector, uintptr_t) {
    kintr_mask(vector);
    kintr_acknowledge(vector);
    return KINTR_HANDLED | KINTR_CALL_DSR;
}

void rf_fpga_dsr(u32, u32, uintptr_t) { fpga_irq_handler(); }

u32 ref_select_code(void) {
    if (!db_is_open(0) || !db_has_instance(nullptr, RF_CFG_OSC_FREQ, 0)) {
        return 0;
    }
    const u32 osc = db_read_field(nullptr, RF_CFG_OSC_FREQ, 0, 0, 32, false, false);
    return osc == OSC_50M ? 1 : osc == OSC_52M ? 2 : 0;
}

// ---------------------------------------------------------------------------------------------
// Power-mode requests in IO_HI.

struct PowerModeRequest {
    u32 mode;
    RfTxChannel *tx;
    RfRxChannel *rx;
    RfPowerModeCallback callback;
};

void level0_zero(void *) { fpga_level_set(0, 0); }

void power_mode_run(void *payload) {
    PowerModeRequest req;
    std::memcpy(&req, payload, sizeof req);
    u32 status = RF_PMODE_BAD_MODE;
    if (req.mode == 0) {
        const void *channel = req.tx != nullptr ? static_cast<const void *>(req.tx) : req.rx;
        status = rf_power_to_normal(channel != nullptr ? 1 : 0, channel);
    } else if (req.mode <= 2) {
        status = rf_power_to_low(req.mode, req.tx, req.rx);
    }
    if (req.callback != nullptr) {
        req.callback(RfPowerModeResult{.status = status, .mode = req.mode});
    }
}

void power_mode_ex_run(void *payload) {
    ChannelSetupRequest req;
    std::memcpy(&req, payload, sizeof req);
    u32 result = RF_PMODE_DONE;
    if (rf_rxchan_set_params(req.rx_handle, &req.rx) == 0 ||
        rf_chan_set_params(req.tx_handle, &req.tx) == 0) {
        result = RF_PMODE_FAILED;
    } else if (req.rf_class == 0) {
        result = rf_power_to_normal(0, nullptr);
    } else if (req.rf_class <= 2) {
        result = rf_power_to_low(req.rf_class, nullptr, nullptr);
    } else {
        result = RF_PMODE_BAD_MODE;
    }
    if (req.completion != nullptr) {
        const RfSetupResult r{0, result};
        req.completion(&r);
    }
}

void io_sync_run(void *payload) {
    void (*callback)(u32);
    std::memcpy(&callback, payload, sizeof callback);
    callback(0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start and stop.

void rf_start(void) {
    rf_hw_start();
    rf_rx_profile_load();
    rf_arbiter_init();
    rf_mode_init();
}

void rf_stop(void) {
    rf_mode_suspend();
    rf_arbiter_stop();
    rf_hw_stop();
}

void rf_hw_start(void) {
    fpga_write_field(FPGA_R_CONTROL, 1, 0, 0);
    fpga_banks_reset();
    fpga_bank0_write_reg(0, 0);
    fpga_bank0_write_reg(1, 0);
    const u32 timing = fpga_timing_load_defaults();
    if (timing != FPGA_TIMING_OK) {
        fatal(timing, 0, SYS_HERE());
    }
    rf_frontend_init();
    rf_clock_apply_offset(rf_ref_get_rx_offset(rf_band_lower_edge(0)));
    fpga_write_field(FPGA_R_SYNTH, 2, 12, ref_select_code());
    rf_fe_defaults();
    fpga_write_field(FPGA_R_CONTROL, 1, 7, 0);
    rfseq_reset();
    // The sequencer was reset just now and the transmit inhibit pool does not exist yet: mode 0
    // is applied without the idle wait, which would take an inhibit token.
    power_mode_apply(0);

    // The sequencers' events reach their owners through the interrupt's deferred part.
    fpga_set_rx_event_handlers({.state1 = rf_arbiter_on_rx_state1,
                                .state2or5 = rf_arbiter_on_rx_state2,
                                .state3 = rf_arbiter_on_rx_state3});
    fpga_set_tx_event_handlers({.rx_reached = rf_seq_on_rx_reached,
                                .tx_on = rf_seq_on_tx_on,
                                .step_done = rf_seq_on_step_done,
                                .failed = rf_seq_on_failed});
    rf_lock_set_readers(rf_lock_status_rx, rf_lock_status_tx);
    kintr_create(FPGA_VECTOR, 0, 0, rf_fpga_isr, rf_fpga_dsr, &g.irq);
    kintr_configure(FPGA_VECTOR, false, true);
    kintr_attach(&g.irq);
    g.attached = 1;

    fpga_read_field(FPGA_R_RX_EVENT, 32, 0);
    fpga_read_field(FPGA_R_TX_EVENT, 32, 0);
    fpga_write_field(FPGA_R_EVENT_EN_B, 32, 0, FPGA_EVENT_ENABLES);
    fpga_write_field(FPGA_R_EVENT_EN_A, 32, 0, FPGA_EVENT_ENABLES);
    kintr_unmask(FPGA_VECTOR);

    fpga_write_field(FPGA_R_CONTROL, 1, 1, 1);
    fpga_write_field(FPGA_R_CONTROL, 1, 0, 1);

    const u32 before = fpga_read_field(FPGA_R_CONTROL, 1, 5);
    fpga_write_field(FPGA_R_CONTROL, 1, 5, 1);
    const u32 probed = fpga_read_field(FPGA_R_CONTROL, 1, 5);
    fpga_write_field(FPGA_R_CONTROL, 1, 5, before);
    g.bit5_present = probed == 1 ? 1 : 0;
}

void rf_hw_stop(void) {
    fpga_write_field(FPGA_R_CONTROL, 1, 0, 0);
    if (g.attached != 0) {
        fpga_write_field(FPGA_R_CONTROL, 1, 1, 0);
        kintr_mask(FPGA_VECTOR);
        kintr_detach(&g.irq);
        g.attached = 0;
    }
    rf_fe_release();
    rfseq_power_up();
    fpga_banks_disable();
}

u32 rf_reg0_bit5_present(void) { return g.bit5_present; }

// ---------------------------------------------------------------------------------------------
// Power modes.

u32 rf_power_mode_set(u32 mode) {
    if (mode > 2) {
        return 0;
    }
    if (rf_wait_rx_idle() == 0) {
        return 0;
    }
    return power_mode_apply(mode);
}

namespace {

u32 power_mode_apply(u32 mode) {
    if (mode == 0) {
        fpga_write_field(FPGA_R_CONTROL, 1, 4, 0);
        rfseq_enable();
        rf_fe_set_active();
        return 1;
    }
    rfseq_disable();
    rf_fe_clear_active();
    fpga_write_field(FPGA_R_CONTROL, 1, 4, 1);
    fpga_write_field(FPGA_R_CONTROL, 1, 5, mode == 2 ? 1 : 0);
    return 1;
}

}  // namespace

s32 rf_power_mode_get(void) {
    const u32 bits = fpga_read_field(FPGA_R_CONTROL, 2, 4);
    if ((bits & 1) == 0) {
        return 0;
    }
    return bits == 1 ? 1 : 2;
}

void rf_post_power_mode(u32 mode, RfTxChannel *tx_channel, RfRxChannel *rx_channel,
                        RfPowerModeCallback callback) {
    const PowerModeRequest req{.mode = mode, .tx = tx_channel, .rx = rx_channel, .callback = callback};
    void *payload = msg_alloc_call(TASK_IO_HI, power_mode_run, sizeof req);
    std::memcpy(payload, &req, sizeof req);
    msg_post(TASK_IO_HI);
}

void rf_post_power_mode_ex(const ChannelSetupRequest *request) {
    void *payload = msg_alloc_call(TASK_IO_HI, power_mode_ex_run, sizeof *request);
    std::memcpy(payload, request, sizeof *request);
    msg_post(TASK_IO_HI);
}

u32 rf_power_to_normal(u32 flag, const void *channel) {
    if (flag != 0 && channel != nullptr) {
        return RF_PMODE_REFUSED;
    }
    if (rf_power_mode_get() == 0) {
        return RF_PMODE_DONE;
    }
    if (rf_power_mode_set(0) == 0) {
        return RF_PMODE_FAILED;
    }
    rf_fe_path_off();
    rfseq_to_receive();
    msg_post_call(TASK_IO_HI, level0_zero);
    return RF_PMODE_DONE;
}

u32 rf_power_to_low(u32 mode, RfTxChannel *tx_channel, RfRxChannel *rx_channel) {
    const u32 state = rfseq_state();
    if (state == 0 || state == 2) {
        return RF_PMODE_FAILED;
    }
    if (tx_channel != nullptr) {
        rf_chan_apply(tx_channel);
    }
    if (rx_channel != nullptr) {
        rf_rxchan_apply(rx_channel);
    }
    const u32 set = rf_power_mode_set(mode);
    msg_post_call(TASK_IO_HI, level0_zero);
    return set != 0 ? RF_PMODE_DONE : RF_PMODE_FAILED;
}

// ---------------------------------------------------------------------------------------------
// Slot pairs.

u32 rf_rx_slots_init(void) { return slots_init(g.rx); }
void rf_rx_slots_free(void) { slots_free(g.rx); }
u32 rf_rx_slot_bank(u32 slot, u32 *bank) { return slot_bank(g.rx, slot, bank); }
u32 rf_rx_image_write(const FpgaImage image) { return image_write(g.rx, image, true); }
u32 rf_tx_slots_init(void) { return slots_init(g.tx); }
void rf_tx_slots_free(void) { slots_free(g.tx); }
u32 rf_tx_slot_bank(u32 slot, u32 *bank) { return slot_bank(g.tx, slot, bank); }
u32 rf_tx_image_write(const FpgaImage image) { return image_write(g.tx, image, false); }
u32 rf_rx_active_slot(void) { return g.rx.active; }
u32 rf_tx_active_slot(void) { return g.tx.active; }

u32 rf_rx_active_set_field(u32 reg, u32 width, u32 shift, u32 value, FpgaImage image) {
    return active_set_field(g.rx, reg, width, shift, value, image);
}

u32 rf_tx_active_set_field(u32 reg, u32 width, u32 shift, u32 value, FpgaImage image) {
    return active_set_field(g.tx, reg, width, shift, value, image);
}

u32 rf_tx_image_build(const RfTxImageRecord *record, FpgaImage image) {
    for (u32 r = 0; r < FPGA_BANK_REGS; ++r) {
        image[r] = 0;
    }
    u32 ok = rf_fe_build_image(&record->fe, image);
    const RfTxImageValues &v = record->values;
    struct Field {
        u32 reg, width, shift, value;
    };
    const Field fields[] = {
        {12, 4, 28, v.ramp_bank},  {12, 10, 16, v.power_value}, {12, 8, 8, v.row_b},
        {12, 8, 0, v.row_a},       {13, 8, 0, v.freq_value},    {13, 8, 8, v.spare[2]},
        {14, 8, 0, v.tag},         {14, 8, 8, v.row_value},     {11, 8, 0, v.spare[0]},
        {11, 8, 8, v.spare[1]},    {15, 8, 24, FPGA_IMAGE_TAG_COMPLETE},
        {15, 2, 22, FPGA_IMAGE_KIND_TX},
    };
    for (const Field &f : fields) {
        if (fpga_image_set_field(FPGA_IMAGE_BANK, f.reg, f.width, f.shift, f.value, image) == 0) {
            ok = 0;
        }
    }
    return ok != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Test accessors and the IO_HI synchronisation.

void rf_test_field_set(u32 value) { fpga_write_field(FPGA_R_CONTROL, 4, 12, value); }
u32 rf_test_field_get(void) { return fpga_read_field(FPGA_R_CONTROL, 4, 12); }

u32 rf_bank0_r14_set(u32 low_byte, u32 bit16) {
    return fpga_bank_write_field(0, 14, 8, 0, low_byte) & fpga_bank_write_field(0, 14, 1, 16, bit16);
}

u32 rf_bank0_r14_get(u32 *low_byte, u32 *bit16) {
    return fpga_bank_read_field(0, 14, 8, 0, low_byte) & fpga_bank_read_field(0, 14, 1, 16, bit16);
}

void rf_io_sync(void (*callback)(u32 result)) {
    void *payload = msg_alloc_call(TASK_IO_HI, io_sync_run, sizeof callback);
    std::memcpy(payload, &callback, sizeof callback);
    msg_post(TASK_IO_HI);
}
