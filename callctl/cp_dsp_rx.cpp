// callctl/cp_dsp_rx.cpp
#include "callctl/cp_dsp_rx.h"

#include <cstdio>
#include <cstring>

#include "callctl/cp_chanstate.h"
#include "callctl/cp_conv.h"
#include "callctl/cp_conv_sm.h"
#include "callctl/cp_job.h"
#include "callctl/cp_task.h"
#include "callctl/dsp_rxtx.h"
#include "callctl/p25rx_events.h"
#include "callctl/p25sig_ops.h"
#include "callctl/sess.h"
#include "callctl/sess_mode.h"
#include "callctl/rf_thr_report.h"
#include "features/signalling/sibt.h"
#include "keys/crypto_job.h"
#include "keys/crypto_test.h"
#include "platform/byteorder.h"
#include "platform/diag.h"
#include "radio_hw/dsp_link.h"
#include "radio_hw/dsp_opcodes.h"
#include "radio_hw/dsp_req.h"
#include "radio_hw/rf_sup.h"
#include "radio_hw/subaud.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

enum class When : u8 { P25, RUNNING, ANY, CRYPTO };
using Receiver = void (*)(const u8 *record, u32 size);

struct Entry {
    u16 opcode;
    When when;
    Receiver receiver;
};

constexpr u32 RF_LATENCY_ENTRY = RF_STATS_SUB_SIG;

void rx_start_cnf(const u8 *r, u32) { dsp_rx_on_start_cnf(r); }
void rx_block_cnf(const u8 *r, u32) { dsp_rx_on_block_cnf(r); }
void rx_end(const u8 *, u32) { dsp_rx_on_end(); }
void tx_start_cnf(const u8 *r, u32) { dsp_tx_on_start_cnf(r); }
void tx_block_cnf(const u8 *r, u32) { dsp_tx_on_block_cnf(r); }
void tx_end(const u8 *, u32) { dsp_tx_on_end(); }
void block_done(const u8 *r, u32) { dsp_req_on_block_done(r); }
void encrypt_answer(const u8 *r, u32) { crypto_encrypt_on_dsp_answer(r); }
void key_cipher_answer(const u8 *r, u32) { crypto_key_cipher_on_dsp_answer(r); }
void keystream_answer(const u8 *r, u32) { crypto_keystream_on_dsp_answer(r); }
void mac_answer(const u8 *r, u32) { crypto_mac_on_dsp_answer(r); }
void rx_restored(const u8 *, u32) { cp_conv_on_rx_restored(); }
void tx_prepare(const u8 *, u32) { cp_conv_on_tx_started(); }
void tx_ready(const u8 *, u32) { cp_conv_on_tx_ended(); }
// The DSP's activity reports: 47 a preamble (activity 1), 43 P25 sync (2), 46 sync lost (3).
// The conventional mode takes them while its mode machine runs. While the trunked channel mode
// holds the channel instead (the band scan and the site measurements listen there), the activity
// is kept in P25ChannelState and reported as that mode's receive-result event 1, so the
// receive-status hooks hear of a P25 signal there; a lost sync also drops the held link control.
// On a trunked network the activity is kept as well while the channel passes from one mode to
// the other (no mode holds it): the loss a retune reports then is the receiver's news, and the
// control channel's supervision must not go on reading the sync of the channel it left.
void activity(u16 opcode, u32 activity) {
    if (cp_conv_sm_view().mode == CONV_MODE_INACTIVE) {
        const bool trunked_mode = sess_get_active_mode() == SESS_TYPE_TRUNKING;
        if (trunked_mode || cp_chanstate_get()->network_type == P25_NET_TRUNKED) {
            cp_chanstate_modify()->dsp_activity = activity;
            if (opcode == 46) {
                cp_p25sig_ops().clear_lc_marker();
            }
            if (trunked_mode) {
                sess_mode_event(SESS_TYPE_TRUNKING, P25RX_RESULT_RECEIVER, activity);
            }
            return;
        }
    }
    cp_conv_on_activity_opcode(opcode);
}
void activity_sync(const u8 *, u32) { activity(43, 2); }
void activity_lost(const u8 *, u32) { activity(46, 3); }
void activity_preamble(const u8 *, u32) { activity(47, 1); }
void word_done(const u8 *r, u32) { dsp_req_on_word_done(r); }
void status_report(const u8 *r, u32) { dsp_status_report(be16_get(r)); }
void job_ready(const u8 *, u32) { cp_job_fsm_event(2); }
void job_declined(const u8 *, u32) { cp_job_fsm_event(3); }
// The subaudible decoders' reports (opcodes 6 tone, 7 code) and the transmit reports (8, 9).
void subaud_rx_report(const u8 *r, u32 size) {
    rf_stats_reset(RF_STATS_SUB_SIG);
    subaud_rx_on_report(size >= 2 ? be16_get(r) : 0u);
}
void subaud_tx_report(const u8 *r, u32 size) {
    subaud_tx_hook_call(size >= 2 && be16_get(r) == 1 ? 1u : 0u);
}


// The tone reports (52 present, 53 absent) step the one tone timing record, the SIBT decoder's.
void tone_52(const u8 *r, u32 size) { feat_sibt_rx_tone_on(r, size); }
void tone_53(const u8 *r, u32 size) { feat_sibt_rx_tone_off(r, size); }

// The key-loading personality: call control gets no start there, yet its cipher jobs run.
volatile bool g_crypto_anytime = false;

void dsp_print(const u8 *r, u32) {
    char line[24];
    std::snprintf(line, sizeof line, "DSP: 0x%04X\n", be16_get(r));
    diag_write(line);
}

// The opcodes the CP task receives. Receivers of parts not built yet are null: the record is
// taken in its state and dropped.
// Receivers that live above call control, registered at wiring for entries without their own.
Receiver g_late[128] = {};

constexpr Entry kEntries[] = {
    {6, When::RUNNING, subaud_rx_report},  {7, When::RUNNING, subaud_rx_report},
    {8, When::RUNNING, subaud_tx_report},  {9, When::RUNNING, subaud_tx_report},  {10, When::RUNNING, nullptr}, {11, When::RUNNING, nullptr},
    {12, When::RUNNING, nullptr}, {15, When::RUNNING, nullptr}, {16, When::RUNNING, nullptr},
    {17, When::ANY, nullptr},     {20, When::RUNNING, nullptr}, {21, When::RUNNING, nullptr},
    {22, When::P25, rx_restored},     {23, When::P25, rx_start_cnf}, {24, When::P25, rx_block_cnf},
    {25, When::P25, rx_end},      {26, When::P25, tx_prepare},  {27, When::P25, tx_ready},
    {28, When::P25, tx_start_cnf}, {29, When::P25, tx_block_cnf}, {30, When::P25, tx_end},
    {32, When::CRYPTO, block_done}, {33, When::CRYPTO, encrypt_answer},
    {34, When::CRYPTO, key_cipher_answer}, {35, When::CRYPTO, keystream_answer},
    {36, When::CRYPTO, mac_answer}, {37, When::CRYPTO, crypto_test_on_key_loaded},
    {38, When::CRYPTO, crypto_test_on_cipher_done}, {39, When::CRYPTO, crypto_test_on_rng_done},
    {40, When::CRYPTO, crypto_test_on_cause_fail_done}, {41, When::CRYPTO, crypto_test_on_hash_ready},
    {42, When::CRYPTO, crypto_test_on_hash_step},     {43, When::P25, activity_sync},
    {44, When::P25, nullptr},     {46, When::P25, activity_lost}, {47, When::P25, activity_preamble},
    {45, When::P25, nullptr},     {50, When::P25, nullptr},     {51, When::RUNNING, nullptr},
    {52, When::RUNNING, tone_52},  {53, When::RUNNING, tone_53}, {54, When::ANY, nullptr},
    {56, When::ANY, dsp_print},   {57, When::RUNNING, job_ready}, {58, When::RUNNING, job_declined},
    {101, When::RUNNING, status_report}, {102, When::RUNNING, nullptr},
    {103, When::RUNNING, word_done}, {104, When::RUNNING, nullptr},
    {105, When::RUNNING, nullptr}, {106, When::RUNNING, nullptr},
};

const Entry *entry_of(u16 opcode) {
    for (const Entry &e : kEntries) {
        if (e.opcode == opcode) {
            return &e;
        }
    }
    return nullptr;
}

bool state_allows(When when) {
    const u16 state = cp_get_state();
    switch (when) {
    case When::P25: return state == CP_STATE_P25;
    case When::RUNNING: return state == CP_STATE_BASE || state == CP_STATE_P25;
    case When::ANY: return true;
    case When::CRYPTO: return state == CP_STATE_P25 || g_crypto_anytime;
    }
    return false;
}

// Opcode 5 goes straight to RF control's threshold report.
void thr_report(u16, const u8 *record, u32 size) { rf_thr_report_post(record, size); }

}  // namespace

void cp_dsp_rx_register(void) {
    g_crypto_anytime = false;
    for (const Entry &e : kEntries) {
        dsp_opcode_set_handler(e.opcode, cp_dsp_opcode_post);
    }
    dsp_opcode_set_handler(5, thr_report);
}

void cp_dsp_rx_crypto_in_any_state(bool on) { g_crypto_anytime = on; }

void cp_dsp_opcode_post(u16 opcode, const u8 *record, u32 size) {
    u8 *payload = static_cast<u8 *>(msg_alloc_call(TASK_CP, cp_dsp_opcode_call, 4 + size));
    const u16 head[2] = {opcode, static_cast<u16>(size)};
    std::memcpy(payload, head, sizeof head);
    std::memcpy(payload + 4, record, size);
    msg_post(TASK_CP);
}

void cp_dsp_opcode_call(void *payload) {
    u16 head[2];
    std::memcpy(head, payload, sizeof head);
    const u8 *record = static_cast<const u8 *>(payload) + 4;
    if (head[0] == 6 || head[0] == 7) {
        rf_stats_reset(RF_LATENCY_ENTRY);
    }
    const Entry *e = entry_of(head[0]);
    if (e == nullptr || !state_allows(e->when)) {
        return;
    }
    const Receiver receiver = e->receiver != nullptr ? e->receiver : g_late[head[0] & 127];
    if (receiver != nullptr) {
        receiver(record, head[1]);
    }
}

void cp_dsp_rx_set_receiver(u16 opcode, void (*receiver)(const u8 *record, u32 size)) {
    if (opcode < 128) {
        g_late[opcode] = receiver;
    }
}

