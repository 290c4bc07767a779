// sim/inject.cpp
#include "sim/inject.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "board/platform_table.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "ui/engine/ui_call_record.h"
#include "ui/engine/uimsg_head.h"

namespace sim::inject {
namespace {

// A message being built: zeroed, 8-byte aligned, its head filled.
class Builder {
  public:
    Builder(MessageId id, u32 length) : words_((length + 7) / 8, 0), length_(length) {
        uimsg_set_head(bytes(), id, length, UIMSG_KIND_STACK, board_local_platform(), 0,
                       board_local_platform(), 0);
    }
    void put8(u32 at, u8 v) {
        if (at < length_) bytes()[at] = v;
    }
    void put16(u32 at, u16 v) {
        if (at + 2 <= length_) uimsg_put16(bytes() + at, v);
    }
    void put32(u32 at, u32 v) {
        if (at + 4 <= length_) uimsg_put32(bytes() + at, v);
    }
    // A text field: its length byte, then the text (at most room - 1 bytes) and a terminator.
    void text(u32 length_at, u32 text_at, u32 room, const std::string &t) {
        const u32 n = static_cast<u32>(t.size() < room - 1 ? t.size() : room - 1);
        put8(length_at, static_cast<u8>(n));
        for (u32 i = 0; i < n; ++i) put8(text_at + i, static_cast<u8>(t[i]));
    }
    TaskMessage *msg() { return reinterpret_cast<TaskMessage *>(bytes()); }

  private:
    u8 *bytes() { return reinterpret_cast<u8 *>(words_.data()); }
    std::vector<u64> words_;
    u32 length_;
};

// Lines due later on the virtual clock.
constexpr u32 PENDING_LINES = 16;
struct Pending {
    KHwEvent event;
    bool initialised = false;
    bool used = false;
    std::string line;
};
std::array<Pending, PENDING_LINES> g_pending;
std::mutex g_pending_mutex;

void pending_due(uintptr_t index) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(g_pending_mutex);
        line = g_pending[index].line;
        g_pending[index].used = false;
    }
    const std::string error = run_command(line);
    if (!error.empty()) {
        std::fprintf(stderr, "inject: %s: %s\n", line.c_str(), error.c_str());
    }
}

struct Words {
    std::vector<std::string_view> w;
};
Words split(std::string_view line) {
    Words out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.w.push_back(line.substr(start, i - start));
    }
    return out;
}

bool number(std::string_view t, u32 *out) {
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        t.remove_prefix(2);
        base = 16;
    }
    const auto r = std::from_chars(t.data(), t.data() + t.size(), *out, base);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::string text_of(std::string_view t) {
    std::string s(t);
    for (char &c : s) {
        if (c == '_') c = ' ';
    }
    return s;
}

// The key=value fields of a line after its first word(s); unknown keys are refused.
struct Fields {
    std::string error;
    u8 from = FROM_CURRENT;
    CallRequest call;
    u32 kind = 0, code = 0, value = 0, hold = 0;
    bool has_kind = false, has_code = false;
};

bool field(Fields *f, std::string_view key, std::string_view v, std::string_view op) {
    u32 n = 0;
    const bool is_num = number(v, &n);
    auto num = [&](u32 *dst) {
        if (!is_num) return false;
        *dst = n;
        return true;
    };
    if (key == "from") {
        if (!is_num || (n != FROM_CURRENT && !uimsg_is_head_node(static_cast<u8>(n))) || n > 255) {
            return false;
        }
        f->from = static_cast<u8>(n);
        return true;
    }
    if (op == "call") {
        if (key == "incoming") return num(&f->call.incoming);
        if (key == "flags") return num(&f->call.flags);
        if (key == "type") return num(&f->call.type);
        if (key == "sub") return num(&f->call.sub_state);
        if (key == "word") return num(&f->call.word);
        if (key == "profile") return num(&f->call.profile);
        if (key == "kind") return num(&f->call.kind);
        if (key == "ref" && is_num && n <= 255) return f->call.reference = static_cast<u8>(n), true;
        if (key == "channel" && is_num && n <= 0xFFFF) return f->call.channel = static_cast<u16>(n), true;
        if (key == "caller") return num(&f->call.caller_id);
        if (key == "party") return num(&f->call.party_id);
        if (key == "caller-name") return f->call.caller_name = text_of(v), true;
        if (key == "party-name") return f->call.party_name = text_of(v), true;
        return false;
    }
    if (op == "event") {
        if (key == "kind") return f->has_kind = true, num(&f->kind);
        if (key == "code") return f->has_code = true, num(&f->code);
        if (key == "value") return num(&f->value);
        if (key == "hold") return num(&f->hold);
        return false;
    }
    if (op == "release") {
        if (key == "ref" && is_num && n <= 255) return f->call.reference = static_cast<u8>(n), true;
        return false;
    }
    if (op == "progress") {
        if (key == "kind") return num(&f->kind);
        if (key == "party") return num(&f->call.party_id);
        if (key == "party-name") return f->call.party_name = text_of(v), true;
        return false;
    }
    return false;
}

std::string command(std::string_view line, bool run) {
    const Words words = split(line);
    if (words.w.empty()) {
        return "an empty line";
    }
    const std::string_view op = words.w[0];
    if (op == "after") {
        u32 ms = 0;
        if (words.w.size() < 3 || !number(words.w[1], &ms)) {
            return "after MS LINE";
        }
        const size_t at = line.find(words.w[2]);
        const std::string rest(line.substr(at));
        std::string error = check_command(rest);
        if (!error.empty() || !run) {
            return error;
        }
        std::lock_guard<std::mutex> lock(g_pending_mutex);
        for (u32 i = 0; i < PENDING_LINES; ++i) {
            Pending &p = g_pending[i];
            if (!p.initialised) {
                khw_event_init(&p.event, "injected line", pending_due, i);
                p.initialised = true;
            }
            if (!p.used) {
                p.used = true;
                p.line = rest;
                khw_event_at(&p.event, khw_now_ns() + u64{ms} * 1'000'000);
                return "";
            }
        }
        return "more than 16 lines are waiting";
    }
    if (op == "raw") {
        u32 id = 0, length = 0;
        if (words.w.size() < 3 || !number(words.w[1], &id) || !number(words.w[2], &length) ||
            !uimsg_is_ui_id(static_cast<MessageId>(id)) || id > 0xFFFF || length < UIMSG_HEAD_BYTES ||
            length > MSG_SEND_MAX) {
            return "raw ID LENGTH: a UI id 0x1C00..0x1FFF and 12..2999 bytes";
        }
        Fields f;
        for (size_t i = 3; i < words.w.size(); ++i) {
            const std::string_view w = words.w[i];
            const size_t eq = w.find('=');
            if (eq == std::string_view::npos || !field(&f, w.substr(0, eq), w.substr(eq + 1), "raw")) {
                return "a field raw does not take: " + std::string(w);
            }
        }
        if (run) raw(static_cast<MessageId>(id), length, f.from);
        return "";
    }
    if (op != "call" && op != "event" && op != "release" && op != "progress") {
        return "call, event, release, progress, raw or after";
    }
    Fields f;
    for (size_t i = 1; i < words.w.size(); ++i) {
        const std::string_view w = words.w[i];
        const size_t eq = w.find('=');
        if (eq == std::string_view::npos || !field(&f, w.substr(0, eq), w.substr(eq + 1), op)) {
            return "a field " + std::string(op) + " does not take: " + std::string(w);
        }
    }
    if (op == "event" && (!f.has_kind || !f.has_code)) {
        return "event needs kind= and code=";
    }
    if (!run) {
        return "";
    }
    if (op == "call") {
        call_request(f.call, f.from);
    } else if (op == "event") {
        call_event(f.kind, f.code, f.value, f.hold, f.from);
    } else if (op == "release") {
        call_release(f.call.reference, f.from);
    } else {
        call_progress(f.kind, f.call.party_id, f.call.party_name, f.from);
    }
    return "";
}

}  // namespace

void post(TaskMessage *message, u8 from) {
    u8 *b = reinterpret_cast<u8 *>(message);
    if (from == FROM_CURRENT) {
        uimsg_set_address(b, board_local_platform(), 0, board_local_platform(), 0);
        msg_send_copy(TASK_PERS, message);
        return;
    }
    uimsg_set_address(b, board_local_platform(), 0, from, 0);
    msg_send_copy(TASK_UIMMI_ENGINE, message);
}

void call_request(const CallRequest &r, u8 from) {
    namespace L = uimsg_1c13;
    Builder m(L::ID, L::BYTES);
    m.put32(L::RECORD + UI_CALL_AT_FLAGS, r.flags);
    m.put32(L::RECORD + UI_CALL_AT_TYPE, r.type);
    m.put32(L::RECORD + UI_CALL_AT_SUB_STATE, r.sub_state);
    m.put32(L::RECORD + UI_CALL_AT_WORD, r.word);
    m.put32(L::RECORD + UI_CALL_AT_PROFILE, r.profile);
    m.put32(L::RECORD + UI_CALL_AT_INCOMING, r.incoming);
    m.put8(L::RECORD + UI_CALL_AT_REFERENCE, r.reference);
    m.text(L::RECORD + UI_CALL_AT_FIRST_NAME_LEN, L::RECORD + UI_CALL_AT_FIRST_NAME,
           UI_CALL_NAME_MAX, r.caller_name);
    m.put32(L::RECORD + UI_CALL_AT_FIRST_ID, r.caller_id);
    m.text(L::RECORD + UI_CALL_AT_SECOND_NAME_LEN, L::RECORD + UI_CALL_AT_SECOND_NAME,
           UI_CALL_NAME_MAX, r.party_name);
    m.put32(L::RECORD + UI_CALL_AT_SECOND_ID, r.party_id);
    m.put16(L::RECORD + UI_CALL_AT_CHANNEL, r.channel);
    m.put32(L::RECORD + UI_CALL_AT_KIND, r.kind);
    m.put8(L::MARK, 1);
    post(m.msg(), from);
}

void call_event(u32 kind, u32 code, u32 value, u32 hold, u8 from) {
    namespace L = uimsg_1c0f;
    Builder m(L::ID, L::BYTES);
    m.put32(L::KIND, kind);
    m.put32(L::CODE, code);
    m.put32(L::VALUE, value);
    m.put32(L::HOLD, hold);
    post(m.msg(), from);
}

void call_release(u8 reference, u8 from) {
    namespace L = uimsg_1c14;
    Builder m(L::ID, L::BYTES);
    m.put8(L::REFERENCE, reference);
    post(m.msg(), from);
}

void call_progress(u32 kind, u32 party_id, const std::string &party_name, u8 from) {
    namespace L = uimsg_1c20;
    Builder m(L::ID, L::BYTES);
    m.text(L::BLOCK_NAME_LEN, L::BLOCK + UI_PARTY_NAME, UI_CALL_NAME_MAX, party_name);
    m.put32(L::BLOCK_ID, party_id);
    m.put32(L::KIND, kind);
    post(m.msg(), from);
}

void raw(MessageId id, u32 length, u8 from) {
    Builder m(id, length);
    post(m.msg(), from);
}

std::string check_command(std::string_view line) { return command(line, false); }
std::string run_command(std::string_view line) { return command(line, true); }

}  // namespace sim::inject
