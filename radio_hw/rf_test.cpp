// radio_hw/rf_test.cpp: the receiver's test tuning and the board flag word.
#include "radio_hw/rf_test.h"

#include <atomic>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/rf_rxchan.h"

namespace {

RfRxChannel *g_channel;
std::atomic<RfTestTuneDone> g_done{nullptr};
std::atomic<u32> g_frequency{0};
std::atomic<u32> g_flags{0};

void tuned(const RfRxRequestResult *r, const RfRxParams *) {
    const RfTestTuneDone done = g_done.exchange(nullptr);
    if (done == nullptr) {
        return;
    }
    const RfTestTuneResult result{g_frequency.load(), r->code,
                                  r->code == RF_RX_DONE_ON ? 0 : (r->status != 0 ? r->status : 1)};
    done(&result);
}

}  // namespace

void rf_test_tune(u32 frequency, RfTestTuneDone done) {
    if (g_channel == nullptr) {
        const RfRxParams none{.frequency = 0, .type = 0, .sub_index = RF_RX_SUB_KEEP};
        g_channel = rf_rxchan_create(&none);
    }
    g_frequency = frequency;
    if (g_channel == nullptr) {
        evlog_record(RF_TEST_EVLOG_NO_CHANNEL, SYS_HERE(), frequency, 0);
        if (done != nullptr) {
            const RfTestTuneResult result{frequency, RF_RX_INVALID, 0xFFFF};
            done(&result);
        }
        return;
    }
    g_done = done;
    rf_rxchan_configure(g_channel, nullptr, frequency, 0, RF_RX_SUB_KEEP, 0);
    rf_post_chan_request(g_channel, tuned);
}

void rf_test_rearm(u32 value) {
    (void)value;
    if (g_channel != nullptr) {
        rf_post_chan_request(g_channel, nullptr);
    }
}

void board_flag_word_set(u32 bits) { g_flags.fetch_or(bits); }
void board_flag_word_clear(u32 bits) { g_flags.fetch_and(~bits); }
u32 board_flag_word(void) { return g_flags.load(); }
