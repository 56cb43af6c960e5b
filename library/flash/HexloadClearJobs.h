// The clear jobs: the whole target with one command, or an area (the image's
// range, or region 2) in chunks of the link's clear-chunk size. The boot
// loader acknowledges at once and sends the result when its flash is
// cleared, or the result of its blank check instead.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::clear_jobs {

void StartAll(CHexloadJobContext& job);
// From the image's first address up to, not including, its last mapped
// byte: the range the checksum covers too, and what boot loaders are asked
// for (they clear whole sectors around it).
void StartFileArea(CHexloadJobContext& job);
// Region 2.
void StartArea(CHexloadJobContext& job);

// The acknowledgements: on full-speed USB the command is awaited again with
// the command table's re-arm values, elsewhere the result is awaited for
// ResultWaitTicks.
void OnClearAck(CHexloadJobContext& job, int command);
void OnChunkAck(CHexloadJobContext& job, int command);
// The result of the clear command or of a chunk: empty when cleared.
void OnResult(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);
// The boot loader's blank check of what it cleared: a failure ends the job
// as done, with the error text.
void OnBlankCheck(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

// The command table's result wait of `command` under the time scale
// (QORCOM_TIME_SCALE), at least one: like full-speed USB's read time-out, a
// fixed wait of ours.
int ResultWaitTicks(int command);

}  // namespace hexload::clear_jobs
