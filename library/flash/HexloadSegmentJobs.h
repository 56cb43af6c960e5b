// The segment jobs and the sector query: finding a segment header by its
// identifier (first, after another, after an address), marking one valid,
// and the start of the sector after an address. One command each, answered
// by a reply (marking valid: by the acknowledgement).
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::segment_jobs {

// The segment identifier (null-terminated) as the command's data.
void StartFind(CHexloadJobContext& job);
void StartFindAfter(CHexloadJobContext& job);
void StartSetValid(CHexloadJobContext& job);
// The found address as the command's data.
void StartFindAfterAddress(CHexloadJobContext& job);
// The sector query address as the command's data.
void StartNextSector(CHexloadJobContext& job);

// Status 1: not found; 2: found, with the header's address (the found
// address for the first search, the next address for the others); anything
// else: no result, the search is sent again at the next tick.
void OnSearchReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// Marking valid is confirmed by the acknowledgement alone; a reply is a
// failure.
void OnSetValidAck(CHexloadJobContext& job, int command);
void OnSetValidReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
void OnNextSectorReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::segment_jobs
