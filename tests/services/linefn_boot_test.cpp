// tests/services/linefn_boot_test.cpp: line functions on the booted radio. The default
// configuration with the GPS and the location reporting on gets two more input lines that are no board lines (system ids 36 and 37, driven
// here as the user interface's simulated line changes, message 0x1C9F): line 36 carries function
// 34, the accessory location report, and line 37 function 51, report-input line 1. Line 36
// becoming active starts one accessory report of the active selection through the line module,
// its forward to the radio services (0x280F) and their line-function handler; line 37's changes
// reach the location side's report-input subscribers: the first sighting as a snapshot of the
// lines, the next change as line 1's new state. A second board carries the voice-activity
// blocker (function 7) and source (function 8), both in mode 2 (the CP task's arbiter and the
// receive gate's override), and the accessory's state (function 37) on lines 38, 39 and 36:
// the source waits behind the blocker and follows its release, and the accessory's state feeds
// the accessory audio route. Windows: the task message history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lines/ioline_config.h"
#include "lines/ioline_func.h"
#include "lines/ioline_msg.h"
#include "location/loc_input.h"
#include "location/locrep_accessory.h"
#include "radio_hw/audio_gates.h"
#include "runtime/task.h"
#include "services/accaud.h"
#include "services/linefn.h"
#include "sim/codeplug/codeplug.h"
#include "tests/support/config_record.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"

namespace {

constexpr u32 kAccessoryLine = 36;
constexpr u32 kReportLine = 37;

struct Shared {
    u32 step;
    u32 reports;         // accessory reports started
    u8 accessory_active;
    u32 events;          // report-input events heard after the subscription's snapshot
    ReportInputEvent heard[4];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

std::string configuration() {
    std::string text = config_without_record(codeplug::default_text(), 1, 69);
    // After the input lines' last instance (2, the watched line 14).
    const std::string last = "    0 = 32\n    5 = 1\n";
    const size_t at = text.find(last);
    if (at == std::string::npos) {
        return "";
    }
    text.insert(at + last.size(),
                "  instance 3                    # no board line: the accessory report\n"
                "    0 = 36\n    1 = 34\n"
                "  instance 4                    # no board line: report-input line 1\n"
                "    0 = 37\n    1 = 51\n");
    // The GPS on the internal receiver's port and the location reporting on; the other fields of
    // the record hold no element (their readers' fallbacks).
    const std::string record =
        "record 69                       # GPS and location reports\n"
        "  fields 25\n"
        "  field 0 bits 32               # 0x14500: port id (2: the internal receiver)\n"
        "  fields 1-16 bits 8 count 1 length 1\n"
        "  field 17 bits 8               # 0x14511: location reporting on\n"
        "  fields 18-23 bits 8 count 1 length 1\n"
        "  field 24 bits 1               # 0x14518: GPS on\n"
        "  instance 0\n"
        "    0 = 2\n"
        "    17 = 1\n"
        "    24 = 1\n\n";
    const size_t db2 = text.find("\ndatabase 2");
    const size_t separator = text.rfind("\n# ---", db2);
    if (db2 == std::string::npos || separator == std::string::npos) {
        return "";
    }
    text.insert(separator + 1, record);
    return text;
}

void simulate(u32 id, u32 level) {
    IolineMsg m;
    std::memset(m.b, 0, sizeof m.b);
    ioline_put32(m.b + 12, id);
    ioline_put32(m.b + 16, level);
    ioline_msg_send(TASK_PERS, IOLINE_MSG_SIMULATE, &m, 20);
}

void heard(const ReportInputEvent *e) {
    Shared &s = *shared();
    if (s.step >= 2 && s.events < 4) {  // after the subscription's own snapshot
        s.heard[s.events++] = *e;
    }
}

int scenario(void) {
    Shared &s = *shared();
    if (!boot_settled() ||
        !wait_for([] { return ioline_active_config().line_count == 5; }, 5'000)) {
        return 1;
    }
    s.step = 1;
    in_task(TASK_PERS, [] { (void)loc_input_subscribe(heard); });
    s.step = 2;
    simulate(kAccessoryLine, 1);
    wait_for([] { return locrep_accessory_view().active != 0; }, 5'000);
    s.reports = locrep_accessory_view().reports;
    s.accessory_active = locrep_accessory_view().active;
    simulate(kReportLine, 1);
    simulate(kReportLine, 0);
    wait_for([] { return shared()->events >= 2; }, 5'000);
    s.step = 3;
    return 0;
}

TEST(LinefnBoot, AnAccessoryLineStartsAReportAndAReportLineReachesTheLocationSide) {
    std::memset(shared(), 0, sizeof(Shared));
    const std::string text = configuration();
    ASSERT_FALSE(text.empty()) << "the default configuration's line records changed";
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 3u);
    EXPECT_EQ(s.accessory_active, 1);
    EXPECT_EQ(s.reports, 1u);
    ASSERT_EQ(s.events, 2u);
    EXPECT_EQ(s.heard[0].line, 0);  // first sighting: the snapshot with line 1 active
    EXPECT_EQ(s.heard[0].lines, 1u);
    EXPECT_EQ(s.heard[1].line, 1);
    EXPECT_EQ(s.heard[1].active, 0);
    EXPECT_EQ(s.heard[1].lines, 0u);
}

// ---- voice-activity blocker and source, the accessory's state --------------------------------

constexpr u32 kBlockerLine = 38;
constexpr u32 kSourceLine = 39;
constexpr u32 kAccessoryStateLine = 36;

struct VactShared {
    u32 step;
    u16 override_blocked;   // the gate override after the blocker came
    u16 override_held;      // after the source came behind it
    u16 override_released;  // after the blocker went
    u16 route_mask;         // the accessory route mask with the accessory's line active
    handled::Seen cp[8];
    u32 cp_count;
};
VactShared *vact_shared() { return shared_page<VactShared>(); }
VactShared *const g_vact_at_start = vact_shared();

std::string vact_configuration() {
    std::string text = codeplug::default_text();
    const std::string last = "    0 = 32\n    5 = 1\n";
    const size_t at = text.find(last);
    if (at == std::string::npos) {
        return "";
    }
    text.insert(at + last.size(),
                "  instance 3                    # no board line: voice-activity blocker, mode 2\n"
                "    0 = 38\n    1 = 7\n    2 = 2\n"
                "  instance 4                    # no board line: voice-activity source, mode 2\n"
                "    0 = 39\n    1 = 8\n    2 = 2\n"
                "  instance 5                    # no board line: the accessory's state\n"
                "    0 = 36\n    1 = 37\n");
    return text;
}

u16 gate_override(void) {
    return static_cast<u16>(in_task(TASK_CP, [] { return u32{audio_gates_view().override}; }));
}

int vact_scenario(void) {
    VactShared &s = *vact_shared();
    if (!boot_settled() ||
        !wait_for([] { return ioline_active_config().line_count == 6; }, 5'000)) {
        return 1;
    }
    handled::History cp({{TASK_CP, LINEFN_MSG_VACT_BLOCKER, LINEFN_MSG_VACT_SOURCE},
                         {TASK_CP, LINEFN_MSG_ACC_CP, LINEFN_MSG_ACC_CP}});
    cp.mark();
    simulate(kBlockerLine, 1);
    cp.watch(200);
    s.override_blocked = gate_override();
    simulate(kSourceLine, 1);
    cp.watch(200);
    s.override_held = gate_override();
    simulate(kBlockerLine, 0);
    cp.watch(200);
    s.override_released = gate_override();
    simulate(kAccessoryStateLine, 1);
    cp.watch(200);
    s.route_mask = static_cast<u16>(in_task(TASK_PERS, [] { return u32{accaud_view().mask}; }));
    s.cp_count = cp.publish(s.cp);
    s.step = 1;
    return 0;
}

TEST(LinefnBoot, TheSourceWaitsBehindTheBlockerAndTheAccessoryFeedsItsRoute) {
    std::memset(vact_shared(), 0, sizeof(VactShared));
    const std::string text = vact_configuration();
    ASSERT_FALSE(text.empty()) << "the default configuration's line records changed";
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(text)).ended, sim::Ended::RETURNED);
    const sim::Boot r = board.boot(vact_scenario);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const VactShared &s = *vact_shared();
    ASSERT_EQ(s.step, 1u);
    const u16 blocker_bit = 1u << 0;
    const u16 source_bit = 1u << 1;
    EXPECT_EQ(s.override_blocked & (blocker_bit | source_bit), blocker_bit);
    EXPECT_EQ(s.override_held & (blocker_bit | source_bit), blocker_bit) << "the source waits";
    EXPECT_EQ(s.override_released & (blocker_bit | source_bit), source_bit);
    EXPECT_EQ(s.route_mask & (1u << ACCAUD_BIT_LINE), 1u << ACCAUD_BIT_LINE);
    // The CP task hears the blocker's on and off, then the waiting source, then the accessory.
    std::vector<u16> ids;
    for (u32 i = 0; i < s.cp_count && i < 8; ++i) {
        ids.push_back(s.cp[i].id);
    }
    EXPECT_EQ(ids, (std::vector<u16>{LINEFN_MSG_VACT_BLOCKER, LINEFN_MSG_VACT_BLOCKER,
                                     LINEFN_MSG_VACT_SOURCE, LINEFN_MSG_ACC_CP}));
}

}  // namespace
