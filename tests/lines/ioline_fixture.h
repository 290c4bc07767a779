// tests/lines/ioline_fixture.h: the configurable accessory lines over the default configuration
// (sim/codeplug/default.cfg, database 1 records 54 to 56) with five more accessory inputs, in
// simulated time: a board wired so that every line that configuration assigns has a GPIO, the PERS
// task routing its messages to the alert cadences and the line module as the PERS router does
// (and keeping them for the test), and the CP task keeping its messages.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "lines/cadence.h"
#include "board/ioline.h"
#include "lines/ioline_config.h"
#include "lines/ioline_func.h"
#include "lines/ioline_msg.h"
#include "lines/ioline_out.h"
#include "tests/board/board_tasks_fixture.h"
#include "features/feat_inhibit.h"
#include "features/feat_lines.h"
#include "platform/hw/gpio_model.h"
#include "sim/codeplug/codeplug.h"
#include "system/wiring.h"

namespace iolinetest {

// The wiring: input GPIOs of the assigned input lines, output GPIOs of the output lines.
constexpr u32 GPIO_LINE4 = 5;  // this board's own input line
constexpr u32 GPIO_LINE12 = 48;
constexpr u32 GPIO_LINE6 = 49;
constexpr u32 GPIO_LINE7 = 50;
constexpr u32 GPIO_LINE8 = 51;
constexpr u32 GPIO_LINE11 = 52;
constexpr u32 GPIO_LINE9_OUT = 56;
constexpr u32 GPIO_LINE10_OUT = 57;

inline BoardDescription wired_board() {
    BoardDescription d = kBoardDescription;
    d.lines[12] = {GPIO_LINE12, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    d.lines[6] = {GPIO_LINE6, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    d.lines[7] = {GPIO_LINE7, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    d.lines[8] = {GPIO_LINE8, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    d.lines[11] = {GPIO_LINE11, GPIO_NONE, BOARD_LINE_KIND_ABSENT};
    d.lines[9] = {GPIO_NONE, GPIO_LINE9_OUT, BOARD_LINE_KIND_OUTPUT};
    d.lines[10] = {GPIO_NONE, GPIO_LINE10_OUT, BOARD_LINE_KIND_OUTPUT};
    return d;
}

// Records 54 to 56 of the default configuration's database 1, as ioline_config_read reads them.
inline IolineConfig default_config() {
    IolineConfig cfg{};
    codeplug::Description d;
    std::string error;
    if (!codeplug::parse_file(codeplug::default_path(), &d, &error)) {
        ADD_FAILURE() << error;
        return cfg;
    }
    auto field = [](const std::map<u8, std::vector<u32>> &inst, u8 f) -> u32 {
        auto it = inst.find(f);
        return it == inst.end() || it->second.empty() ? 0 : it->second[0];
    };
    for (const codeplug::Record &r : d[1].records) {
        for (const auto &inst : r.instances) {
            if (r.number == IOLINE_CFG_LINES_RECORD) {
                cfg.lines[cfg.line_count++] = {field(inst, 0), field(inst, 1),
                                               static_cast<u16>(field(inst, 2)),
                                               static_cast<u16>(field(inst, 3)), field(inst, 4),
                                               field(inst, 5), static_cast<u8>(field(inst, 6))};
            } else if (r.number == IOLINE_CFG_OUTPUT_LINES_RECORD) {
                cfg.output_lines[cfg.output_line_count++] = {field(inst, 0), field(inst, 2),
                                                             field(inst, 3), field(inst, 7),
                                                             field(inst, 9)};
            } else if (r.number == IOLINE_CFG_OUTPUTS_RECORD) {
                IolineOutputConfig &o = cfg.outputs[cfg.output_count++];
                o.function = field(inst, 0);
                o.id = field(inst, 1);
                o.mode = field(inst, 2);
                auto it = inst.find(3);
                for (size_t i = 0; it != inst.end() && i < it->second.size() && i < 32; ++i) {
                    o.name[i] = static_cast<char>(it->second[i]);
                }
            }
        }
    }
    return cfg;
}

// The inputs the wired board adds to this board's two (line 4, the emergency input, and line 5,
// the PTT side key): the default
// configuration assigns only what this board has, so the wired configuration adds them.
constexpr IolineLineConfig kWiredInputs[] = {
    {30, 3, 7, 0, 0, 1, 0},     // line 12: forwarded to radio services (0x280F)
    {24, 9, 2, 0, 0, 1, 0},     // line 6: reported to radio services (0x1C9E)
    {25, 18, 0, 300, 0, 1, 0},  // line 7: timed input 1 (0x1D5D), released 300 ms after the line
    {26, 2, 0, 0, 0, 1, 0},     // line 8: external status input 2
    {29, 31, 0, 0, 0, 1, 0},    // line 11: call control input (0x1831 to call control)
};

// The default configuration with the wired board's inputs added.
inline IolineConfig wired_config() {
    IolineConfig cfg = default_config();
    for (const IolineLineConfig &l : kWiredInputs) {
        cfg.lines[cfg.line_count++] = l;
    }
    return cfg;
}

// One message as the test sees it.
struct Msg {
    std::vector<u8> bytes;
    u16 id() const {  // the task message head is in host order
        u16 v;
        std::memcpy(&v, bytes.data() + 2, 2);
        return v;
    }
    u32 u32_at(u32 offset) const { return ioline_get32(bytes.data() + offset); }
    u16 u16_at(u32 offset) const { return ioline_get16(bytes.data() + offset); }
    u8 u8_at(u32 offset) const { return bytes[offset]; }
};

inline std::vector<Msg> &pers_log() {
    static std::vector<Msg> log;
    return log;
}
inline std::vector<Msg> &cp_log() {
    static std::vector<Msg> log;
    return log;
}

inline void keep(std::vector<Msg> &log, TaskMessage *m) {
    const u8 *p = reinterpret_cast<const u8 *>(m);
    log.push_back({std::vector<u8>(p, p + m->length)});
}

// The PERS router's order: the cadences, then the line module.
inline void pers_route(TaskMessage *m) {
    keep(pers_log(), m);
    cadence_handle_message(m);
    ioline_handle_message(m);
}
inline void cp_keep(TaskMessage *m) { keep(cp_log(), m); }

}  // namespace iolinetest

class IolineFixture : public BoardTasksTest {
  protected:
    void SetUp() override {
        BoardTasksTest::SetUp();
        iolinetest::pers_log().clear();
        iolinetest::cp_log().clear();
        feat_inhibit_set_for_tests(false, false);
        sys_wire_lines();  // the line module's clients, as the start routine wires them
        board_ = iolinetest::wired_board();
        board_description_use_for_tests(&board_);
        config_ = iolinetest::wired_config();
        in_thread([] {
            task_create(TASK_CP, iolinetest::cp_keep);
            task_create(TASK_PERS, iolinetest::pers_route);
            task_resume(TASK_CP);
            task_wait_started();
            task_resume(TASK_PERS);
            task_wait_started();
            KSchedGuard guard;
            task_release(TASK_CP);
            task_release(TASK_PERS);
        });
    }
    void TearDown() override {
        board_description_use_for_tests(nullptr);
        BoardTasksTest::TearDown();
    }

    // The PERS start: the line module from the configuration, the cadences, the start reports.
    void start_lines() {
        static const IolineConfig *cfg = nullptr;
        cfg = &config_;
        on_pers([] {
            ioline_functions_init_from(cfg);
            cadence_init();
            ioline_start_reports();
        });
        iolinetest::pers_log().clear();
        iolinetest::cp_log().clear();
    }

    // Runs fn in the PERS task and lets everything settle.
    static void on_pers(void (*fn)()) {
        static void (*pending)() = nullptr;
        pending = fn;
        run_in_task_call([](void *) { pending(); });
    }
    static void run_in_task_call(MsgCallFn call) {
        msg_post_call(TASK_PERS, call);
        run();
    }

    // Sends a message to the PERS task as another component would.
    static void send_pers(MessageId id, std::initializer_list<std::pair<u32, u32>> u32_fields,
                          u16 length = 32) {
        IolineMsg m;
        std::memset(m.b, 0, sizeof m.b);
        for (const auto &[offset, value] : u32_fields) {
            ioline_put32(m.b + offset, value);
        }
        ioline_msg_send(TASK_PERS, id, &m, length);
        run();
    }

    static void edge(u32 gpio, bool high) {
        gpio_model_set_input(gpio, high);
        run();
    }

    static std::vector<iolinetest::Msg> pers_with(MessageId id) {
        std::vector<iolinetest::Msg> out;
        for (const auto &m : iolinetest::pers_log()) {
            if (m.id() == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    static std::vector<iolinetest::Msg> cp_with(MessageId id) {
        std::vector<iolinetest::Msg> out;
        for (const auto &m : iolinetest::cp_log()) {
            if (m.id() == id) {
                out.push_back(m);
            }
        }
        return out;
    }

    BoardDescription board_{};
    IolineConfig config_{};
};
