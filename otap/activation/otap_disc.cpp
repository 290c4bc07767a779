// otap/activation/otap_disc.cpp: the discovery file's pieces for a server.
#include <cstring>

#include "hooks/heap.h"
#include "otap/activation/otap_activation.h"
#include "otap/transfer/otap_bearer.h"
#include "otap/transfer/otap_pdu.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/dbsnap.h"
#include "storage/fs_volume.h"

namespace {

constexpr u32 NO_OFFSET = 0xFFFFFFFFu;
constexpr u32 DATA_HEAD_BYTES = 9;  // the answer's bytes before its data

u32 g_last_offset = NO_OFFSET;
u8 g_writing = 0;
u8 g_failed = 0;  // the last rewrite failed: no piece is served until one succeeds

struct Rewrite {
    u32 peer_id;
    u32 length;
    u32 result;
};

void send_to(u32 peer_id, OtapPdu *pdu) {
    otap_pdu_set_target(pdu, peer_id);
    otap_pdu_set_seq(pdu, otap_next_seq());
    const OtapAddress *to = otap_peer_first_address(peer_id);
    if (to != nullptr) {
        otap_send(to, otap_pdu_buffer(pdu), nullptr);
    }
    otap_pdu_free(pdu);
}

void send_no_file(u32 peer_id) {
    OtapPdu *error = otap_pdu_new(OTAP_DISC_FILE_ERROR_RESP);
    if (error != nullptr) {
        otap_disc_set_error(error, OTAP_DISC_ERROR_NO_FILE);
        send_to(peer_id, error);
    }
}

void rewritten_posted(void *payload) {
    Rewrite *r = nullptr;
    std::memcpy(&r, payload, sizeof r);
    g_failed = r->result != DBSNAP_WRITTEN ? 1 : 0;
    otap_disc_answer(r->peer_id, 0, r->length);
    mem_free(r);
    g_writing = 0;
}

// The summary writer's completion (the file system's task): the answer goes on in FS_CLIENT.
void rewritten(u32 result, void *context) {
    static_cast<Rewrite *>(context)->result = result;
    void *payload = msg_alloc_call(TASK_FS_CLIENT, rewritten_posted, sizeof context);
    std::memcpy(payload, &context, sizeof context);
    msg_post(TASK_FS_CLIENT);
}

}  // namespace

void otap_disc_request(u32 peer_id, const OtapPdu *pdu) {
    const u32 offset = otap_disc_req_offset(pdu);
    const u32 length = otap_disc_req_length(pdu);
    if (offset == g_last_offset) {
        g_last_offset = NO_OFFSET;  // one repetition is dropped, the next one served
        return;
    }
    g_last_offset = offset;
    if (offset != 0) {
        otap_disc_answer(peer_id, offset, length);
        return;
    }
    if (g_writing != 0) {
        return;
    }
    g_writing = 1;
    Rewrite *r = static_cast<Rewrite *>(mem_alloc(sizeof(Rewrite)));
    *r = {peer_id, length, DBSNAP_WRITTEN};
    dbsnap_write(OTAP_DISC_PATH, rewritten, r);
}

void otap_disc_answer(u32 peer_id, u32 offset, u32 length) {
    if (g_failed != 0) {
        send_no_file(peer_id);  // a file the writer gave up is never served, even in part
        return;
    }
    FileHandle *file = nullptr;
    if (fs_open(&file, OTAP_DISC_PATH) != 0 || file == nullptr) {
        send_no_file(peer_id);
        return;
    }
    u32 start = 0;
    otap_disc_piece(offset, length, fs_size(file), otap_max_datagram(), &start, &length);
    OtapPdu *pdu = otap_pdu_new(OTAP_DISC_FILE_DATA_RESP);
    if (pdu == nullptr) {
        fs_close(&file);
        return;
    }
    otap_disc_set_offset(pdu, start);
    otap_disc_set_data_len(pdu, length);
    if (length != 0 && fs_read(file, start, length, otap_disc_data(pdu)) != 0) {
        otap_disc_set_data_len(pdu, 0);  // the file went meanwhile: an empty piece
    }
    send_to(peer_id, pdu);
    fs_close(&file);
}

void otap_disc_piece(u32 offset, u32 length, u32 size, u32 max_datagram, u32 *start, u32 *taken) {
    *start = offset < size ? offset : size;
    u32 n = length;
    if (*start + n >= size) {
        n = size - *start;
    }
    // The requested length is the server's: one answer carries at most one datagram.
    const u32 room = max_datagram > DATA_HEAD_BYTES ? max_datagram - DATA_HEAD_BYTES : 0;
    *taken = n < room ? n : room;
}

void otap_disc_test_reset(void) {
    g_last_offset = NO_OFFSET;
    g_writing = 0;
    g_failed = 0;
}
