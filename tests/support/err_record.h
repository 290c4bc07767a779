// tests/support/err_record.h: the crash record "err/1" of a booted radio, read as the host's
// flash inspector reads it out of the board's flash image, and the scenario of a start that only
// waits for the file system (the start after a fatal error writes the record then).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "runtime/crash.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "storage/fs_volume.h"
#include "tests/storage/fs_client_helpers.h"

// A boot's scenario: the file system is up.
inline int files_ready() {
    fsclient::wait_ready();
    return 0;
}

// Copies "err/1" out of the board's flash image into the host file; false when there is none.
inline bool copy_err_file(const sim::Board &board, const std::string &host_path) {
    const std::vector<u8> volume = fsinspect::volume_from_file(board.state_dir() + "/flash.img",
                                                               FS_VOLUME, FS_BLOCK_LAST + 1);
    fsinspect::RamVolume ram(volume);
    const std::optional<std::vector<u8>> file = fsinspect::cat(ram.dev(), ERRDUMP_FILE);
    if (!file) {
        return false;
    }
    fsclient::put_host_file(host_path, std::string(file->begin(), file->end()));
    return true;
}
