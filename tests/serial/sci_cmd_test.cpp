// tests/serial/sci_cmd_test.cpp: the serial command interface's call, data, function, key,
// extended, query and location commands, typed as frames on the interface's port (checksums
// worked out here from the frame rules): what each answers on the port, and the messages it posts
// to the PERS and CP tasks, byte for byte where the layout matters.
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/bootargs.h"
#include "runtime/identity.h"
#include "runtime/task.h"
#include "serial/sci_calls.h"
#include "serial/sci_cmd.h"
#include "serial/sci_diag.h"
#include "serial/sci_ext.h"
#include "serial/sci_report.h"
#include "serial/sci_services.h"
#include "serial/sdi.h"
#include "storage/config_db.h"
#include "storage/evlog.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/serial/sci_sink.h"
#include "tests/support/evlog_seen.h"
#include "tests/support/task_call.h"

namespace {

std::string g_wire;
void sink(const u8 *bytes, u32 count) {
    g_wire.append(reinterpret_cast<const char *>(bytes), count);
}

struct Posted {
    u32 task;
    MessageId id;
    std::vector<u8> bytes;
};
std::vector<Posted> g_posted;
void keep(u32 task, TaskMessage *m) {
    if (m->kind == MSG_KIND_BUILT || m->kind == MSG_KIND_INLINE) {
        const u8 *b = reinterpret_cast<const u8 *>(m);
        g_posted.push_back({task, m->id, std::vector<u8>(b, b + m->length)});
    }
}

struct Progress {
    u32 event, a, b;
};
std::vector<Progress> g_progress;
std::vector<std::pair<u16, u16>> g_group_requests;
std::vector<std::vector<u8>> g_sink_records;
std::vector<std::vector<u32>> g_location_calls;
u32 g_network_option = 0;

std::string sum(const std::string &text) {
    u8 s = 0;
    for (char c : text) {
        s = static_cast<u8>(s + static_cast<u8>(c));
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<u8>(-s) & 0xFF);
    return text + hex;
}
std::string frame(char ident, const std::string &params) {
    char l[3];
    std::snprintf(l, sizeof l, "%02X", static_cast<unsigned>(params.size()));
    return sum(std::string(1, ident) + l + params);
}
// What the port carries for a sent frame: the frame, then CR.
std::string out(char ident, const std::string &params) { return frame(ident, params) + "\r"; }
std::string err(unsigned code) {
    char p[4];
    std::snprintf(p, sizeof p, "0%02u", code);
    return "." + out('e', p) + ".";
}

class SciCmdTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        task_create(TASK_PERS, [](TaskMessage *m) { keep(TASK_PERS, m); });
        task_create(TASK_CP, [](TaskMessage *m) { keep(TASK_CP, m); });
        task_resume(TASK_PERS);
        task_resume(TASK_CP);
        run();
        task_release(TASK_PERS);
        task_release(TASK_CP);
        run();
        in_pers([] {
            db_init(true);  // no configuration: the databases stay closed
            sci_reports_reset_for_tests();
            sci_calls_test_reset();
            sci_cmd_test_reset();
            sci_sink::open(sink);
            sci_sink::context().normal_operation = 1;
            SciOps ops{};
            ops.report_progress = [](u8 e, u32 a, u32 b) { g_progress.push_back({e, a, b}); };
            sci_set_ops(ops);
            SciCommandOps c{};
            c.selected_group_list = [] { return u16{4}; };
            c.group_request = [](u16 list, u16 n) {
                g_group_requests.emplace_back(list, n);
                return n != 99 ? 1u : 0u;
            };
            c.network_option = [](u32) { return g_network_option; };
            c.own_unit_id = [](bool *known) {
                *known = true;
                return u32{4660};
            };
            c.location_call = [](u32 op, u32 mode, u32 n) {
                g_location_calls.push_back({op, mode, n});
            };
            sci_set_command_ops(c);
        });
        g_wire.clear();
        g_posted.clear();
        g_progress.clear();
        g_group_requests.clear();
        g_sink_records.clear();
        g_location_calls.clear();
        g_network_option = 0;
    }
    void TearDown() override {
        in_pers([] {
            sci_set_byte_sink(nullptr);
            sci_set_mode_sink(nullptr);
            sci_cmd_test_reset();
            sci_set_ops({});
            sci_set_command_ops({});
            sci_sink::open(nullptr);
        });
        BoardLayerTest::TearDown();
    }
    static void in_pers(std::function<void()> f) {
        post_call_to_task(TASK_PERS, std::move(f));
        run();
    }
    // The frame typed on the port (with its CR): what the interface answers.
    static std::string type(char ident, const std::string &params) {
        return type_raw(frame(ident, params) + "\r");
    }
    static std::string type_raw(const std::string &line) {
        g_wire.clear();
        g_posted.clear();
        in_pers([&] {
            for (char c : line) {
                sci_assemble_char(&sci_sink::context(), static_cast<u8>(c));
            }
        });
        return g_wire;
    }
    static const Posted *posted(MessageId id) {
        for (const Posted &p : g_posted) {
            if (p.id == id) {
                return &p;
            }
        }
        return nullptr;
    }
};

TEST_F(SciCmdTest, DialKindsCheckTheirTextAndPostTheirRequests) {
    const struct {
        const char *params;
        std::string answer;
        u32 dial_code;  // 0xFF: no dial request
    } cases[] = {
        {"0123-V", ".", 0},           {"0ABCG", err(3), 0xFF},  // 'G' is not a kind-0 character
        {"2any text!", ".", 6},       {"1123", err(6), 0xFF},   // no network allows kind 1
        {"39000", err(6), 0xFF},       // a good kind-3 text; the channel is not in network mode one
        {"30812", err(3), 0xFF},       // first pair not above 8
        {"4123456789", err(3), 0xFF},  // more than eight digits
        {"7123", err(3), 0xFF},       {"6012", err(3), 0xFF},  // kind 6 may not start with '0'
    };
    for (const auto &c : cases) {
        EXPECT_EQ(type('d', c.params), c.answer) << c.params;
        const Posted *p = posted(SCI_MSG_DIAL);
        if (c.dial_code == 0xFF) {
            EXPECT_EQ(p, nullptr) << c.params;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.params;
        ASSERT_EQ(p->bytes.size(), 200u);
        EXPECT_EQ(std::vector<u8>(p->bytes.begin() + 8, p->bytes.begin() + 12),
                  (std::vector<u8>{3, 1, 3, 1}));
        EXPECT_EQ(be32_get(p->bytes.data() + 12), c.dial_code) << c.params;
        const std::string text(c.params + 1);
        EXPECT_EQ(be16_get(p->bytes.data() + 16), text.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(p->bytes.data() + 18)), text);
    }
}

TEST_F(SciCmdTest, SpecialDialKindFiveIsClearedByItsOwnSignal) {
    EXPECT_EQ(type('d', "512345"), ".");
    const Posted *p = posted(SCI_MSG_CALL_SIGNAL);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes[16], 1);
    in_pers([] { EXPECT_EQ(sci_get_dial_kind(), 5u); });
    EXPECT_EQ(type('c', ""), ".");
    p = posted(SCI_MSG_CALL_SIGNAL);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bytes[16], 0);
    in_pers([] { EXPECT_EQ(sci_get_dial_kind(), SCI_DIAL_KIND_NONE); });
}

TEST_F(SciCmdTest, GroupSelectionByNumberAndByListAndEntry) {
    EXPECT_EQ(type('g', "12"), ".");
    ASSERT_EQ(g_group_requests.size(), 1u);
    EXPECT_EQ(g_group_requests[0], (std::pair<u16, u16>{4, 12}));
    EXPECT_EQ(type('g', "99"), err(3)) << "refused by the feature";
    EXPECT_EQ(type('g', "12345"), err(3)) << "five digits";
    EXPECT_EQ(type('g', "12f"), err(3));
    EXPECT_EQ(type('g', "010002"), err(3)) << "neither the entry nor the list exists";
    in_pers([] { sci_set_emergency_state(2); });
    EXPECT_EQ(type('g', "12"), err(5));
    in_pers([] { sci_sink::context().normal_operation = 0; });
    EXPECT_EQ(type('g', "12"), err(6));
}

TEST_F(SciCmdTest, BlockTransferFollowsItsStateMachine) {
    EXPECT_EQ(type('z', "105AB"), ".");
    ASSERT_EQ(g_progress.size(), 1u) << "'z1' before 'z0'";
    EXPECT_EQ(g_progress[0].event, u32{'"'});
    EXPECT_EQ(g_progress[0].a, 5u);
    EXPECT_EQ(g_progress[0].b, 10u);
    EXPECT_EQ(type('z', "005"), ".");
    const Posted *open = posted(SCI_MSG_BLOCK_OPEN);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(be32_get(open->bytes.data() + 12), 5u);
    EXPECT_EQ(type('z', "105AB"), err(5)) << "still opening";
    // The radio opens the transfer.
    std::vector<u8> status(12, 0);
    auto *head = reinterpret_cast<TaskMessage *>(status.data());
    head->length = 12;
    head->id = SCI_MSG_BLOCK_STATUS;
    const u16 channel = 5;
    std::memcpy(status.data() + 8, &channel, 2);
    status[10] = 0;
    in_pers([&] { sci_radio_message_hook(head); });
    in_pers([] { EXPECT_EQ(sci_block_state(), 3u); });
    EXPECT_EQ(type('z', "1050"), err(3)) << "odd number of digits";
    EXPECT_EQ(type('z', "105zz"), err(3)) << "bad digit: nothing sent";
    EXPECT_EQ(posted(SCI_MSG_BLOCK_SEND), nullptr);
    in_pers([] { EXPECT_EQ(sci_block_state(), 3u); });
    EXPECT_EQ(type('z', "1050102"), ".");
    const Posted *send = posted(SCI_MSG_BLOCK_SEND);
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->bytes.size(), 144u);
    EXPECT_EQ(send->bytes[12], 0x01);
    EXPECT_EQ(send->bytes[13], 0x02);
    EXPECT_EQ(send->bytes[14], 0xAA);
    EXPECT_EQ(send->bytes[139], 0xAA);
    EXPECT_EQ(be16_get(send->bytes.data() + 140), 2u);
    EXPECT_EQ(be16_get(send->bytes.data() + 142), 5u);
    EXPECT_EQ(type('z', "205"), ".");
    EXPECT_NE(posted(SCI_MSG_BLOCK_CLOSE), nullptr);
    EXPECT_EQ(type('z', "905"), err(6));
}

TEST_F(SciCmdTest, ReceivedBlocksAndTheRadiosGroupRequest) {
    // Received block data: at most 63 bytes as hex pairs, then the prompt.
    std::vector<u8> data(10 + 70, 0);
    auto *head = reinterpret_cast<TaskMessage *>(data.data());
    head->length = static_cast<u16>(data.size());
    head->id = SCI_MSG_BLOCK_DATA;
    const u16 n = 70;
    std::memcpy(data.data() + 8, &n, 2);
    for (u32 i = 0; i < 70; ++i) {
        data[10 + i] = static_cast<u8>(0xA0 + i);
    }
    g_wire.clear();
    in_pers([&] { sci_radio_message_hook(head); });
    std::string hex;
    for (u32 i = 0; i < 63; ++i) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", 0xA0 + i);
        hex += h;
    }
    EXPECT_EQ(g_wire, out('z', hex) + ".");
    // The radio's group request 0x1D27 (list, value) is answered with 0x1D28 and the result.
    std::vector<u8> request(20, 0);
    head = reinterpret_cast<TaskMessage *>(request.data());
    head->length = 20;
    head->id = SCI_MSG_GROUP_REQUEST;
    be32_put(request.data() + 12, 3);
    be32_put(request.data() + 16, 7);
    g_posted.clear();
    in_pers([&] { sci_radio_message_hook(head); });
    ASSERT_EQ(g_group_requests.size(), 1u);
    EXPECT_EQ(g_group_requests[0], (std::pair<u16, u16>{3, 7}));
    const Posted *answer = posted(SCI_MSG_GROUP_ANSWER);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(be16_get(answer->bytes.data() + 12), 1u);
}

TEST_F(SciCmdTest, BluetoothTestArgumentsAreTakenBetweenCommas) {
    static std::vector<std::vector<u8>> records;
    static void (*bt_reply)(const char *) = nullptr;
    records.clear();
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.bt_revo_post = [](const u8 *r) { records.emplace_back(r, r + 52); };
        c.bt_revo_handler = [](void (*reply)(const char *)) {
            bt_reply = reply;
            return 2u;
        };
        sci_set_command_ops(c);
        sci_set_monitor(1);
    });
    const struct {
        const char *params;
        std::string answer;
        u8 count;
        const char *arg1;
        const char *arg2;
    } cases[] = {
        {"1103x,ab,cd;", ".", 2, "ab", "cd"},  // the last character is not read
        {"1105skip,one;", ".", 1, "one", ""},
        {"1104,ab,;", ".", 1, "ab,", ""},  // a ',' among the last two read is text
        {"1117", ".", 0, "", ""},
        {"1118", err(3), 0, "", ""},
        {"1101,123456789012345678901;", err(3), 0, "", ""},  // 21 characters
    };
    for (const auto &c : cases) {
        records.clear();
        EXPECT_EQ(type('w', c.params), c.answer) << c.params;
        if (c.answer != ".") {
            EXPECT_TRUE(records.empty()) << c.params;
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << c.params;
        const std::vector<u8> &r = records[0];
        EXPECT_EQ(be32_get(r.data()), static_cast<u32>(std::stoul(std::string(c.params + 2, 2))));
        EXPECT_EQ(r[4], c.count) << c.params;
        EXPECT_STREQ(reinterpret_cast<const char *>(r.data() + 5), c.arg1) << c.params;
        EXPECT_STREQ(reinterpret_cast<const char *>(r.data() + 25), c.arg2) << c.params;
        EXPECT_EQ(be32_get(r.data() + 48), 2u);
    }
    // The answer comes back from the Bluetooth task: a 'w' frame while the monitor is on.
    ASSERT_NE(bt_reply, nullptr);
    g_wire.clear();
    bt_reply("0e00ab");
    run();
    EXPECT_EQ(g_wire, out('w', "1114000000ab"));
    g_wire.clear();
    bt_reply("0e00a");  // five characters: nothing
    run();
    EXPECT_EQ(g_wire, "");
}
TEST_F(SciCmdTest, BytesAndModeValuesGoToTheirSinks) {
    EXPECT_EQ(type('b', "hello"), err(1)) << "no sink";
    EXPECT_EQ(type('p', "15"), err(1));
    in_pers([] {
        sci_set_byte_sink([](const u8 *r) { g_sink_records.emplace_back(r, r + 251); });
        sci_set_mode_sink([](u32 mode, u32 value) {
            g_sink_records.push_back({u8(mode), u8(value)});
        });
    });
    EXPECT_EQ(type('b', "hello"), ".");
    ASSERT_EQ(g_sink_records.size(), 1u);
    EXPECT_EQ(std::string(g_sink_records[0].begin(), g_sink_records[0].begin() + 5), "hello");
    EXPECT_EQ(g_sink_records[0][250], 5);
    // 251 characters cannot come in a received frame; the handler refuses them all the same.
    in_pers([] {
        const std::string many(251, 'x');
        EXPECT_EQ(sci_cmd_bytes(&sci_sink::context(), 251, many.c_str()), 3u);
    });
    EXPECT_EQ(type('p', "242"), ".");
    EXPECT_EQ(g_sink_records.back(), (std::vector<u8>{2, 42}));
    EXPECT_EQ(type('p', "342"), err(3));
    EXPECT_EQ(type('p', "2x"), err(3));
    EXPECT_EQ(type('u', "0012"), err(1)) << "no user-data sink in this radio";
}

TEST_F(SciCmdTest, FunctionValuesAndTheTrafficMonitor) {
    EXPECT_EQ(type('f', "005"), err(3)) << "a value starting with 0 is that digit alone";
    EXPECT_EQ(type('f', "0"), err(3));
    EXPECT_EQ(type('f', "E1"), err(3)) << "no function 14";
    EXPECT_NE(type('f', "A1").find(out('k', "F1")), std::string::npos) << "the key list";
    EXPECT_EQ(type('f', "B1"), err(1)) << "function without handler";
    EXPECT_EQ(type('f', "13"), err(6)) << "no serial data session";
    EXPECT_EQ(type('f', "64"), err(3)) << "above the maximum";
    EXPECT_EQ(type('w', "0600"), err(1)) << "'w' while the monitor is off";
    EXPECT_EQ(type('f', "061"), ".");
    in_pers([] { EXPECT_EQ(sci_monitor_on(), 1u); });
    EXPECT_EQ(type('w', "1100"), "." + out('w', "0B0000"));
    EXPECT_EQ(type('w', "0700"), err(3));
    EXPECT_EQ(type('f', "060"), ".");
    in_pers([] { EXPECT_EQ(sci_monitor_on(), 0u); });
    EXPECT_EQ(type('f', "041"), ".");
    in_pers([] { EXPECT_EQ(sci_report_switches().progress, 1u); });
    EXPECT_EQ(type('f', "040"), ".");
    in_pers([] { EXPECT_EQ(sci_report_switches().progress, 0u); });
    EXPECT_EQ(type('f', "022"), err(6)) << "aux level without the aux switch";
    EXPECT_EQ(type('f', "011"), ".");
    EXPECT_NE(posted(SCI_MSG_AUX_ON), nullptr);
    EXPECT_EQ(type('f', "022"), ".");
    const Posted *level = posted(SCI_MSG_AUX_LEVEL);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(be32_get(level->bytes.data() + 12), 2u * 255 / 25);
    EXPECT_EQ(type('f', "073"), ".");
    const Posted *cp = posted(SCI_MSG_CP_TEST);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->task, u32{TASK_CP});
    EXPECT_EQ(be32_get(cp->bytes.data() + 8), 3u);
    EXPECT_EQ(cp->bytes[12], 1);
}

TEST_F(SciCmdTest, FunctionZeroStartsTheSerialDataInterfaceUnlessTheRadioIsBusy) {
    static u32 blocked = 1;
    blocked = 1;
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.sdi_start_blocked = [] { return blocked; };
        sci_set_command_ops(c);
    });
    EXPECT_EQ(type('f', "00"), err(5));
    in_pers([] { EXPECT_EQ(sdi_is_active(), 0u); });
    blocked = 0;
    in_pers([] { sci_sink::context().normal_operation = 0; });
    EXPECT_EQ(type('f', "00"), err(6));
    in_pers([] { sci_sink::context().normal_operation = 1; });
    type('f', "00");
    in_pers([] {
        EXPECT_EQ(sdi_is_active(), 1u);
        sdi_escape_release();
    });
}

TEST_F(SciCmdTest, EmergencyFunctionAndClear) {
    EXPECT_EQ(type('f', "22"), err(6)) << "no emergency to end";
    EXPECT_EQ(type('f', "21"), ".");
    const Posted *p = posted(SCI_MSG_EMERGENCY_REQUEST);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 12), 1u);
    EXPECT_EQ(type('f', "20"), err(5)) << "already requested";
    EXPECT_EQ(type('c', ""), err(5));
    // The radio reports the emergency active (state report 3).
    std::vector<u8> report(16, 0);
    auto *head = reinterpret_cast<TaskMessage *>(report.data());
    head->length = 16;
    head->id = SCI_MSG_EMERGENCY_EVENT;
    be32_put(report.data() + 12, 3);
    in_pers([&] { sci_radio_message_hook(head); });
    in_pers([] { EXPECT_EQ(sci_get_emergency_state(), 2u); });
    EXPECT_EQ(type('c', ""), ".");
    p = posted(SCI_MSG_EMERGENCY_REQUEST);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 12), 2u);
    EXPECT_NE(posted(SCI_MSG_CANCEL_REQUESTS), nullptr);
}

TEST_F(SciCmdTest, AlertSelectorsDurationsAndTheirTimer) {
    in_pers([] {
        const u32 codes[][2] = {{0, 0},   {10, 10}, {11, 30},  {12, 31},
                                {13, 11}, {24, 22}, {25, 0xFF}};
        for (const auto &c : codes) {
            EXPECT_EQ(sci_alert_code(c[0]), c[1]) << c[0];
        }
    });
    EXPECT_EQ(type('f', "314"), err(3)) << "alert code 1 is refused";
    EXPECT_EQ(type('f', "3114"), ".");
    const Posted *p = posted(SCI_MSG_ALERT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 12), 30u);
    EXPECT_EQ(be32_get(p->bytes.data() + 16), 1u);
    EXPECT_EQ(type('f', "3110"), err(5)) << "the 490 ms are still running";
    g_posted.clear();
    advance_ms(500);
    run();
    p = posted(SCI_MSG_ALERT);
    ASSERT_NE(p, nullptr) << "the alert goes off at the timer's expiry";
    EXPECT_EQ(be32_get(p->bytes.data() + 16), 0u);
    EXPECT_EQ(type('f', "3110"), ".");
    p = posted(SCI_MSG_ALERT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 12), 30u);
    EXPECT_EQ(be32_get(p->bytes.data() + 16), 0u);
}

TEST_F(SciCmdTest, KeyCommandPressesKeysByCharacter) {
    EXPECT_EQ(type('v', "002B"), ".");
    const Posted *p = posted(SCI_MSG_KEY);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be16_get(p->bytes.data() + 8), 0u);
    EXPECT_EQ(be16_get(p->bytes.data() + 10), 0x0Fu);
    EXPECT_EQ(type('v', "0141"), ".");
    p = posted(SCI_MSG_KEY);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be16_get(p->bytes.data() + 8), 1u);
    EXPECT_EQ(be16_get(p->bytes.data() + 10), 0x11u);
    EXPECT_EQ(type('v', "005A"), ".") << "'Z' is no key: ignored";
    EXPECT_EQ(posted(SCI_MSG_KEY), nullptr);
    EXPECT_EQ(type('v', "022B"), ".") << "parsed only";
    EXPECT_EQ(posted(SCI_MSG_KEY), nullptr);
    EXPECT_EQ(type('v', "042B"), err(3));
    EXPECT_EQ(type('v', "00G1"), err(3));
}

TEST_F(SciCmdTest, ExtendedKeysDisplayGpsAndStatistics) {
    in_pers([] { sci_set_monitor(1); });
    in_pers([] {
        const u32 map[][2] = {{1, 1},   {37, 37},   {38, 0xFF}, {39, 38},  {43, 42},   {44, 0xFF},
                              {45, 43}, {50, 0xFF}, {51, 44},   {68, 61},  {69, 66},   {71, 68},
                              {72, 62}, {75, 65},   {76, 69},   {102, 95}, {103, 0xFF}};
        for (const auto &m : map) {
            EXPECT_EQ(sci_key_map(m[0]), m[1]) << m[0];
        }
    });
    EXPECT_EQ(type('w', "06022D"), ".");  // key 45
    const Posted *p = posted(SCI_MSG_KEY_INDEX);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 12), 4u);
    EXPECT_EQ(be32_get(p->bytes.data() + 16), 43u);
    evlog_test_clear();
    evlog_test_forget_input_lines();
    EXPECT_EQ(type('w', "060226"), err(3)) << "key 38 has no index";
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_KEY_NO_INDEX));
    EXPECT_EQ(type('w', "06011E"), ".");
    EXPECT_EQ(posted(SCI_MSG_DISPLAY), nullptr) << "mask 30 posts nothing";
    in_pers([] { EXPECT_EQ(sci_report_switches().suppress, 0x1E); });
    EXPECT_EQ(type('w', "060101"), err(3)) << "bit 0 is not a mask bit";
    EXPECT_EQ(type('w', "060606"), ".");
    p = posted(SCI_MSG_UI_REQUEST);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(be32_get(p->bytes.data() + 20), 1u);
    EXPECT_EQ(static_cast<s16>(be16_get(p->bytes.data() + 25)), -6);
    EXPECT_EQ(type('w', "0606"), err(3)) << "two data characters needed";
    evlog_test_clear();
    evlog_test_forget_input_lines();
    EXPECT_EQ(type('w', "0800$GPRMC,1"), err(6)) << "injection outside the test personality";
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_INJECT_REFUSED));
    EXPECT_EQ(type('w', "1005001"), err(3));
    EXPECT_EQ(type('w', "1005003"), err(3)) << "no group 3";
}

// Class 0: the test conditions and the diagnostic lines, as the PERS task's handlers receive them.
TEST_F(SciCmdTest, ExtendedClassZeroPostsTestConditionsAndDiagnosticRequests) {
    in_pers([] { sci_set_monitor(1); });
    struct Want {
        MessageId id;
        u32 word0;
        u32 word1;  // the sub-code of 0x1CE7; the period of 0x1CE5 (in the u16 at 16)
    };
    const struct {
        const char *params;
        std::string answer;
        std::vector<Want> posted;
    } cases[] = {
        {"00001", ".", {{DIAG_MSG_TEST, 0, 0}, {0x2C56, 0, 0}}},
        {"00000", ".", {{DIAG_MSG_TEST, 0, 1}, {0x2C55, 0, 0}}},
        {"00011", ".", {{DIAG_MSG_TEST, 3, 0}, {0x2C56, 0, 0}}},
        {"0000x", err(3), {}},
        {"000011", err(3), {}},
        {"0002", ".", {{DIAG_MSG_REQUEST, 23, 0}}},
        {"0003101000A", ".",
         {{DIAG_MSG_TEST, 25, 0}, {DIAG_MSG_TEST, 26, 1}, {DIAG_MSG_TEST, 27, 0},
          {DIAG_MSG_REQUEST, 24, 100}}},
        {"00030001999", ".",
         {{DIAG_MSG_TEST, 25, 1}, {DIAG_MSG_TEST, 26, 1}, {DIAG_MSG_TEST, 27, 1},
          {DIAG_MSG_REQUEST, 24, 0}}},
        {"00031001999", ".",
         {{DIAG_MSG_TEST, 25, 0}, {DIAG_MSG_TEST, 26, 1}, {DIAG_MSG_TEST, 27, 1},
          {DIAG_MSG_REQUEST, 24, 65530}}},
        {"0003100199A", err(3), {}},  // 65540 ms does not fit the request's period
        {"000320010G0", err(3), {}},
        {"0003100100", err(3), {}},
        {"00041", ".", {}},
        {"0005", err(1), {}},
    };
    for (const auto &c : cases) {
        g_posted.clear();
        EXPECT_EQ(type('w', c.params), c.answer) << c.params;
        ASSERT_EQ(g_posted.size(), c.posted.size()) << c.params;
        for (size_t i = 0; i < c.posted.size(); ++i) {
            const Posted &p = g_posted[i];
            EXPECT_EQ(p.task, TASK_PERS) << c.params;
            EXPECT_EQ(p.id, c.posted[i].id) << c.params << " #" << i;
            if (p.id == DIAG_MSG_TEST) {
                EXPECT_EQ(be32_get(p.bytes.data() + 12), c.posted[i].word0) << c.params;
                EXPECT_EQ(be32_get(p.bytes.data() + 16), c.posted[i].word1) << c.params;
            } else if (p.id == DIAG_MSG_REQUEST) {
                EXPECT_EQ(be32_get(p.bytes.data() + 12), c.posted[i].word0) << c.params;
                EXPECT_EQ(be16_get(p.bytes.data() + 16), c.posted[i].word1) << c.params;
            }
        }
    }
    // Condition 0 does not start during a call; condition 3 does, and either ends.
    in_pers([] {
        alignas(8) u8 m[20] = {};
        auto *h = reinterpret_cast<TaskMessage *>(m);
        h->length = sizeof m;
        h->id = 0x1C0F;
        be32_put(m + 12, 3);  // the call state: a call
        sci_report_radio_event(sci_get_context(), h);
    });
    g_posted.clear();
    EXPECT_EQ(type('w', "00001"), err(5));
    EXPECT_TRUE(g_posted.empty());
    EXPECT_EQ(type('w', "00011"), ".");
    EXPECT_EQ(type('w', "00000"), ".");
}

// Class 10 with a group registered as its owner would: the count, one entry, every entry, the
// text dump and the operations.
TEST_F(SciCmdTest, ExtendedClassTenReadsARegisteredStatisticsGroup) {
    static u32 resets = 0;
    static const SciStatsGroup kGroup = {
        "RECEIVER",
        [] { return 2u; },
        [](u32 index, SciStatsEntry *e) {
            if (index >= 2) {
                return false;
            }
            *e = index == 0 ? SciStatsEntry{"sync lost", -3, {1, 2, 0x0A0B, 0xFFFF}}
                            : SciStatsEntry{"a name longer than twenty", 7, {0, 0, 0, 9}};
            return true;
        },
        {[] { ++resets; }, nullptr, nullptr, nullptr, nullptr},
    };
    resets = 0;
    in_pers([] {
        sci_set_monitor(1);
        sci_stats_register(1, &kGroup);
    });
    const std::string entry0 = out('w', "1001001000FFFF0A0B00020001");
    const std::string entry1 = out('w', "1001001001000900000000" "0000");
    EXPECT_EQ(type('w', "1005001"), "." + out('w', "1000001002"));
    EXPECT_EQ(type('w', "1006001000"), "." + entry0);
    EXPECT_EQ(type('w', "1006001002"), err(3)) << "no entry 2";
    EXPECT_EQ(type('w', "100600100"), err(3)) << "three index digits";
    EXPECT_EQ(type('w', "1007001"), "." + entry0 + entry1);
    EXPECT_EQ(type('w', "1080001"),
              ".GRP   1: RECEIVER\n\r"
              ">           sync lost,    -3,     1,     2,  2571, 65535\n\r"
              ">a name longer than t,     7,     0,     0,     0,     9\n\r");
    EXPECT_EQ(type('w', "1000001"), ".");
    EXPECT_EQ(resets, 1u);
    EXPECT_EQ(type('w', "1001001"), ".") << "an operation the group does not have";
    EXPECT_EQ(type('w', "1081001"), ".");
    EXPECT_EQ(type('w', "1082001"), err(3));
    EXPECT_EQ(type('w', "1005002"), err(3)) << "group 2 is not registered";
    in_pers([] { sci_stats_register(1, nullptr); });
    EXPECT_EQ(type('w', "1005001"), err(3));
}

// Classes 2 and 3 reach the packet-data test commands in the test personality only, with the
// interface's port context.
TEST_F(SciCmdTest, ExtendedPacketDataTestClassesNeedTheTestPersonality) {
    static std::vector<std::vector<u32>> calls;
    static SciPortContext *seen = nullptr;
    calls.clear();
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.packet_test = [](SciPortContext *context, u32 cls, u32 sub, u16 n, const char *) {
            seen = context;
            calls.push_back({cls, sub, n});
            return 0u;
        };
        sci_set_command_ops(c);
        sci_set_monitor(1);
    });
    evlog_test_clear();
    evlog_test_forget_input_lines();
    EXPECT_EQ(type('w', "0200"), err(6));
    EXPECT_EQ(type('w', "03011"), err(6));
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_INJECT_REFUSED));
    EXPECT_TRUE(calls.empty());
    const char args[] = {'n', 'N', '-', 'A', '%', 0};
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    EXPECT_EQ(type('w', "0200"), ".");
    EXPECT_EQ(type('w', "03011"), ".");
    bootargs_reset();
    sys_parse_boot_args();
    EXPECT_EQ(calls, (std::vector<std::vector<u32>>{{2, 0, 0}, {3, 1, 1}}));
    EXPECT_EQ(seen, &sci_sink::context());
}

TEST_F(SciCmdTest, GpsSentencesAreInjectedInTheTestPersonalityOnly) {
    static std::vector<std::pair<u32, std::string>> injected;
    static u32 take_overs = 0;
    static bool gps_on = false;
    injected.clear();
    take_overs = 0;
    gps_on = false;
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.gps_enabled = [] { return gps_on; };
        c.gps_take_over = [] { ++take_overs; };
        c.gps_inject = [](const char *s, u32 n, u32 type) {
            EXPECT_EQ(s[n], '\0');
            injected.emplace_back(type, s);
        };
        sci_set_command_ops(c);
        sci_set_monitor(1);
    });
    const char args[] = {'n', 'N', '-', 'A', '%', 0};
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    gps_on = true;
    EXPECT_EQ(type('w', "0800$GPRMC,1"), err(6)) << "the receiver is in use";
    gps_on = false;
    evlog_test_clear();
    evlog_test_forget_input_lines();
    EXPECT_EQ(type('w', "0800$GPRMC,1"), ".");
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_INJECT_USED));
    EXPECT_EQ(type('w', "0800$GPGSA,2"), ".");
    EXPECT_EQ(type('w', "0800$GPGGA,3"), ".");
    EXPECT_EQ(type('w', "0800$GPXYZ,4"), err(3));
    bootargs_reset();
    sys_parse_boot_args();
    EXPECT_EQ(take_overs, 1u) << "the input is taken over once";
    const std::vector<std::pair<u32, std::string>> want = {
        {1, "$GPRMC,1"}, {4, "$GPGSA,2"}, {2, "$GPGGA,3"}};
    EXPECT_EQ(injected, want);
}

TEST_F(SciCmdTest, MonitorTapSqueezesLineEndsIntoOneNul) {
    in_pers([] {
        char o[16];
        const char in[] = "a\r\n\0b\tc\n";
        const u32 n = sci_squeeze_text(in, sizeof in - 1, o, sizeof o);
        EXPECT_EQ(std::string(o, n), std::string("a\0b\tc\0", 6));
    });
    in_pers([] { sci_set_monitor(1); });
    g_wire.clear();
    in_pers([] { sci_monitor_tap("ok\r\n", 4); });
    run();
    EXPECT_EQ(g_wire, out('w', std::string("09ok\0", 5)));
    in_pers([] { sci_set_monitor(0); });
    g_wire.clear();
    in_pers([] { sci_monitor_tap("ok\r\n", 4); });
    run();
    EXPECT_EQ(g_wire, "");
}

TEST_F(SciCmdTest, QueriesAnswerWithTheirFrames) {
    const std::string version = out('m', "54103.06");
    EXPECT_EQ(type('q', ""), "." + version + "..");
    EXPECT_EQ(type('q', "0"), "." + version + "..");
    const std::string product = std::string(board_product_code()).substr(0, 31);
    const std::string build = std::string(sys_get_build_name()).substr(0, 31);
    EXPECT_EQ(type('q', "3"), "." + out('v', "00" + product) + "." + out('v', "01" + build) + "." +
                                  out('v', "020000,0000") + ".")
        << "each frame with its prompt, the last one the command's second prompt";
    EXPECT_EQ(type('q', "2"), err(3));
    EXPECT_EQ(type('q', "e"), err(3));
    EXPECT_EQ(type('q', "9"), err(1));
    EXPECT_EQ(type('q', "84"), err(1));
    EXPECT_EQ(type('q', "81"), "." + out('q', "08014660") + "..");
    EXPECT_EQ(type('q', "b"), "." + out('f', "0") + "..");
    EXPECT_EQ(type('q', "a"), err(6)) << "no event log";
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.event_log_records = [] { return 17; };
        sci_set_command_ops(c);
    });
    EXPECT_EQ(type('q', "a"), "." + out('c', "17") + "..");
    EXPECT_EQ(type('q', "70"), "..");
    EXPECT_NE(posted(SCI_MSG_DISPLAY), nullptr);
    EXPECT_EQ(type('q', "7"), err(5)) << "a display request is open";
    EXPECT_EQ(type('q', "71"), "..");
    EXPECT_EQ(type('q', "7"), "..");
}

TEST_F(SciCmdTest, InstrumentationQueryRepliesGoToTheRequesterOnly) {
    EXPECT_EQ(type('q', "5412"), err(3)) << "not a query command";
    EXPECT_EQ(type('q', "5411"), "..");
    u32 id = 0;
    in_pers([&] {
        EXPECT_EQ(sci_query_pending(), 411u);
        id = con_id_of_number(411);
    });
    EXPECT_EQ(type('q', "547"), err(5)) << "a query is pending";
    // Replies come back to the PERS task naming their requester: the console's (for another
    // command, and for the same command typed on the console meanwhile), then the query's values
    // and its end.
    auto reply = [](u32 command, u8 last, std::vector<s32> values,
                    u8 origin = CON_ORIGIN_SCI) {
        auto *r = cmdarg_reply_create(command);
        r->origin = origin;
        r->body.arg.tag = CMDARG_TAG_INT;
        r->body.arg.u.ints.count = static_cast<u16>(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            r->body.arg.u.ints.values[i] = values[i];
        }
        r->last_part = last;
        return r;
    };
    g_wire.clear();
    auto deliver = [](ConsoleCommandMessage *r) {
        con_on_2400(&r->head);
        mem_free(r);
    };
    in_pers([&] { deliver(reply(id + 1, 1, {7}, CON_ORIGIN_CONSOLE)); });
    EXPECT_EQ(g_wire, "") << "another command's reply stays with the console";
    in_pers([&] { deliver(reply(id, 1, {9}, CON_ORIGIN_CONSOLE)); });
    EXPECT_EQ(g_wire, "") << "the same command typed on the console keeps its reply";
    in_pers([] { EXPECT_EQ(sci_query_pending(), 411u) << "and the query still waits"; });
    in_pers([&] { deliver(reply(id, 1, {12, -3})); });
    EXPECT_EQ(g_wire, out('j', "41112") + "." + out('j', "411-3") + ".");
    in_pers([] { EXPECT_EQ(sci_query_pending(), 0u); });
    // A query whose command fails ends with the error frame of originator 2.
    EXPECT_EQ(type('q', "547"), "..");
    in_pers([&] { id = con_id_of_number(47); });
    g_wire.clear();
    in_pers([&] {
        auto *r = reply(id, 1, {});
        r->body.code = 4;
        deliver(r);
    });
    EXPECT_EQ(g_wire, out('e', "204") + ".");

    // A query whose end never comes frees its route after its time-out and ends as failed; its
    // reply coming later is nobody's.
    EXPECT_EQ(type('q', "563"), "..");
    in_pers([&] { id = con_id_of_number(63); });
    g_wire.clear();
    advance_ms(SCI_QUERY_TIMEOUT_MS - 100);
    run();
    EXPECT_EQ(g_wire, "");
    advance_ms(200);
    run();
    EXPECT_EQ(g_wire, out('e', "204") + ".");
    in_pers([] { EXPECT_EQ(sci_query_pending(), 0u); });
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_QUERY_TIMEOUT));
    g_wire.clear();
    in_pers([&] { deliver(reply(id, 1, {5})); });
    EXPECT_EQ(g_wire, "");
    EXPECT_TRUE(evlog_test_seen(CON_EVLOG_UNROUTED_REPLY));
    EXPECT_EQ(type('q', "563"), "..") << "a new query is taken";
}

TEST_F(SciCmdTest, LocationRequestsAndTheOwnUnitLockOut) {
    EXPECT_EQ(type('l', "00"), err(3)) << "the network does not allow it";
    g_network_option = 2;
    EXPECT_EQ(type('l', "0012"), ".");
    EXPECT_EQ(type('l', "02"), ".");
    EXPECT_EQ(type('l', "09"), ".") << "nothing";
    EXPECT_EQ(type('l', "01"), err(3));
    EXPECT_EQ(type('l', "00x"), err(3));
    EXPECT_EQ(type('l', "0016777215"), err(3));
    EXPECT_EQ(type('l', "30999"), err(5)) << "not the own unit id";
    EXPECT_EQ(type('l', "304660"), ".");
    EXPECT_EQ(type('l', "304660"), err(5)) << "within a second";
    advance_ms(1100);
    run();
    EXPECT_EQ(type('l', "304660"), ".");
    const std::vector<std::vector<u32>> calls = {{0, 0, 12}, {0, 2, 0}, {4, 0, 4660}, {4, 0, 4660}};
    EXPECT_EQ(g_location_calls, calls);
}

}  // namespace

namespace {
bool g_session_ready = false;
bool g_session_idle = true;
bool g_session_takes = true;
std::vector<std::vector<u8>> g_submitted;
std::vector<u32> g_switches;
u32 g_store_clears = 0;
}  // namespace

// 's' and 'a': the serial data session must stand and be idle; the record handed to it is the
// type, the selector and the count, big-endian, then the data; a refused record answers 6.
TEST_F(SciCmdTest, DataCommandsCheckTheSessionAndHandOverTheirRecord) {
    in_pers([] {
        SciOps ops{};
        ops.serial_session_ready = [] { return g_session_ready; };
        sci_set_ops(ops);
        SciCommandOps c = sci_command_ops();
        c.serial_session_idle = [] { return g_session_idle; };
        c.submit_data = [](const u8 *record, u32 length) {
            g_submitted.emplace_back(record, record + length);
            return g_session_takes;
        };
        sci_set_command_ops(c);
    });
    g_submitted.clear();
    g_network_option = 1;  // short data allowed
    const std::string data = "0A12345678";
    EXPECT_EQ(type('s', data), err(6)) << "no session";
    g_session_ready = true;
    g_session_idle = false;
    EXPECT_EQ(type('s', data), err(5)) << "the session is busy";
    g_session_idle = true;
    EXPECT_EQ(type('s', data), ".");
    ASSERT_EQ(g_submitted.size(), 1u);
    const std::vector<u8> expected = {0, 0, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 8,
                                      '1', '2', '3', '4', '5', '6', '7', '8'};
    EXPECT_EQ(g_submitted[0], expected);
    EXPECT_EQ(type('a', "FF12345678901"), ".");
    ASSERT_EQ(g_submitted.size(), 2u);
    EXPECT_EQ(g_submitted[1][0], 1u) << "the long form";
    EXPECT_EQ(be32_get(g_submitted[1].data() + 4), 0xFFu);
    EXPECT_EQ(be32_get(g_submitted[1].data() + 8), 11u);
    g_network_option = 0;
    EXPECT_EQ(type('s', data), err(1)) << "the network does not allow short data";
    EXPECT_EQ(g_submitted.size(), 2u);
    g_network_option = 1;
    g_session_takes = false;
    EXPECT_EQ(type('s', data), err(6)) << "the session refused the record";
    g_session_ready = false;
    g_session_takes = true;
}

// 'f' 7 switches the framed data path; 'w' class 8 sub 1 clears the record store in the test
// personality only; alert code 8 needs the board's input 20.
TEST_F(SciCmdTest, DataSwitchStoreClearingAndInputAlert) {
    static bool input20 = false;
    in_pers([] {
        SciCommandOps c = sci_command_ops();
        c.vdata_switch = [](u32 on) { g_switches.push_back(on); };
        c.clear_record_store = [] { ++g_store_clears; };
        c.alert_input_20 = [] { return input20; };
        sci_set_command_ops(c);
        sci_set_monitor(1);
    });
    g_switches.clear();
    g_store_clears = 0;
    EXPECT_EQ(type('f', "71"), ".");
    EXPECT_EQ(type('f', "70"), ".");
    EXPECT_EQ(g_switches, (std::vector<u32>{1, 0}));
    EXPECT_EQ(type('w', "0801"), err(6)) << "outside the test personality";
    EXPECT_EQ(g_store_clears, 0u);
    EXPECT_EQ(type('f', "380"), err(3)) << "no input 20";
    input20 = true;
    EXPECT_EQ(type('f', "380"), ".");
    const char args[] = {'n', 'N', '-', 'A', '%', 0};
    bootargs_reset();
    bootargs_append(args);
    sys_parse_boot_args();
    EXPECT_EQ(type('w', "0801"), ".");
    EXPECT_EQ(g_store_clears, 1u);
    bootargs_reset();
    sys_parse_boot_args();
}
