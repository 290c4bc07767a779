// tests/storage/db_fixture.h: putting configuration database images into a booted radio's
// volumes: a first boot writes each image into its volume in one transaction of the block
// manager (blocks that are all erased are left absent), and the next start opens them.
#pragma once
#include <array>
#include <vector>

#include "tests/storage/db_test_images.h"
#include "tests/storage/lbm_fixture.h"

namespace dbtest {

using namespace lbmtest;

// The images the next programming boot writes (set in the test, inherited by the child).
inline std::array<std::vector<u8>, DB_COUNT> g_images;

// ---- writing a whole volume in the DATABASE task ---------------------------------------------

struct VolumeWrite {
    u32 volume;
    const std::vector<u8> *image;
    LbmRequest request;
    LbmVersion *version;
    u32 block;
    int status;
    KSem done;
};

inline void volume_step(VolumeWrite *w);

inline void volume_committed(void *argument) { ksem_post(&static_cast<VolumeWrite *>(argument)->done); }

inline bool block_erased(const u8 *p) {
    for (u32 i = 0; i < LBM_BLOCK_BYTES; ++i) {
        if (p[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

inline void volume_buffer(int status, LbmBuffer *buffer, void *argument) {
    VolumeWrite *w = static_cast<VolumeWrite *>(argument);
    if (status != LBM_OK) {
        lbm_abort(&w->version);
        w->status = 100 + status;
        ksem_post(&w->done);
        return;
    }
    lbm_buffer_write(buffer, 0, LBM_BLOCK_BYTES, w->image->data() + w->block * LBM_BLOCK_BYTES);
    lbm_buffer_release(&buffer);
    ++w->block;
    volume_step(w);
}

inline void volume_step(VolumeWrite *w) {
    const u32 blocks = static_cast<u32>(w->image->size() / LBM_BLOCK_BYTES);
    while (w->block < blocks && block_erased(w->image->data() + w->block * LBM_BLOCK_BYTES)) {
        ++w->block;
    }
    if (w->block < blocks) {
        lbm_get_buffer(w->version, w->block, w, volume_buffer);
        return;
    }
    lbm_commit(w->version, volume_committed, w);
    lbm_handle_release(&w->version);
}

inline void volume_granted(LbmRequest *request, int status, LbmVersion *version) {
    VolumeWrite *w = static_cast<VolumeWrite *>(request->argument);
    if (status != LBM_OK) {
        w->status = 200 + status;
        ksem_post(&w->done);
        return;
    }
    w->version = version;
    lbm_discard_all(version);
    volume_step(w);
}

inline void volume_submit(void *argument) {
    lbm_submit_request(&static_cast<VolumeWrite *>(argument)->request);
}

// Replaces volume n's contents by image; 0 once it is on flash.
inline int write_volume(u32 n, const std::vector<u8> &image) {
    VolumeWrite w{};
    w.volume = n;
    w.image = &image;
    w.request.volume = n;
    w.request.argument = &w;
    w.request.callback = volume_granted;
    ksem_init(&w.done, 0);
    call_in_database(volume_submit, &w);
    ksem_wait(&w.done);
    return w.status;
}

inline int program_images() {
    wait_mounted();
    for (u32 n = 0; n < DB_COUNT; ++n) {
        if (write_volume(n, g_images[n]) != 0) {
            return static_cast<int>(n + 1);
        }
    }
    return 0;
}

// Boots once to write the images, then restarts so that the start-up opens them.
inline void program(sim::Board &board, const std::array<std::vector<u8>, DB_COUNT> &images) {
    g_images = images;
    const sim::Boot b = board.boot(program_images);
    if (b.ended != sim::Ended::RETURNED || b.code != 0) {
        std::abort();  // the block manager refused a volume
    }
}

}  // namespace dbtest
