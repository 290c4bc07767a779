// tests/serial/sci_services_test.cpp: the serial command interface's capture, identity and test
// services on an open interface whose port's far side is a test buffer, in a process that is not
// the test personality: texts and records byte for byte, the answers to bad texts, and the
// capturing and identity-changing paths refused with 6 and recorded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hooks/heap.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "ports/port.h"
#include "serial/sci_frame.h"
#include "serial/sci_services.h"
#include "tests/support/evlog_seen.h"

namespace {

struct FakePort {
    PortHandle handle;
    std::string sent;
};
FakePort g_port;

u16 fake_write(PortHandle *h, const void *data, u16 len) {
    reinterpret_cast<FakePort *>(h)->sent.append(static_cast<const char *>(data), len);
    return len;
}
u16 fake_space(PortHandle *) { return 2000; }
void fake_notify(PortHandle *, u16, u16, PortNotifyFn) {}
const PortOps kFakeOps = {.tx_space = fake_space, .write = fake_write, .notify_rx = fake_notify};

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

std::string frame(char ident, const std::string &params) {
    char l[3];
    std::snprintf(l, sizeof l, "%02X", static_cast<unsigned>(params.size()));
    return with_sum(std::string(1, ident) + l + params) + "\r";
}

class SciServices : public testing::Test {
  protected:
    void SetUp() override {
        static const bool ready = [] {
            kernel_init(KConfig{});
            libc_heap_init();
            mem_heap_init();
            return true;
        }();
        (void)ready;
        port_handle_init(&g_port.handle, 1, &kFakeOps);
        sci_test_reset();
        sci_services_test_reset();
        sci_set_service_ops({});
        ASSERT_EQ(sci_open(&g_port.handle), 0);
        g_port.sent.clear();
    }
    void TearDown() override { sci_test_reset(); }
    static std::string take() {
        std::string s;
        s.swap(g_port.sent);
        return s;
    }
};

TEST_F(SciServices, CaptureRecordsCarryTheirKindsOctetsInLowerCaseHex) {
    u8 octets[18];
    for (u32 i = 0; i < sizeof octets; ++i) {
        octets[i] = static_cast<u8>(0xA0 + i);
    }
    sci_send_capture_record(0, 0, octets, sizeof octets);
    EXPECT_EQ(take(), frame('w', "000600" "a0a1a2a3a4a5a6a7a8a9aaabacadae"));
    sci_send_capture_record(7, 1, octets, sizeof octets);
    EXPECT_EQ(take(), frame('w', "000671" "a0a1a2a3a4a5a6a7a8a9aaab"));
    sci_send_capture_record(3, 0, octets, sizeof octets);
    EXPECT_EQ(take(), frame('w', "000630, It does not contain any octets"));
}

TEST_F(SciServices, RawAndCrcReportsAreUnframedTexts) {
    sci_raw_rx_report(1);
    EXPECT_EQ(take(), "") << "the raw switch is off";
    EXPECT_EQ(sci_test_switch(4, 1, 1, "1"), SCI_OK);
    sci_raw_rx_report(2);
    EXPECT_EQ(take(), "MRx:2\r");
    sci_crc_report(0, 1, 0);
    sci_crc_report(1, 0, 7);
    sci_crc_report(2, 1, 0);
    sci_crc_report(3, 12, 0);
    EXPECT_EQ(take(), "HdrCRC[1]\rblock7CRC[0]\rpacketCRC[1]\rblockCount 12\r");
    const struct {
        u32 type, kind;
        const char *text;
        u32 answer;
    } cases[] = {
        {4, 1, "2", SCI_ERR_PARAM}, {4, 1, "10", SCI_ERR_PARAM}, {7, 3, "101", SCI_OK},
        {7, 3, "1x1", SCI_ERR_PARAM}, {7, 3, "11", SCI_ERR_PARAM}, {9, 1, "1", SCI_ERR_UNKNOWN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sci_test_switch(c.type, c.kind, static_cast<u16>(std::strlen(c.text)), c.text),
                  c.answer)
            << c.type << "/" << c.kind << " " << c.text;
    }
    EXPECT_EQ(sci_crc_report_switch(1, "2"), SCI_ERR_PARAM);
    EXPECT_EQ(sci_crc_report_switch(1, "1"), SCI_OK);
}

TEST_F(SciServices, RecordsOfAliasSiteAndConfiguration) {
    sci_send_alias_record(sci_get_context());
    EXPECT_EQ(take(), with_sum("q040805") + "\r") << "no alias configured";
    sci_set_service_ops({.own_alias =
                             [](char *text, u32 size, u32 *length) {
                                 std::snprintf(text, size, "UNIT-7");
                                 *length = 6;
                             },
                         .site_ids =
                             [](u32 *system_id, u32 *wacn) {
                                 *system_id = 0x2A1;
                                 *wacn = 0xBEE00;
                                 return true;
                             }});
    sci_send_alias_record(sci_get_context());
    sci_send_system_id_record(sci_get_context());
    sci_send_wacn_record(sci_get_context());
    EXPECT_EQ(take(), with_sum("q0A0805UNIT-7") + "\r" + with_sum("q070802673") + "\r" +
                          with_sum("q0A0803781824") + "\r");
    EXPECT_EQ(sci_send_config_record(sci_get_context()), SCI_ERR_PARAM) << "no configuration";
}

TEST_F(SciServices, BadTextsAndRefusalsAnswerTheirCodes) {
    const struct {
        const char *text;
        u32 answer;
    } supp[] = {
        {"65,100,61", SCI_ERR_PARAM},      {"61,16777215,0", SCI_ERR_STATE},
        {"62,100,0", SCI_ERR_STATE},       {"66,100,0", SCI_ERR_STATE},
        {"61,100", SCI_ERR_PARAM},         {"6x,1,1", SCI_ERR_PARAM},
        {"610,1,1", SCI_ERR_PARAM},        {"71,100,0", SCI_ERR_PARAM},
        {"61,99999999999,0", SCI_ERR_PARAM},
    };
    for (const auto &c : supp) {
        EXPECT_EQ(sci_supp_service_text(static_cast<u16>(std::strlen(c.text)), c.text), c.answer)
            << c.text;
    }
    const struct {
        const char *text;
        u32 answer;
    } values[] = {{"064", SCI_ERR_PARAM}, {"22", SCI_ERR_PARAM}, {"5", SCI_ERR_PARAM},
                  {"91", SCI_ERR_STATE},  {"0x", SCI_ERR_PARAM}};
    for (const auto &c : values) {
        EXPECT_EQ(sci_post_test_value(static_cast<u16>(std::strlen(c.text)), c.text), c.answer)
            << c.text;
    }
    EXPECT_EQ(sci_test_mode_select(2), SCI_ERR_PARAM);
    EXPECT_EQ(sci_group_select_text(3, "012"), SCI_ERR_STATE) << "not on a network of mode 1";
    EXPECT_EQ(sci_w_capture(sci_get_context(), 2, 3, "1G0"), SCI_ERR_PARAM);
    EXPECT_EQ(sci_w_capture(sci_get_context(), 9, 0, ""), SCI_ERR_PARAM);
}

TEST_F(SciServices, KeyRequestsWithoutKeyRecords) {
    // The list on a radio without key records: "0" and "F1", each with its prompt.
    EXPECT_EQ(sci_key_request_text(sci_get_context(), 1, "1"), SCI_OK);
    const std::string sent = take();
    const std::string first = frame('k', "0");
    ASSERT_EQ(sent.compare(0, first.size(), first), 0) << sent;
    EXPECT_NE(sent.find(frame('k', "F1"), first.size()), std::string::npos) << sent;
    EXPECT_EQ(sent.find(frame('k', "F0")), std::string::npos);
    // A reference that no record holds posts nothing and answers 0.
    EXPECT_EQ(sci_key_request_text(sci_get_context(), 3, "212"), SCI_OK);
    EXPECT_EQ(take(), "");
    const struct {
        const char *text;
        u32 answer;
    } bad[] = {{"", SCI_ERR_PARAM},   {"02", SCI_ERR_PARAM},     {"0x", SCI_ERR_PARAM},
               {"20", SCI_ERR_PARAM}, {"265536", SCI_ERR_PARAM}, {"3", SCI_ERR_PARAM},
               {"1a", SCI_ERR_PARAM}};
    for (const auto &c : bad) {
        EXPECT_EQ(sci_key_request_text(sci_get_context(), static_cast<u16>(std::strlen(c.text)), c.text),
                  c.answer)
            << c.text;
    }
    EXPECT_EQ(take(), "");
}

TEST_F(SciServices, CaptureAndUnitIdOnlyInTheTestPersonality) {
    EXPECT_EQ(sci_capture_switch(1, 3, 0), SCI_ERR_UNKNOWN) << "kind 3 is not captured";
    EXPECT_EQ(sci_capture_switch(1, 7, 0), SCI_ERR_STATE);
    EXPECT_TRUE(evlog_test_seen(SCI_EVLOG_TEST_ONLY));
    EXPECT_EQ(sci_w_capture(sci_get_context(), 2, 3, "100"), SCI_ERR_STATE);
    EXPECT_EQ(sci_set_unit_id_text(sci_get_context(), 3, "1x2"), SCI_ERR_PARAM);
    EXPECT_EQ(sci_set_unit_id_text(sci_get_context(), 3, "123"), SCI_ERR_STATE);
    EXPECT_FALSE(evlog_test_seen(SCI_EVLOG_TEST_USED));
    EXPECT_EQ(take(), "");
}

}  // namespace
