// tests/storage/fs_client_helpers.h: what a scenario in a booted board uses to act as a client
// of the file system: wait until it serves requests, write a whole file, catch the console's
// replies at the PERS task, and hand bytes back to the test process through a host file.
#pragma once
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/cmdarg.h"
#include "platform/kernel/kernel.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "console/console.h"
#include "storage/fs_task.h"
#include "storage/fs_volume.h"

namespace fsclient {

inline KSem g_done;
inline u32 g_result;
inline FsRequest g_request;
inline FsRequest g_write;
inline const void *g_data;
inline u32 g_length;

// Runs until the start-up volume check (or format) is done: a flush queues behind it.
inline void wait_ready() {
    while (!fs_is_mounted()) {
        kthread_delay(1);
    }
    ksem_init(&g_done, 0);
    g_request = FsRequest{};
    g_request.callback.flushed = [](FsRequest *, void *, u32) { ksem_post(&g_done); };
    fs_flush_async(&g_request);
    ksem_wait(&g_done);
}

// Creates name and writes length bytes into it; the request's result (FS_DONE ...).
inline u32 write_file(const char *name, const void *data, u32 length) {
    ksem_init(&g_done, 0);
    g_data = data;
    g_length = length;
    g_request = FsRequest{};
    g_request.name = name;
    g_request.callback.created = [](u32 result, FileHandle *file, FsRequest *, void *) {
        if (result != FS_DONE) {
            g_result = result;
            ksem_post(&g_done);
            return;
        }
        g_write = FsRequest{};
        g_write.file = file;
        g_write.offset = 0;
        g_write.length = g_length;
        g_write.data = g_data;
        g_write.callback.finished = [](u32 r, FsRequest *request, void *) {
            g_result = r;
            fs_close(&request->file);
            ksem_post(&g_done);
        };
        fs_write_async(&g_write);
    };
    fs_create_async(&g_request);
    ksem_wait(&g_done);
    return g_result;
}

// The whole file, or nothing when it is absent.
inline std::vector<u8> read_file(const char *name) {
    FileHandle *f = nullptr;
    if (fs_open(&f, name) != 0) {
        return {};
    }
    std::vector<u8> out(fs_size(f));
    if (!out.empty()) {
        fs_read(f, 0, static_cast<u32>(out.size()), out.data());
    }
    fs_close(&f);
    return out;
}

// Console replies as the PERS task received them.
struct Reply {
    u64 time_ms;
    u32 command;
    u8 last;
    u32 tag;
    std::string text;
};
inline std::vector<Reply> g_replies;

inline void catch_replies() {
    kTaskTable[TASK_PERS].thread->handler = [](TaskMessage *m) {
        if (m->id != CON_MSG_REPLY) {
            return;
        }
        const auto *r = reinterpret_cast<const ConsoleCommandMessage *>(m);
        const u32 tag = cmdarg_tag(&r->body.arg);
        g_replies.push_back({sys_time_ms(), r->reply_to, r->last_part, tag,
                             tag == CMDARG_TAG_TEXT ? cmdarg_text_get(&r->body.arg) : ""});
    };
}

// Waits (in 10 ms ticks, at most limit_ms) until count replies are in.
inline bool wait_replies(size_t count, u32 limit_ms = 5000) {
    for (u32 t = 0; g_replies.size() < count && t < limit_ms; t += 10) {
        kthread_delay(1);
    }
    return g_replies.size() >= count;
}

// Host files between the scenario (child) and the test (parent).
inline void put_host_file(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string get_host_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fsclient
