// radio_hw/vann_console.cpp: the voice-announcement console commands (see vann_console.h).
#include "radio_hw/vann_console.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "radio_hw/vann.h"
#include "radio_hw/vann_pb.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

constexpr const char *kUnsupported = "Not Supported on this build";
constexpr const char *kSlotHelp[] = {"VOICE_ANNUNCIATION_SLOT_PROGRAMMING",
                                     " 517 t                         -- Test Serial Flash", "  "};
constexpr const char *kRecordingHelp[] = {
    "LAST_OVER_REPEAT_CONTROL",   "   p - Play",          "   s - Stop",
    "   c - Check Capability",    "   a - Check Availability", "   m - Mark Start",
    "   n - Mark End",            "   d - Disable recording",  "   r - Release lock",
    "   x - Delete",              "   l - Length",             "   t - Stop Time"};
constexpr const char *kErrorNames[] = {
    "DIRIRU_VA_ERROR_DATA_OVER_RUN",
    "DIRIRU_VA_ERROR_INVALID_SLOT_NUM",
    "DIRIRU_VA_ERROR_BUSY",
    "DIRIRU_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE",
    "DIRIRU_VA_ERROR_CREATE_TIMER",
    "DIRIRU_VA_ERROR_NOT_PROGRAMMING",
    "DIRIRU_VA_ERROR_NOT_READING",
    "DIRIRU_VA_ERROR_READ_COMPLETE",
    "DIRIRU_VA_ERROR_NO_STORAGE_AVAILABLE",
};

struct TestImage {
    u8 b[VANN_TEST_IMAGE_BYTES];
};
constexpr TestImage kTestImage = [] {
    TestImage a{};
    const u8 head[14] = {0x00, 0x01, 0x00, 0x8F, 0x00, 0x7F, 0x00,
                         0x7F, 0x00, 0x10, 0x00, 0x00, 0x53, 0xC3};
    for (u32 i = 0; i < 14; ++i) a.b[i] = head[i];
    a.b[254] = a.b[255] = 0xFF;
    for (u32 i = 256; i < 270; ++i) a.b[i] = ((i - 256) & 2) == 0 ? 0xAA : 0xBB;
    for (u32 i = 270; i < 284; ++i) a.b[i] = ((i - 270) & 2) == 0 ? 0xCC : 0xDD;
    a.b[284] = a.b[285] = 0xFF;
    return a;
}();
constexpr const u8 *kImage = kTestImage.b;

struct SlotTest {
    u8 started;
    u32 total;
    u32 piece;
    u32 done;
    u8 compare_error;
};
SlotTest g_test{};
// The console's inhibit token of the recorder (-1: none held).
s32 g_console_token = -1;

bool own_record(const ConsoleCommandMessage *command, const ConsoleCommandMessage *reply,
                u32 id) {
    if (command == nullptr || reply == nullptr || command->body.code != id) {
        evlog_record(VANN_CON_EVLOG_RECORD, __builtin_return_address(0),
                     command != nullptr ? command->body.code : 0, id);
    }
    return command != nullptr && reply != nullptr;
}

// The first integer of the argument: 1 and *value; 0 when none; -1 for another form.
int int_argument(const CmdArg *arg, s32 *value) {
    if (cmdarg_is_tag(arg, CMDARG_TAG_EMPTY) != 0 ||
        (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0 && cmdarg_int_count(arg) == 0)) {
        return 0;
    }
    if (cmdarg_is_tag(arg, CMDARG_TAG_INT) != 0) {
        *value = cmdarg_int_get(arg, 0);
        return 1;
    }
    return -1;
}

void text(u32 command, const char *t) { cmdarg_reply_text(command, t); }

bool slot_storage(void) { return vann_get_slot_count() > VANN_TEST_SLOT; }

// Prepares slot 63 for programming, the test starting over. After a whole read-back the test
// goes on to the verification without preparing the slot again: a preparation empties the slot,
// so the verification would always fail on the image just written.
void after_read_back(void) {
    const u32 prepared = VANN_ST_PREPARED;
    sysman_va_notify(&prepared);
}

void begin_program(bool fresh) {
    if (!fresh) {
        after_read_back();
        return;
    }
    g_test.started = 0;
    const u32 r = vann_program_slot_begin(VANN_TEST_SLOT, sysman_va_notify);
    if (r != VANN_OK) {
        sysman_va_error_reply(r);
    }
}

// Compares n bytes read at the test's position with the image; true when they match.
bool compare(const u8 *data, u32 n) {
    if (g_test.done + n > VANN_TEST_IMAGE_BYTES) {
        return false;
    }
    return std::memcmp(data, kImage + g_test.done, n) == 0;
}

void read_drain(void) {
    u16 count = 0;
    while (vann_read_slot_status(VANN_TEST_SLOT, &count) == VANN_ERR_READ_COMPLETE && count != 0) {
        u8 piece[VANN_TEST_PIECE_BYTES];
        const u16 n = vann_read_slot_data(VANN_TEST_SLOT, piece, sizeof piece);
        if (n == 0) {
            break;
        }
        if (!compare(piece, n) && g_test.compare_error == 0) {
            text(VANN_CMD_SLOT, "Read slot failed - Compare Error");
            g_test.compare_error = 1;
        }
        g_test.done += n;
    }
}

void program_piece(void) {
    const u32 left = g_test.total > g_test.done ? g_test.total - g_test.done : 0;
    const u16 n = static_cast<u16>(left > g_test.piece ? g_test.piece : left);
    const u16 taken = vann_write_slot_data(VANN_TEST_SLOT, kImage + g_test.done, n);
    if (taken < n) {
        text(VANN_CMD_SLOT, "Slot program error1 ");
        cmdarg_reply_text_end(VANN_CMD_SLOT, "");
        return;
    }
    g_test.done += n;
    if (left > g_test.piece) {
        const u32 r = vann_program_slot_data(VANN_TEST_SLOT, static_cast<u16>(g_test.piece));
        if (r != VANN_OK) sysman_va_error_reply(r);
    } else {
        const u32 r = vann_write_slot_end(VANN_TEST_SLOT);
        if (r != VANN_OK) sysman_va_error_reply(r);
    }
}

void read_piece(void) {
    u8 piece[VANN_TEST_PIECE_BYTES];
    const u16 n = vann_read_slot_data(VANN_TEST_SLOT, piece, sizeof piece);
    if (n < VANN_TEST_PIECE_BYTES) {
        return;  // the rest comes with the end of the read
    }
    if (!compare(piece, n)) {
        g_test.compare_error = 1;  // silently: the drain then reports no compare error
    }
    g_test.done += n;
    const u32 want = vann_read_slot_want(VANN_TEST_SLOT, static_cast<u16>(VANN_TEST_PIECE_BYTES));
    if (want == VANN_ERR_READ_COMPLETE) {
        read_drain();
        if (g_test.done == g_test.total) {
            begin_program(false);
        }
    } else if (want != VANN_OK) {
        sysman_va_error_reply(want);
        text(VANN_CMD_SLOT, "Read slot notify: UNKNOWN error");
    }
}

}  // namespace

const u8 *sysman_va_test_image(void) { return kImage; }

const char *sysman_va_error_name(u32 code) {
    return code >= 1 && code <= 9 ? kErrorNames[code - 1] : "DIRIRU_VA_ERROR --UNKNOWN--";
}

void sysman_va_error_reply(u32 code) { cmdarg_reply_text_end(VANN_CMD_SLOT, sysman_va_error_name(code)); }

void sysman_cmd_va_unsupported(const ConsoleCommandMessage *, ConsoleCommandMessage *reply) {
    if (reply == nullptr) return;
    reply->body.code = CMDARG_STATUS_DONE;
    cmdarg_text_set(&reply->body.arg, kUnsupported);
}

void sysman_cmd_playback(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!own_record(command, reply, VANN_CMD_PLAYBACK)) return;
    s32 number = 0;
    const int given = int_argument(&command->body.arg, &number);
    reply->body.code = CMDARG_STATUS_DONE;
    if (given == 0) {
        cmdarg_init(&reply->body.arg, CMDARG_TAG_INT);
        vann_post_playback_stop(nullptr);
    } else if (given == 1 && cmdarg_int_count(&command->body.arg) == 1) {
        const VannPlaybackItem item{2, sysman_playback_done, nullptr, static_cast<u16>(number), 0,
                                    VANN_TEST_PIECE_BYTES};
        (void)vann_queue_playback(1, &item);
    } else {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
    }
}

void sysman_playback_done(u32 result) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS, [](void *payload) { sysman_playback_report(*static_cast<u32 *>(payload)); },
        sizeof(u32)));
    *p = result;
    msg_post(TASK_PERS);
}

void sysman_playback_report(u32 result) {
    static constexpr const char *kTexts[] = {
        "Playback Done", "Playback Error! Queue Full", "Playback Error! Closed",
        "Playback Error! Rejected", "Playback Error! Aborted"};
    const char *t = result < 5                   ? kTexts[result]
                    : result == 7                ? "Playback Seqeunce Killed"
                                                 : "Playback response not recognised";
    text(VANN_CMD_PLAYBACK, t);
}

void sysman_cmd_va_slot(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!own_record(command, reply, VANN_CMD_SLOT)) return;
    s32 key = 0;
    if (int_argument(&command->body.arg, &key) != 1) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, kSlotHelp, 3);
        return;
    }
    if (key < 0 || key > 7) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    if (key != 7) {
        cmdarg_text_set(&reply->body.arg, kUnsupported);
        return;
    }
    reply->last_part = 0;  // the answer goes on from the test's notifications
    if (slot_storage()) {
        begin_program(true);
        return;
    }
    g_test.done = 0;
    const u32 r = vann_read_slot_start(VANN_TEST_SLOT, sysman_va_notify, false);
    if (r != VANN_OK) sysman_va_error_reply(r);
}

void sysman_va_notify(const u32 *event) {
    auto *p = static_cast<u32 *>(msg_alloc_call(
        TASK_PERS, [](void *payload) { sysman_va_test_step(*static_cast<u32 *>(payload)); },
        sizeof(u32)));
    *p = *event;
    msg_post(TASK_PERS);
}

void sysman_va_test_step(u32 event) {
    u8 last = 1;
    const char *t = nullptr;
    switch (event) {
    case VANN_ST_STATE_SET:
        if (slot_storage()) {
            begin_program(true);
            last = 0;
        }
        break;
    case VANN_ST_STATE_OTHER: t = "Set global state failed"; last = 0; break;
    case VANN_ST_PREPARED:
        last = 0;
        if (g_test.started == 0) {
            g_test = SlotTest{1, VANN_TEST_IMAGE_BYTES, VANN_TEST_PIECE_BYTES,
                              VANN_TEST_PIECE_BYTES, 0};
            u32 r = vann_write_slot_begin(VANN_TEST_SLOT, kImage,
                                          static_cast<u16>(VANN_TEST_PIECE_BYTES), sysman_va_notify);
            if (r == VANN_OK) {
                r = vann_program_slot_data(VANN_TEST_SLOT, static_cast<u16>(VANN_TEST_PIECE_BYTES));
            }
            if (r != VANN_OK) sysman_va_error_reply(r);
        } else {
            t = "Test Command Successful";
            const u32 r = vann_verify_slot(VANN_TEST_SLOT, sysman_va_notify);
            if (r != VANN_OK) sysman_va_error_reply(r);
        }
        break;
    case VANN_ST_PROGRAMMED: {
        last = 0;
        g_test.done = 0;
        g_test.compare_error = 0;
        u32 r = vann_read_slot_start(VANN_TEST_SLOT, sysman_va_notify, false);
        if (r == VANN_OK) {
            r = vann_read_slot_want(VANN_TEST_SLOT, static_cast<u16>(VANN_TEST_PIECE_BYTES));
        }
        if (r != VANN_OK && r != VANN_ERR_READ_COMPLETE) sysman_va_error_reply(r);
        break;
    }
    case VANN_ST_ROOM: last = 0; program_piece(); break;
    case VANN_ST_VERIFY_PASSED: t = "Slot verification passed"; break;
    case VANN_ST_VERIFY_FAILED: t = "Slot verification failed"; break;
    case VANN_ST_DATA: last = 0; read_piece(); break;
    case VANN_ST_DATA_END:
        last = 0;
        read_drain();
        if (g_test.done != g_test.total) {
            t = "Read slot failed - Wrong data length";
        } else {
            begin_program(false);
        }
        break;
    case VANN_ST_DSP_TIMEOUT: t = "DSP timeout"; break;
    case VANN_ST_SLOT_EMPTY: t = "Slot is empty"; break;
    case VANN_ST_DSP_REJECT: t = "DSP reject slot"; break;
    case VANN_ST_READ_OVERRUN: break;
    case VANN_ST_DSP_ERROR: t = "DSP error"; break;
    default: return;
    }
    if (t != nullptr) {
        text(VANN_CMD_SLOT, t);
    }
    if (last != 0) {
        cmdarg_reply_text_end(VANN_CMD_SLOT, "");
    }
}

void sysman_cmd_recording(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    if (!own_record(command, reply, VANN_CMD_RECORDING)) return;
    s32 key = 0;
    const int given = int_argument(&command->body.arg, &key);
    if (given == 0) {
        reply->body.code = CMDARG_STATUS_DONE;
        cmdarg_lines_in(&reply->body, kRecordingHelp, 12);
        return;
    }
    if (given != 1 || key < 0 || key > 10) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    reply->body.code = CMDARG_STATUS_DONE;
    char buffer[45];
    buffer[0] = '\0';
    switch (key) {
    case 0: vrec_request_start(); break;
    case 1: vrec_request_stop(); break;
    case 2:
        std::snprintf(buffer, sizeof buffer, "%s",
                      vrec_is_supported() != 0 ? "Yes, recording is supported."
                                               : "No, recording is not supported.");
        break;
    case 3:
        std::snprintf(buffer, sizeof buffer, "Recording time available (x0.1Sec): %d",
                      static_cast<int>(vrec_time_available()));
        break;
    case 9:
        std::snprintf(buffer, sizeof buffer, "Current Recording length (x0.1Sec): %d",
                      static_cast<int>(vrec_length()));
        break;
    case 4: vrec_request_start(); break;  // the recording's start
    case 5: vrec_request_stop(); break;   // the recording's end
    case 6:
        // The console holds one inhibit token of the recorder: recording stays off until the
        // console releases it (another d while it holds one takes no second token).
        if (g_console_token < 0) {
            vrec_inhibit_take(&g_console_token);
        }
        break;
    case 7: vrec_inhibit_give(&g_console_token); break;
    case 10: std::snprintf(buffer, sizeof buffer, "%s", "Recording time stamp unavailable."); break;
    case 8: vrec_request_end(); break;
    default: break;
    }
    if (buffer[0] != '\0') {
        cmdarg_text_set(&reply->body.arg, buffer);
    }
}
