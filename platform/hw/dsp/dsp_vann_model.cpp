// platform/hw/dsp/dsp_vann_model.cpp
#include "platform/hw/dsp/dsp_vann_model.h"

#include <map>
#include <numeric>
#include <string>

#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_model.h"

namespace {

constexpr u16 kSlotEvent = 81;
constexpr u16 kReadData = 82;
constexpr u32 kWindow = 1024;
constexpr u32 kAckBytes = 256;
constexpr s32 kNone = -1;

struct Slot {
    std::vector<u8> data;
    u32 sum = 0;
    bool programmed = false;
};

struct State {
    DspVannKnobs knobs;
    std::map<u16, Slot> slots;
    u16 global_state = 0;
    s32 prepared = kNone;
    s32 programming = kNone;
    std::vector<u8> buffer;
    u32 since_ack = 0;
    s32 reading = kNone;
    u32 offset = 0;
};
State g;

u32 sum_of(const std::vector<u8> &v) { return std::accumulate(v.begin(), v.end(), 0u); }

std::vector<u8> event(u16 code, u16 value) {
    std::vector<u8> w(4);
    be16_put(&w[0], code);
    be16_put(&w[2], value);
    return w;
}

u16 word(const std::vector<u8> &a) { return a.size() >= 2 ? be16_get(a.data()) : 0; }

// One window of read data from the offset, and the end when it is reached.
void send_window(DspVannAnswers &out) {
    const std::vector<u8> &data = g.slots[static_cast<u16>(g.reading)].data;
    u32 sent = 0;
    while (sent < kWindow && g.offset < data.size()) {
        const u32 n = std::min<u32>(DSP_VANN_READ_BLOCK, static_cast<u32>(data.size()) - g.offset);
        std::vector<u8> block(2 + n);
        be16_put(block.data(), static_cast<u16>(n));
        std::copy(data.begin() + g.offset, data.begin() + g.offset + n, block.begin() + 2);
        out.push_back({kReadData, block});
        g.offset += n;
        sent += n;
    }
    if (g.offset >= data.size()) {
        out.push_back({kSlotEvent, event(6, 0)});
        dsp_model_note("vann: slot " + std::to_string(g.reading) + " read to its end");
        g.reading = kNone;
    }
}

void slot_command(u16 sub, u16 value, DspVannAnswers &out) {
    const bool in_range = value < g.knobs.slot_count;
    switch (sub) {
    case 0:
        if (!in_range) {
            out.push_back({kSlotEvent, event(1, 0)});
            return;
        }
        g.slots.erase(value);
        g.prepared = value;
        out.push_back({kSlotEvent, event(0, 0)});
        break;
    case 1:
        if (!in_range || g.prepared != value) {
            out.push_back({kSlotEvent, event(9, 0)});
            return;
        }
        g.programming = value;
        g.buffer.clear();
        g.since_ack = 0;
        out.push_back({kSlotEvent, event(8, 0)});
        break;
    case 2:
        if (g.programming != value) {
            out.push_back({kSlotEvent, event(1, 0)});
            return;
        }
        g.slots[value] = Slot{g.buffer, sum_of(g.buffer), true};
        dsp_model_note("vann: slot " + std::to_string(value) + " programmed, " +
                       std::to_string(g.buffer.size()) + " bytes");
        g.programming = kNone;
        g.prepared = kNone;
        g.buffer.clear();
        out.push_back({kSlotEvent, event(4, 0)});
        break;
    case 3: {
        if (!in_range) {
            out.push_back({kSlotEvent, event(1, 0)});
            return;
        }
        const auto it = g.slots.find(value);
        const bool good = it != g.slots.end() && it->second.programmed &&
                          sum_of(it->second.data) == it->second.sum;
        out.push_back({kSlotEvent, event(5, good ? 1 : 0)});
        break;
    }
    case 4:
    case 6: {
        if (!in_range) {
            out.push_back({kSlotEvent, event(1, 0)});
            return;
        }
        const auto it = g.slots.find(value);
        if (it == g.slots.end() || it->second.data.empty()) {
            out.push_back({kSlotEvent, event(2, 2)});
            return;
        }
        g.reading = value;
        g.offset = 0;
        dsp_model_note("vann: slot " + std::to_string(value) + " read" +
                       (sub == 6 ? " (second mode)" : ""));
        send_window(out);
        break;
    }
    case 5:
        if (g.reading == value) {
            send_window(out);
        }
        break;
    case 7:
        g.global_state = value;
        out.push_back({kSlotEvent, event(7, g.knobs.other_state ? value ^ 1u : value)});
        break;
    default:
        out.push_back({kSlotEvent, event(1, 0)});
        break;
    }
}

void program_data(const std::vector<u8> &length, const std::vector<u8> &data, DspVannAnswers &out) {
    const u16 n = word(length);
    if (g.programming == kNone || n > data.size() || g.buffer.size() + n > DSP_VANN_SLOT_BYTES_MAX) {
        out.push_back({kSlotEvent, event(1, 0)});
        return;
    }
    g.buffer.insert(g.buffer.end(), data.begin(), data.begin() + n);
    g.since_ack += n;
    while (g.since_ack >= kAckBytes) {
        g.since_ack -= kAckBytes;
        out.push_back({kSlotEvent, event(3, 0)});
    }
}

}  // namespace

DspVannKnobs &dsp_vann_model_knobs(void) { return g.knobs; }

void dsp_vann_reset(void) {
    g.prepared = kNone;
    g.programming = kNone;
    g.buffer.clear();
    g.since_ack = 0;
    g.reading = kNone;
    g.offset = 0;
}

bool dsp_vann_command(const DspModelRequest &req, std::vector<u8> &result, DspVannAnswers &out) {
    static const std::vector<u8> none;
    const std::vector<u8> &a0 = req.args.size() > 0 ? req.args[0].data : none;
    const std::vector<u8> &a1 = req.args.size() > 1 ? req.args[1].data : none;
    switch (req.command) {
    case 156:
        slot_command(word(a0), word(a1), out);
        return true;
    case 157:
        program_data(a0, a1, out);
        return true;
    case 158:
    case 159:
        if (result.size() >= 2) {
            be16_put(result.data(), req.command == 158 ? g.knobs.slot_count : g.knobs.store_state);
        }
        return true;
    default:
        return false;
    }
}

void dsp_vann_model_clear(void) {
    g = State{};
}

const std::vector<u8> &dsp_vann_model_slot(u16 slot) {
    static const std::vector<u8> empty;
    const auto it = g.slots.find(slot);
    return it == g.slots.end() ? empty : it->second.data;
}

u16 dsp_vann_model_global_state(void) { return g.global_state; }

void dsp_vann_model_corrupt(u16 slot) {
    const auto it = g.slots.find(slot);
    if (it != g.slots.end() && !it->second.data.empty()) {
        it->second.data[0] ^= 0x5A;
    }
}
