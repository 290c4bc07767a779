// features/signalling/vdata.cpp
#include "features/signalling/vdata.h"

#include "features/signalling/mdc.h"
#include "features/signalling/txpath.h"
#include "radio_hw/audio_path.h"

// MINIMAL BODY until framed serial data over the audio path is built: no stream, no hold; the
// MDC receive path alone (the transmit path as owner 6, each received word to the MDC receive
// step).
namespace {

struct State {
    u32 mode_value;
    u32 mdc_state;
    u16 cell;
    TxPathRxBuffer buffer;
};
constinit State g{0, MDC_RX_HUNTING, 0, {0, 1, nullptr}};

constexpr TxPathTable receive_table(void) {
    TxPathTable t{};
    t.frame = feat_vdata_rx_word;
    return t;
}

}  // namespace

u32 feat_vdata_get_hold(void) { return 0; }

u16 feat_vdata_word_crc(const u16 *words, u32 n) { return board_crc15_parity(words, n); }

// MINIMAL BODY until framed serial data over the audio path is built: there are no framed-data
// levels to load, so the audio layer's tone level stays as it is.
void feat_vdata_load_levels(void) {}

void feat_vdata_set_mode(u32 value) {
    g.mode_value = value;
    feat_vdata_arm_mdc();
}

u32 feat_vdata_get_mode_value(void) { return g.mode_value; }

u32 feat_vdata_tone_kind(void) { return g.mode_value == 1 ? 1 : 0; }

void feat_vdata_arm_mdc(void) {
    const u32 owner = board_txpath_owner();
    if (owner != TXPATH_OWNER_NONE) {
        board_txpath_release(owner);
    }
    g.buffer = TxPathRxBuffer{0, 1, &g.cell};
    TxPathTable t = receive_table();
    t.rx_buffer = &g.buffer;
    (void)board_txpath_claim(TXPATH_OWNER_BURST, &t);
    g.mdc_state = MDC_RX_HUNTING;
    audio_tone_a_set_params(2, MDC_SYNC_WORD, 0);
}

void feat_vdata_rx_word(void) {
    for (u32 i = 0; i < g.buffer.count && i < g.buffer.capacity; ++i) {
        g.mdc_state = feat_mdc_rx_word(g.mdc_state, g.buffer.words[i]);
    }
}

// MINIMAL BODY until framed serial data over the audio path is built: no frame is sent and the
// operation stays with its registry slot.
void feat_vdata_long_request(const VdataLongRequest &) {}
void feat_vdata_short_request(u16, u16, u8, u32) {}
void feat_vdata_send_frame(const u8 *) {}
