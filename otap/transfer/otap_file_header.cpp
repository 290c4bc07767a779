// otap/transfer/otap_file_header.cpp: see otap_file_header.h.
#include "otap/transfer/otap_file_header.h"

// MINIMAL BODY until the OTAP transfer files are built: no header is read.

OtapFileHeader *otap_parse_file_header(FileHandle *) { return nullptr; }
OtapFileHeader *otap_hdr_new(void) { return nullptr; }
void otap_hdr_free(OtapFileHeader *) {}
u16 otap_hdr_tlv_length(const OtapHdrTlv *) { return 0; }
u16 otap_hdr_crc(const OtapHdrTlv *, const u8 *) { return 0; }
u16 otap_hdr_size(const OtapFileHeader *) { return OTAP_HDR_FIXED_BYTES; }
u32 otap_hdr_serialize(const OtapFileHeader *, u8 *, u32) { return 0; }
u32 otap_hdr_sufi(const OtapFileHeader *) { return 0; }
u32 otap_hdr_format(const OtapFileHeader *) { return 0; }
u32 otap_hdr_data_length(const OtapFileHeader *) { return 0; }
u32 otap_hdr_data_crc(const OtapFileHeader *) { return 0; }
void otap_hdr_set_data_length(OtapFileHeader *, u32) {}
void otap_hdr_set_data_crc(OtapFileHeader *, u32) {}
u32 otap_file_crc32(FileHandle *, u32, u32, u32 crc) { return crc; }
bool otap_data_crc_step(FileHandle *, OtapCrcCheck *) { return false; }
