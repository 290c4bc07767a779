// sim/codeplug/program.cpp
#include "sim/codeplug/program.h"

#include <cstring>
#include <filesystem>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/lbm.h"

namespace codeplug {

namespace {

constexpr const char *PROGRAMMED_MARK = "configuration";

// The work handed to the DATABASE task, and its answer.
struct VolumeJob {
    u32 volume;
    const std::vector<u8> *image;
    LbmRequest request;
    LbmVersion *version;
    u32 next_block;
    int result;  // 1 written, -1 refused
    KSem done;
};
VolumeJob g_job;

// Images handed from the supervisor to the programming boot: the child is forked with them.
Images g_images;

void job_write_next(VolumeJob *job);

void job_committed(void *argument) {
    auto *job = static_cast<VolumeJob *>(argument);
    job->result = 1;
    ksem_post(&job->done);
}

void job_buffer(int status, LbmBuffer *buffer, void *argument) {
    auto *job = static_cast<VolumeJob *>(argument);
    if (status != LBM_OK) {
        lbm_abort(&job->version);
        job->result = -1;
        ksem_post(&job->done);
        return;
    }
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES,
                     job->image->data() + size_t{job->next_block} * LBM_BLOCK_BYTES);
    lbm_buffer_release(&buffer);
    ++job->next_block;
    job_write_next(job);
}

bool block_erased(const u8 *p) {
    for (u32 i = 0; i < LBM_BLOCK_BYTES; ++i) {
        if (p[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

// One block after the other; erased blocks stay absent (lbm_discard_all made them so).
void job_write_next(VolumeJob *job) {
    const u32 blocks = static_cast<u32>(job->image->size() / LBM_BLOCK_BYTES);
    while (job->next_block < blocks &&
           block_erased(job->image->data() + size_t{job->next_block} * LBM_BLOCK_BYTES)) {
        ++job->next_block;
    }
    if (job->next_block < blocks) {
        lbm_get_buffer(job->version, job->next_block, job, job_buffer);
        return;
    }
    lbm_commit(job->version, job_committed, job);
    lbm_handle_release(&job->version);
}

void job_granted(LbmRequest *request, int status, LbmVersion *version) {
    auto *job = static_cast<VolumeJob *>(request->argument);
    if (status != LBM_OK) {
        job->result = -1;
        ksem_post(&job->done);
        return;
    }
    job->version = version;
    lbm_discard_all(version);
    job_write_next(job);
}

void job_start(void *) {
    g_job.request = LbmRequest{nullptr, &g_job, g_job.volume, job_granted};
    lbm_submit_request(&g_job.request);
}

int program_scenario() {
    u32 written = 0;
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (g_images[n].empty()) {
            continue;
        }
        const int r = program_volume(n, g_images[n]);
        if (r < 0) {
            return static_cast<int>(0x8000'0000u | n);
        }
        written |= static_cast<u32>(r) << n;
    }
    return static_cast<int>(written);
}

}  // namespace

bool read_volume(u32 n, std::vector<u8> *out) {
    LbmVersion *v = lbm_open_volume(n);
    if (v == nullptr) {
        return false;
    }
    const u32 blocks = lbm_volume_blocks(n);
    out->assign(size_t{blocks} * LBM_BLOCK_BYTES, 0xFF);
    for (u32 b = 0; b < blocks; ++b) {
        lbm_read(v, b, 0, LBM_BLOCK_BYTES, out->data() + size_t{b} * LBM_BLOCK_BYTES);
    }
    lbm_handle_release(&v);
    return true;
}

int program_volume(u32 n, const std::vector<u8> &image) {
    std::vector<u8> current;
    if (!read_volume(n, &current) || image.size() != current.size()) {
        return -1;
    }
    if (current == image) {
        return 0;
    }
    g_job.volume = n;
    g_job.image = &image;
    g_job.version = nullptr;
    g_job.next_block = 0;
    g_job.result = 0;
    ksem_init(&g_job.done, 0);
    msg_post_call(TASK_DATABASE, job_start);
    ksem_wait(&g_job.done);
    ksem_destroy(&g_job.done);
    return g_job.result;
}

sim::Boot program(sim::Board &board, const Images &images, u32 *changed) {
    g_images = images;
    sim::Boot boot = board.service_boot(program_scenario);
    if (boot.ended == sim::Ended::RETURNED && (boot.code & 0x8000'0000u) == 0) {
        if (changed != nullptr) {
            *changed = boot.code;
        }
        boot.code = static_cast<u32>(__builtin_popcount(boot.code));
    }
    g_images = Images{};
    board.power_cycle();
    return boot;
}

bool state_programmed(const sim::Board &board) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(board.state_dir()) / PROGRAMMED_MARK, ec);
}

bool mark_programmed(const sim::Board &board, const std::string &configuration) {
    return sim::write_state_file(
        (std::filesystem::path(board.state_dir()) / PROGRAMMED_MARK).string(), configuration + "\n");
}

}  // namespace codeplug
