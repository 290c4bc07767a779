// platform/hw/dsp/dsp_tdma_model.cpp: the DSP model's two-slot TDMA processing.
#include "platform/hw/dsp/dsp_tdma_model.h"

#include <cstdio>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"
#include "platform/regs/dsp_p25.h"

namespace {

DspModelTdma g;
std::vector<DspModelMacMessage> g_sent;
DspTdmaMacListener g_listener = nullptr;

u16 word_arg(const DspModelRequest &r, size_t i) {
    return i < r.args.size() && r.args[i].data.size() >= 2 ? be16_get(r.args[i].data.data()) : 0;
}

void note(const char *format, unsigned a, unsigned b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    dsp_model_note(text);
}

}  // namespace

void dsp_tdma_command(const DspModelRequest &r) {
    switch (r.command) {
    case DSP_CMD_TDMA_SLOT:
        g.slot = word_arg(r, 0);
        g.channel_word = word_arg(r, 1);
        note("tdma slot %u channel word %u", g.slot, g.channel_word);
        break;
    case DSP_CMD_TDMA_CONFIG:
        if (!r.args.empty() && r.args[0].data.size() >= 4) {
            g.identity = be32_get(r.args[0].data.data());
        }
        g.colour_code = word_arg(r, 1) & 0xFFF;
        note("tdma identity %05x colour code %03x", g.identity >> 12, g.colour_code);
        break;
    case DSP_CMD_TDMA_RUN:
        g.running = word_arg(r, 0) != 0;
        note("tdma run %u slot %u", g.running ? 1u : 0u, g.slot);
        break;
    case DSP_CMD_TDMA_RESET:
        g.running = false;
        dsp_model_note("tdma reset");
        break;
    case DSP_CMD_TDMA_TX_STATE:
        g.tx_state = word_arg(r, 0);
        note("tdma transmit state %u", g.tx_state);
        if (g.running) {
            // The outbound side lets the slot go: it reports the slot free once its last burst
            // (30 ms) is out.
            u8 payload[2];
            be16_put(payload, 3);
            dsp_model_send_unsolicited(DSP_OP_TDMA_SLOT_STATUS, payload, sizeof payload, 30'000'000);
        }
        break;
    case DSP_CMD_TDMA_MAC_SEND:
        if (r.args.size() >= 2 && r.args[1].data.size() >= 2) {
            const std::vector<u8> &d = r.args[1].data;
            const size_t n = std::min<size_t>(be16_get(d.data()), d.size() - 2);
            DspModelMacMessage m{word_arg(r, 0), std::vector<u8>(d.begin() + 2, d.begin() + 2 + static_cast<long>(n))};
            note("tdma mac message slot %u length %u", m.slot, static_cast<unsigned>(n));
            g_sent.push_back(m);
            if (g_listener != nullptr) {
                g_listener(g_sent.back());
            }
        }
        break;
    case DSP_CMD_TDMA_PATTERN:
        g.pattern = word_arg(r, 0);
        break;
    case DSP_CMD_TDMA_REPORTS:
        g.reports = word_arg(r, 0);
        break;
    default:
        break;
    }
}

void dsp_tdma_reset(void) {
    g = DspModelTdma{};
    g_sent.clear();
}

const DspModelTdma &dsp_model_tdma(void) { return g; }

void dsp_model_tdma_burst(u16 slot, u16 kind, u16 channel_word, u16 status,
                          const std::vector<u8> &octets, u16 colour, u64 delay_ns) {
    if (!g.running || slot != g.slot) {
        return;
    }
    u8 payload[DSP_TDMA_MAC_PDU_BYTES] = {};
    be16_put(payload + 0, slot);
    be16_put(payload + 2, kind);
    be16_put(payload + 4, channel_word);
    be16_put(payload + 6, status);
    u8 *o = payload + 8;
    for (size_t i = 0; i < octets.size() && i < DSP_TDMA_SACCH_OCTETS; ++i) {
        o[i] = octets[i];
    }
    o[DSP_TDMA_COLOUR_OCTET] = static_cast<u8>(colour >> 8 & 0x0F);
    o[DSP_TDMA_COLOUR_OCTET + 1] = static_cast<u8>(colour);
    dsp_model_send_unsolicited(DSP_OP_TDMA_MAC_PDU, payload, sizeof payload, delay_ns);
}

void dsp_model_tdma_signal(bool present, u64 delay_ns) {
    if (!g.running) {
        return;
    }
    u8 payload[2];
    be16_put(payload, present ? 0 : 1);
    dsp_model_send_unsolicited(DSP_OP_TDMA_SLOT_STATUS, payload, sizeof payload, delay_ns);
}

const std::vector<DspModelMacMessage> &dsp_model_tdma_sent(void) { return g_sent; }
void dsp_model_set_tdma_listener(DspTdmaMacListener listener) { g_listener = listener; }
