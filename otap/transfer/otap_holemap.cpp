// otap/transfer/otap_holemap.cpp: see otap_holemap.h.
#include "otap/transfer/otap_holemap.h"

// MINIMAL BODY until the OTAP transfer files are built: every operation does nothing.

u32 otap_holemap_word_count(u32) { return 0; }
OtapHoleMap *otap_holemap_new(u32) { return nullptr; }
OtapHoleMap *otap_holemap_clone(const OtapHoleMap *) { return nullptr; }
void otap_holemap_free(OtapHoleMap *) {}
void otap_holemap_set(OtapHoleMap *, u32) {}
void otap_holemap_clear(OtapHoleMap *, u32) {}
int otap_holemap_test(const OtapHoleMap *, u32) { return 0; }
void otap_holemap_fill(OtapHoleMap *) {}
void otap_holemap_clear_ranges(OtapHoleMap *, const OtapHoleRange *) {}
int otap_holemap_first_hole(const OtapHoleMap *, u32 *) { return 0; }
OtapHoleRange *otap_holemap_to_ranges(const OtapHoleMap *, u32) { return nullptr; }
int otap_holemap_serialize(const OtapHoleMap *, BufferSegment **) { return 0; }
OtapHoleMap *otap_holemap_read(FileHandle *) { return nullptr; }
u32 otap_holemap_count(const OtapHoleMap *) { return 0; }
u32 otap_holemap_holes(const OtapHoleMap *) { return 0; }
OtapHoleRange *otap_hole_range_new(u32, u32) { return nullptr; }
void otap_hole_range_free_list(OtapHoleRange *) {}
OtapHoleRange *otap_hole_range_merge(OtapHoleRange *, OtapHoleRange *) { return nullptr; }
u32 otap_hole_range_first(const OtapHoleRange *) { return 0; }
u32 otap_hole_range_last(const OtapHoleRange *) { return 0; }
OtapHoleRange *otap_hole_range_next(const OtapHoleRange *) { return nullptr; }
OtapTransferDesc *otap_xfer_desc_new(u32, u32, u32, u16, u32) { return nullptr; }
void otap_xfer_desc_free(OtapTransferDesc *) {}
u32 otap_xfer_desc_sufi(const OtapTransferDesc *) { return 0; }
u16 otap_xfer_desc_block_size(const OtapTransferDesc *) { return 0; }
OtapHoleMap *otap_xfer_desc_map(OtapTransferDesc *) { return nullptr; }
u32 otap_xfer_desc_peer_id(const OtapTransferDesc *) { return 0; }
void otap_xfer_desc_set_peer_id(OtapTransferDesc *, u32) {}
u32 otap_xfer_desc_target(const OtapTransferDesc *) { return 0; }
void otap_xfer_desc_set_target(OtapTransferDesc *, u32) {}
void otap_xfer_desc_set_block(OtapTransferDesc *, u32) {}
void otap_xfer_desc_fill(OtapTransferDesc *) {}
void otap_xfer_desc_clear_ranges(OtapTransferDesc *, const OtapHoleRange *) {}
int otap_xfer_desc_first_hole(const OtapTransferDesc *, u32 *) { return 0; }
u32 otap_xfer_desc_block_count(const OtapTransferDesc *) { return 0; }
u32 otap_xfer_desc_holes(const OtapTransferDesc *) { return 0; }
int otap_xfer_desc_serialize(const OtapTransferDesc *, BufferSegment **) { return 0; }
OtapTransferDesc *otap_xfer_desc_read(FileHandle *) { return nullptr; }
