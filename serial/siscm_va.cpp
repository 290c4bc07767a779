// serial/siscm_va.cpp: the command module's voice-announcement transfers over the DSP's slot
// operations (radio_hw/vann.h).
//
//   varm [slot]  prepares the slot for programming (without a slot: every slot from 0 in turn);
//                the status reply comes when the DSP has answered.
//   vaw          slot, sequence byte, length byte, data (the write-sequence check): the first
//                piece after varm begins the slot's programming, later pieces add to it, and an
//                empty piece ends it: its answer comes when the DSP has stored the slot. A piece
//                is answered once the transfer ring has room for the next one.
//   vac slot     verifies the slot (24 when the DSP finds it bad).
//   var slot     reads the slot: its data follows as data replies, paced by the port's transmit
//                space, then the status reply.
//   varh slot    starts a read of the slot in the DSP's second read mode and answers at once;
//   vaf slot     then gives the next piece of that read as one data reply (255 bytes at most;
//                a piece of 0 bytes: the slot's data has ended).
//   vav          sets the slot store's global state 1.
//
// Results of the slot operations map to status codes by value: 1 gives 29, 2 gives 26, 3 to 7
// and 9 give 30. A DSP that does not answer gives 27, one that refuses or fails 28, a read that
// fails 24. A transfer that fails while no command waits for it (the DSP's silence between two
// pieces) answers the next vaw or vaf of that slot with its failure.
//
// Calls: the commands in FS_CLIENT; the operations' callbacks come from the CP task (or at once
// from the command) and are posted to FS_CLIENT, where the waiting command goes on.
#include <cstring>

#include "platform/byteorder.h"
#include "ports/port.h"
#include "radio_hw/vann.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/siscm_internal.h"

namespace {

constexpr u16 kPieceBytes = 255;
constexpr u16 kTxRoomForPiece = 539;  // a piece goes out only with more than 538 bytes free

enum class Op : u8 { NONE, PREPARE, PREPARE_ALL, STATE, WRITE, WRITE_END, VERIFY, READ, PIECE };

struct Va {
    Op op;
    u16 slot;
    u16 count;          // the slots of a varm without a slot
    u32 generation;     // of the waiting command, checked by the deferred ends
    u32 program_failed; // a program transfer's failure that no command waited for (0: none)
    u16 program_slot;
    u32 read_failed;    // a read's failure that no command waited for (0: none)
    u16 read_slot;
    u8 reading;         // a read was started and has not been seen to its end
};
Va g_va{};

u32 result_status(u32 result) {
    switch (result) {
    case VANN_OK: return SISCM_BACKGROUND;
    case VANN_ERR_DATA_OVER_RUN: return SISCM_ERR_VA_OVERRUN;
    case VANN_ERR_INVALID_SLOT_NUM: return SISCM_ERR_VA_SLOT;
    case VANN_ERR_BUSY:
    case VANN_ERR_PROGRAMMING_TRANSATION_NOT_ACTIVE:
    case VANN_ERR_CREATE_TIMER:
    case VANN_ERR_NOT_PROGRAMMING:
    case VANN_ERR_NOT_READING:
    case VANN_ERR_NO_STORAGE_AVAILABLE:
        return SISCM_ERR_VA_TRANSFER;
    default:
        return SISCM_OK;
    }
}
u32 failed_status(VannSlotStatus st) {
    return st == VANN_ST_DSP_TIMEOUT ? SISCM_ERR_VA_TIMEOUT : SISCM_ERR_VA_PROGRAM;
}
bool is_failure(VannSlotStatus st) { return st >= VANN_ST_DSP_TIMEOUT; }

void end_command(u32 code) {
    g_va.op = Op::NONE;
    ++g_va.generation;
    if (siscm_state() != nullptr) {
        siscm_set_result(code);
        siscm_finish();
    }
}

// One data reply: the transfer sequence byte, the length and up to 255 bytes of the read.
void send_piece(SiscmState *s, u16 slot, u16 want) {
    u8 piece[2 + kPieceBytes];
    const u16 n = vann_read_slot_data(slot, piece + 2, want < kPieceBytes ? want : kPieceBytes);
    piece[0] = s->transfer_seq;
    piece[1] = static_cast<u8>(n);
    s->transfer_seq = siscm_next_sequence(s->transfer_seq);
    siscm_send_reply(s, SISCM_REPLY_DATA, 2u + n, piece);
}

// The read has nothing more: a failure it called back with is still on its way to this task when
// the read was reset meanwhile, so the end is decided behind it.
void read_over_posted(void *payload) {
    u32 generation = 0;
    std::memcpy(&generation, payload, sizeof generation);
    if (generation != g_va.generation || (g_va.op != Op::READ && g_va.op != Op::PIECE)) {
        return;
    }
    SiscmState *s = siscm_state();
    g_va.reading = 0;
    if (g_va.op == Op::PIECE && s != nullptr) {
        const u8 none[2] = {s->transfer_seq, 0};
        s->transfer_seq = siscm_next_sequence(s->transfer_seq);
        siscm_send_reply(s, SISCM_REPLY_DATA, sizeof none, none);
    }
    end_command(SISCM_OK);
}
void read_over(void) {
    void *p = msg_alloc_call(TASK_FS_CLIENT, read_over_posted, sizeof g_va.generation);
    std::memcpy(p, &g_va.generation, sizeof g_va.generation);
    msg_post(TASK_FS_CLIENT);
}

void tx_room(u32);
void notify_program(const VannSlotStatus *status);

// Moves the read on: var sends pieces while the port has room, vaf one piece. Returns when the
// command waits (for data, room, or the deferred end) or has ended.
void read_step(SiscmState *s) {
    const u16 slot = g_va.slot;
    for (;;) {
        if (port_tx_space(s->port) < kTxRoomForPiece) {
            port_notify_tx(s->port, kTxRoomForPiece, tx_room);
            return;
        }
        u16 count = 0;
        const u32 st = vann_read_slot_status(slot, &count);
        if (st == VANN_ERR_INVALID_SLOT_NUM) {
            end_command(SISCM_ERR_VA_SLOT);
            return;
        }
        const bool complete = st == VANN_ERR_READ_COMPLETE;
        if (count >= kPieceBytes || (complete && count > 0)) {
            send_piece(s, slot, count);
            if (g_va.op == Op::PIECE) {
                end_command(SISCM_OK);
                return;
            }
            continue;
        }
        if (complete) {
            read_over();
            return;
        }
        const u32 r = vann_read_slot_want(slot, kPieceBytes);
        if (r == VANN_OK) {
            return;  // the callback gives 8 or 9
        }
        if (r != VANN_ERR_READ_COMPLETE) {
            read_over();  // the read was reset between the two calls
            return;
        }
    }
}

void step_posted(void *) {
    SiscmState *s = siscm_state();
    if (s != nullptr && (g_va.op == Op::READ || g_va.op == Op::PIECE)) {
        read_step(s);
    }
}
void tx_room(u32) { msg_post_call(TASK_FS_CLIENT, step_posted); }

// A slot operation's status, in FS_CLIENT.
struct Posted {
    VannSlotStatus status;
    u32 read;  // from a read transfer
};
void status_posted(void *payload) {
    Posted p{};
    std::memcpy(&p, payload, sizeof p);
    const VannSlotStatus st = p.status;
    SiscmState *s = siscm_state();
    switch (g_va.op) {
    case Op::NONE:
        // A transfer failed between two commands: the next piece of it is answered so.
        if (is_failure(st) && p.read != 0) {
            g_va.read_failed = st;
        } else if (is_failure(st)) {
            g_va.program_failed = st;
        }
        break;
    case Op::PREPARE:
        end_command(st == VANN_ST_PREPARED ? SISCM_OK : failed_status(st));
        break;
    case Op::PREPARE_ALL:
        if (st != VANN_ST_PREPARED) {
            end_command(failed_status(st));
        } else if (++g_va.slot < g_va.count) {
            const u32 r = vann_program_slot_begin(g_va.slot, notify_program);
            if (r != VANN_OK) {
                end_command(result_status(r));
            }
        } else {
            end_command(SISCM_OK);
        }
        break;
    case Op::STATE:
        end_command(st == VANN_ST_STATE_SET ? SISCM_OK : failed_status(st));
        break;
    case Op::WRITE:
        if (st == VANN_ST_ROOM) {
            end_command(SISCM_OK);
        } else if (is_failure(st)) {
            end_command(failed_status(st));
        }
        break;
    case Op::WRITE_END:
        if (st == VANN_ST_PROGRAMMED) {
            end_command(SISCM_OK);
        } else if (is_failure(st)) {
            end_command(failed_status(st));
        }
        break;
    case Op::VERIFY:
        if (st == VANN_ST_VERIFY_PASSED) {
            end_command(SISCM_OK);
        } else if (st == VANN_ST_VERIFY_FAILED) {
            end_command(SISCM_ERR_CHECKSUM);
        } else {
            end_command(failed_status(st));
        }
        break;
    case Op::READ:
    case Op::PIECE:
        if (is_failure(st)) {
            g_va.reading = 0;
            end_command(SISCM_ERR_CHECKSUM);
        } else if ((st == VANN_ST_DATA || st == VANN_ST_DATA_END) && s != nullptr) {
            read_step(s);
        }
        break;
    }
}

void post_status(VannSlotStatus status, u32 read) {
    const Posted posted{status, read};
    void *p = msg_alloc_call(TASK_FS_CLIENT, status_posted, sizeof posted);
    std::memcpy(p, &posted, sizeof posted);
    msg_post(TASK_FS_CLIENT);
}
void notify_program(const VannSlotStatus *status) { post_status(*status, 0); }
void notify_read(const VannSlotStatus *status) { post_status(*status, 1); }

u32 wait_for(Op op, u16 slot, u32 result) {
    if (result != VANN_OK) {
        return result_status(result);
    }
    g_va.op = op;
    g_va.slot = slot;
    ++g_va.generation;
    return SISCM_BACKGROUND;
}

u32 cmd_prepare(SiscmState *s) {
    const u8 *p = s->rx + 1;
    if (s->param_count == 0) {
        g_va.count = vann_get_slot_count();
        g_va.program_failed = 0;
        return wait_for(Op::PREPARE_ALL, 0, vann_program_slot_begin(0, notify_program));
    }
    if (s->param_count < 2) {
        return SISCM_ERR_SHORT;
    }
    const u16 slot = be16_get(p);
    g_va.program_failed = 0;
    return wait_for(Op::PREPARE, slot, vann_program_slot_begin(slot, notify_program));
}

u32 cmd_write(SiscmState *s) {
    const u8 *data = nullptr;
    u32 n = 0;
    u8 seq = 0;
    const u32 r = siscm_sequence_check(s, 2, &data, &n, &seq);
    if (r != SISCM_OK) {
        return r;
    }
    const u16 slot = be16_get(s->rx + 1);
    if (g_va.program_failed != 0 && g_va.program_slot == slot) {
        const u32 failed = g_va.program_failed;
        g_va.program_failed = 0;
        return failed_status(failed);
    }
    u16 room = 0;
    const u32 open = vann_write_slot_space(slot, &room);
    if (open == VANN_ERR_INVALID_SLOT_NUM) {
        return SISCM_ERR_VA_SLOT;
    }
    if (open == VANN_ERR_NOT_PROGRAMMING) {
        if (n == 0) {
            return result_status(VANN_ERR_NOT_PROGRAMMING);
        }
        const u32 b = vann_write_slot_begin(slot, data, static_cast<u16>(n), notify_program);
        if (b != VANN_OK) {
            return result_status(b);
        }
        g_va.program_slot = slot;
        g_va.program_failed = 0;
    } else if (n == 0) {
        return wait_for(Op::WRITE_END, slot, vann_write_slot_end(slot));
    } else if (vann_write_slot_data(slot, data, static_cast<u16>(n)) < n) {
        return SISCM_ERR_VA_OVERRUN;
    }
    return wait_for(Op::WRITE, slot, vann_program_slot_data(slot, kPieceBytes));
}

u32 cmd_read(SiscmState *s, bool alternate) {
    if (s->param_count < 2) {
        return SISCM_ERR_SHORT;
    }
    const u16 slot = be16_get(s->rx + 1);
    const u32 r = vann_read_slot_start(slot, notify_read, alternate);
    if (r != VANN_OK) {
        return result_status(r);
    }
    g_va.read_slot = slot;
    g_va.read_failed = 0;
    g_va.reading = 1;
    if (alternate) {
        return SISCM_OK;  // the pieces follow with vaf
    }
    msg_post_call(TASK_FS_CLIENT, step_posted);
    return wait_for(Op::READ, slot, VANN_OK);
}

u32 cmd_piece(SiscmState *s) {
    const u16 slot = be16_get(s->rx + 1);
    if (g_va.read_failed != 0 && g_va.read_slot == slot) {
        g_va.read_failed = 0;
        g_va.reading = 0;
        return SISCM_ERR_CHECKSUM;
    }
    if (!g_va.reading) {
        return result_status(VANN_ERR_NOT_READING);
    }
    if (g_va.read_slot != slot) {
        return result_status(VANN_ERR_INVALID_SLOT_NUM);
    }
    msg_post_call(TASK_FS_CLIENT, step_posted);
    return wait_for(Op::PIECE, slot, VANN_OK);
}

}  // namespace

u32 siscm_va_command(SiscmState *s, u8 code) {
    switch (code) {
    case SISCM_CMD_VARM:
        return cmd_prepare(s);
    case SISCM_CMD_VAW:
        return cmd_write(s);
    case SISCM_CMD_VAC:
        if (s->param_count < 2) {
            return SISCM_ERR_SHORT;
        }
        return wait_for(Op::VERIFY, be16_get(s->rx + 1), vann_verify_slot(be16_get(s->rx + 1), notify_program));
    case SISCM_CMD_VAR:
        return cmd_read(s, false);
    case SISCM_CMD_VARH:
        return cmd_read(s, true);
    case SISCM_CMD_VAF:
        return cmd_piece(s);
    case SISCM_CMD_VAV:
        return wait_for(Op::STATE, 0, vann_set_global_state(1, notify_program));
    default:
        return SISCM_ERR_UNKNOWN;
    }
}
