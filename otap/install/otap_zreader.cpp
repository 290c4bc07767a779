// otap/install/otap_zreader.cpp: the inflating file reader.
#include "otap/install/otap_zreader.h"

#include <algorithm>
#include <cstring>

#include "BaseLibrary/zpool.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "storage/fs_volume.h"

OtapZlibReader *otap_zlib_reader_open(FileHandle *file, u32 offset) {
    auto *stream = static_cast<OtapZlibReader *>(mem_calloc(1, sizeof(OtapZlibReader)));
    auto *context = static_cast<OtapZlibContext *>(mem_calloc(1, sizeof(OtapZlibContext)));
    stream->next_in = context->input;
    stream->avail_in = 0;
    stream->zalloc = zpool_alloc;
    stream->zfree = zpool_free;
    stream->opaque = context;
    if (inflateInit(stream) != Z_OK) {
        mem_free(context);
        mem_free(stream);
        return nullptr;
    }
    context->file = file;
    context->next_offset = offset;
    return stream;
}

u32 otap_zlib_read(s32 *status, OtapZlibReader *reader, void *buffer, u32 length) {
    OtapZlibContext *context = reader == nullptr ? nullptr
                                                 : static_cast<OtapZlibContext *>(reader->opaque);
    if (reader == nullptr || context == nullptr || reader->next_in == nullptr) {
        evlog_record(OTAP_ZLIB_EVLOG_STATE, SYS_HERE(), reader == nullptr ? 0 : context == nullptr ? 1 : 2,
                     0);
        *status = OTAP_ZLIB_FILE_ENDED;
        return 0;
    }
    FileHandle *file = context->file;
    fs_seek(file, context->next_offset);
    u8 *out = static_cast<u8 *>(buffer);
    u32 produced = 0;
    for (;;) {
        bool file_ended = false;
        if (reader->avail_in == 0) {
            const u32 size = fs_size(file);
            const u32 at = fs_tell(file);
            const u32 left = at < size ? size - at : 0;
            if (left == 0) {
                file_ended = true;
            } else {
                const u32 n = std::min(left, OTAP_ZLIB_INPUT_BYTES);
                if (fs_read(file, FS_OFFSET_CURRENT, n, context->input) != 0) {
                    *status = OTAP_ZLIB_FILE_ENDED;
                    return produced;
                }
                reader->next_in = context->input;
                reader->avail_in = n;
                context->next_offset += n;
            }
        }
        reader->next_out = out + produced;
        reader->avail_out = length - produced;
        const int r = inflate(reader, Z_NO_FLUSH);
        const u32 before = produced;
        produced = length - reader->avail_out;
        switch (r) {
        case Z_STREAM_END: *status = OTAP_ZLIB_END; return produced;
        case Z_DATA_ERROR:
        case Z_NEED_DICT: *status = OTAP_ZLIB_DATA; return produced;
        case Z_MEM_ERROR: *status = OTAP_ZLIB_MEMORY; return produced;
        case Z_STREAM_ERROR:
            evlog_record(OTAP_ZLIB_EVLOG_STREAM, SYS_HERE(), static_cast<u32>(r), 0);
            *status = OTAP_ZLIB_DATA;
            return produced;
        default: break;
        }
        if (produced >= length) {
            *status = OTAP_ZLIB_OK;
            return produced;
        }
        // Out of file: only what zlib still holds can come; once it gives nothing more the
        // stream is cut short.
        if (file_ended && reader->avail_in == 0 && (r == Z_BUF_ERROR || produced == before)) {
            *status = OTAP_ZLIB_FILE_ENDED;
            return produced;
        }
    }
}

void otap_zlib_reader_close(OtapZlibReader *reader) {
    if (reader == nullptr) {
        return;
    }
    inflateEnd(reader);
    mem_free(reader->opaque);
    mem_free(reader);
}
