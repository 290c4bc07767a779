// callctl/cp_crypto.cpp
#include "callctl/cp_crypto.h"

#include <cstring>

#include "callctl/chan_ctx.h"
#include "callctl/cp_chanstate.h"
#include "callctl/cp_reg.h"
#include "callctl/cp_tx.h"
#include "callctl/feat_rxgate.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "keys/keystore.h"
#include "platform/byteorder.h"
#include "platform/regs/dsp_crypto.h"
#include "radio_hw/dsp_req.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "storage/config_db.h"
#include "storage/config_read.h"

namespace {

constexpr u32 kNetKeyIdCheck = 0x1C81C;  // the network checks the receive key's id
constexpr u16 kDirTransmit = 1;
constexpr u16 kDirReceive = 0;
constexpr u16 kAlgNone = 0xFFFF;
constexpr u8 kTrafficAlgorithms[] = {KEY_ALG_AES256, KEY_ALG_DES_OFB, KEY_ALG_AES128, KEY_ALG_40BIT};

struct State {
    u32 mode;
    void (*done)(u32 ok);  // the transmit key load's completion, one at a time
    const KeyRecord *tx_key;
    const KeyRecord *second_key;
    const KeyRecord *rx_key;
    u8 option;
    u32 word_a;
    u8 use_key_id;
    u8 load_pending;
    u8 secure_changed;
    // The transmit block waits here for the DSP's message indicator; it holds no key bytes
    // until the moment it is sent, and is wiped right after.
    u8 block[DSP_CRYPTO_KEY_LOAD_BYTES];
    void (*block_done)(u32 ok);
    u8 indicator_asked;  // a message-indicator request to the DSP is outstanding
    Timer *recheck;
} g;

void wipe(u8 *p, u32 n) {
    volatile u8 *v = p;
    for (u32 i = 0; i < n; ++i) {
        v[i] = 0;
    }
}

// A record still holding a key (a key erased since it was chosen reads as none).
bool usable(const KeyRecord *r) {
    if (r == nullptr) {
        return false;
    }
    u8 keyset = 0, algid = 0;
    u16 sln = 0, key_id = 0;
    keystore_get_key_ids(r, &keyset, &algid, &sln, &key_id);
    return sln != KEYSTORE_SLN_EMPTY;
}

u16 sln_of(const KeyRecord *r) {
    if (!usable(r)) {
        return 0;
    }
    u8 keyset = 0, algid = 0;
    u16 sln = 0, key_id = 0;
    keystore_get_key_ids(r, &keyset, &algid, &sln, &key_id);
    return sln;
}

// The block's head: direction, algorithm id, 0, key id; then the message indicator.
void put_head(u8 *block, u16 direction, u16 algid, u16 key_id) {
    wipe(block, DSP_CRYPTO_KEY_LOAD_BYTES);
    be16_put(block + DSP_CRYPTO_KL_KIND, direction);
    be16_put(block + DSP_CRYPTO_KL_ALGID, algid);
    be16_put(block + DSP_CRYPTO_KL_KEY_ID, key_id);
}

// Copies the record's key into the block, one byte per word, with its length.
void put_key(u8 *block, const KeyRecord *record) {
    u8 key[KEYSTORE_KEY_BYTES] = {};
    const u16 length = keystore_read_key_material(record, key);
    if (length > DSP_CRYPTO_KEY_MAX) {
        fatal(length, 0, SYS_HERE());  // the key store never holds a longer key
    }
    for (u32 i = 0; i < length; ++i) {
        be16_put(block + DSP_CRYPTO_KL_KEY_WORDS + 2 * i, key[i]);
    }
    be16_put(block + DSP_CRYPTO_KL_KEY_LENGTH, length);
    wipe(key, sizeof key);
}

// Sends a block and wipes the caller's copy: the DSP request service keeps its own until the
// DSP has taken it.
void send_block(u8 *block, DspReqBlockCallback callback) {
    feat_dsp_send_block(block, callback);
    wipe(block, DSP_CRYPTO_KEY_LOAD_BYTES);
}

void rx_block_done(u32, u32) {}  // a failed load never completes: the request service stops

void load_clear_rx(void) {
    u8 block[DSP_CRYPTO_KEY_LOAD_BYTES];
    put_head(block, kDirReceive, KEY_ALG_CLEAR, 0);
    send_block(block, rx_block_done);
}

void tx_block_done(u32, u32) {
    void (*done)(u32) = g.block_done;
    g.block_done = nullptr;
    if (done != nullptr) {
        done(1);
    }
}

// The DSP's transmit message indicator: the block goes out with it and the key.
void tx_mi_answer(const u8 *result64, u32) {
    g.indicator_asked = 0;
    const KeyRecord *key = g.tx_key;
    if (!usable(key) || g.mode != CP_CRYPTO_SECURE) {
        // The key or the mode went away while the DSP answered: nothing is loaded.
        wipe(g.block, sizeof g.block);
        void (*done)(u32) = g.block_done;
        g.block_done = nullptr;
        if (done != nullptr) {
            done(0);
        }
        return;
    }
    std::memcpy(g.block + DSP_CRYPTO_KL_IV, result64, DSP_CRYPTO_IV_BYTES);
    put_key(g.block, key);
    send_block(g.block, tx_block_done);
}

u32 net_key_id_check(void) {
    if (!db_initialised() || !db_is_open(1)) {
        return 0;  // no configuration: no network asks for the check
    }
    const u16 net = chan_get_network_index();
    if (!db_has_instance(nullptr, kNetKeyIdCheck, net) ||
        db_field_element_count(nullptr, kNetKeyIdCheck, net) == 0) {
        return 0;
    }
    return db_read_field(nullptr, kNetKeyIdCheck, net, 0, 8, false, false);
}

void no_rx_key(void) {
    cp_post_crypto_status(CP_CRYPTO_STATUS_RX, CP_CRYPTO_NO_RX_KEY);
    g.load_pending = 0;
    g.rx_key = nullptr;
    load_clear_rx();
}

void recheck_expired(void) { msg_send_byte(TASK_CP, CP_MSG_CRYPTO_RECHECK, 0); }

}  // namespace

void cp_set_traffic_crypto(const CpTrafficCrypto &settings) {
    g.mode = settings.mode;
    g.done = settings.done;
    P25ChannelState *s = cp_chanstate_modify();
    s->second_mode_mark = settings.mode == CP_CRYPTO_SECOND ? 1 : 0;
    const KeyRecord *r = nullptr;
    if (settings.key_id != 0 && settings.key_id != 0xFFFF && settings.key_id != 0xFFFE) {
        // The selection names a traffic key of an active keyset by its id alone.
        for (u8 algid : kTrafficAlgorithms) {
            if (keystore_find_key_by_algid(&r, algid, settings.key_id, KEY_KIND_TRAFFIC,
                                           KEYSET_STATE_ACTIVE)) {
                break;
            }
        }
    }
    if (settings.slot != 0) {
        g.second_key = r;
    } else {
        g.tx_key = r;
    }
    g.option = settings.option;
    s->secure_mark = settings.mode == CP_CRYPTO_SECURE ? 1 : 0;
    cp_tx_set_pd_flag(settings.done != nullptr ? 1 : 0);
    g.word_a = settings.word_a;
    g.use_key_id = settings.word_b == 1 ? 1 : 0;
    g.secure_changed = 1;
    g.load_pending = 1;
}

void cp_traffic_crypto_message(const TaskMessage *message) {
    if (message->length < 32) {
        evlog_record(CP_CRYPTO_EVLOG_SHORT, SYS_HERE(), message->length, 0);
        return;
    }
    const u8 *m = reinterpret_cast<const u8 *>(message);
    CpTrafficCrypto c{};
    std::memcpy(&c.key_id, m + 8, sizeof c.key_id);
    std::memcpy(&c.mode, m + 12, sizeof c.mode);
    std::memcpy(&c.word_b, m + 16, sizeof c.word_b);
    u16 group = 0;
    std::memcpy(&group, m + 20, sizeof group);
    c.word_a = group;
    cp_set_traffic_crypto(c);
}

void cp_post_crypto_status(u32 kind, u16 value) {
    auto *m = static_cast<CpCryptoStatusMsg *>(mem_calloc(1, sizeof(CpCryptoStatusMsg)));
    m->head.kind = MSG_KIND_BUILT;
    m->head.length = sizeof(CpCryptoStatusMsg);
    m->kind = kind;
    m->value = value;
    msg_send(TASK_PERS, PERS_MSG_CRYPTO_STATUS, &m->head);
}

void cp_start_crypto_recheck(void) {
    if (g.recheck == nullptr) {
        g.recheck = tmr_create_callback(recheck_expired);
    }
    tmr_start(g.recheck, CP_CRYPTO_RECHECK_MS);
}

void cp_crypto_select_tx(void) {
    P25ChannelState *s = cp_chanstate_modify();
    s->tx_algid = KEY_ALG_CLEAR;
    s->tx_keyid = 0;
    u16 sln = 0;
    const bool secure = g.mode == CP_CRYPTO_SECURE;
    if (secure && usable(g.tx_key)) {
        u8 keyset = 0, algid = 0;
        u16 key_id = 0;
        keystore_get_key_ids(g.tx_key, &keyset, &algid, &sln, &key_id);
        s->tx_algid = algid;
        s->tx_keyid = key_id;
        s->tx_key_flag = 1;
    }
    cp_post_crypto_status(CP_CRYPTO_STATUS_TX, sln);
    void (*done)(u32) = g.done;
    if (g.mode == CP_CRYPTO_CLEAR) {
        if (done != nullptr) {
            done(1);
        }
        return;
    }
    if (!secure || sln == 0) {
        // Secure mode whose key was erased since the selection (a key-fill device or a zeroize
        // may do so at any time) cannot encrypt: the transmission is refused, not sent clear.
        if (secure) {
            evlog_record_input(CP_CRYPTO_EVLOG_NO_TX_KEY, SYS_HERE(), g.mode, 0);
        }
        if (done != nullptr) {
            done(0);
        }
        return;
    }
    put_head(g.block, kDirTransmit, s->tx_algid, s->tx_keyid);
    g.block_done = done;
    if (g.indicator_asked != 0) {
        return;  // a selection again before the DSP answered: its answer loads this key
    }
    g.indicator_asked = 1;
    u8 word[DSP_REQ_WORD_BYTES];
    be16_put(word, DSP_CRYPTO_IV_BYTES);
    word[2] = 1;
    word[3] = 0;
    feat_dsp_send_word(word, tx_mi_answer);
}

void cp_crypto_release_tx(void) {
    P25ChannelState *s = cp_chanstate_modify();
    if (s->tx_algid == kAlgNone) {
        return;
    }
    cp_post_crypto_status(CP_CRYPTO_STATUS_RELEASED, 0);
    s->tx_key_flag = 0;
    s->tx_algid = kAlgNone;
}

void cp_crypto_select_rx(void) {
    P25ChannelState *s = cp_chanstate_modify();
    const u16 algid = s->rx_algid;
    const u16 key_id = s->rx_keyid;
    const u8 had_key = s->rx_key_flag;
    s->rx_key_flag = 0;
    if (algid == KEY_ALG_CLEAR) {
        if (g.secure_changed != 0 && feat_rxgate_closed() == 0) {
            cp_post_crypto_status(CP_CRYPTO_STATUS_RX, 0);
            g.secure_changed = 0;
        }
        g.load_pending = 0;
        g.rx_key = nullptr;
        load_clear_rx();
        return;
    }
    const bool check = g.use_key_id != 0 && net_key_id_check() != 0;
    const KeyRecord *r = nullptr;
    if (algid > 0xFF ||
        !keystore_find_key_by_algid(&r, static_cast<u8>(algid), key_id, KEY_LOOKUP_PROGRAMMED,
                                    check ? KEYSET_STATE_ACTIVE : KEYSET_STATE_ANY)) {
        no_rx_key();
        return;
    }
    u16 talkgroup = s->rx_talkgroup;
    if (talkgroup == cp_get_call_talkgroup()) {
        talkgroup = cp_reg_get_affiliation().talkgroup;
    }
    if (check && s->rx_filter_level != 2) {
        const bool chosen = r == g.tx_key || g.option != 0 || r == g.second_key;
        const bool group_ok =
            talkgroup == 0 || talkgroup == g.word_a || g.word_a == 0 || s->rx_filter_level != 0;
        if (!chosen || !group_ok) {
            no_rx_key();
            return;
        }
    }
    g.rx_key = r;
    s->rx_key_flag = 1;
    if (had_key == 0) {
        g.load_pending = 1;
    }
    if (g.load_pending != 0 && feat_rxgate_closed() == 0) {
        cp_post_crypto_status(CP_CRYPTO_STATUS_RX, sln_of(r));
        g.load_pending = 0;
    }
    u8 block[DSP_CRYPTO_KEY_LOAD_BYTES];
    put_head(block, kDirReceive, algid, key_id);
    for (u32 i = 0; i < 4; ++i) {
        be16_put(block + DSP_CRYPTO_KL_IV + 2 * i, s->rx_mi[i]);
    }
    put_key(block, r);
    send_block(block, rx_block_done);
}

void cp_crypto_release_rx(void) {
    P25ChannelState *s = cp_chanstate_modify();
    if (s->rx_algid != kAlgNone) {
        cp_post_crypto_status(CP_CRYPTO_STATUS_RELEASED, 0);
        s->rx_key_flag = 0;
        s->rx_algid = kAlgNone;
    }
    g.load_pending = 0;
    g.secure_changed = 1;
}

CpCryptoView cp_crypto_view(void) {
    CpCryptoView v{};
    v.mode = g.mode;
    v.load_pending = g.load_pending;
    v.secure_changed = g.secure_changed;
    v.use_key_id = g.use_key_id;
    v.option = g.option;
    v.word_a = g.word_a;
    v.tx_sln = sln_of(g.tx_key);
    v.second_sln = sln_of(g.second_key);
    v.rx_sln = sln_of(g.rx_key);
    v.block_clear = true;
    for (u8 b : g.block) {
        v.block_clear = v.block_clear && b == 0;
    }
    return v;
}

void cp_crypto_reset(void) {
    if (g.recheck != nullptr) {
        tmr_delete(&g.recheck);
    }
    wipe(g.block, sizeof g.block);
    g = State{};
}
