// Validating the programmed image and rebooting the target: one command
// each, without data, whose acknowledgement ends the job.
#pragma once

#include <cstdint>

#include "library/flash/CHexloadJobContext.h"

namespace hexload::validate_reboot_jobs {

void StartValidate(CHexloadJobContext& job);
void StartReboot(CHexloadJobContext& job);
// The acknowledgement of either: the job is done.
void OnAck(CHexloadJobContext& job, int command);
// A reply to the reboot command is a failure. (A reply to the validation
// carries no result: the command is sent again at the next tick.)
void OnRebootReply(CHexloadJobContext& job, int command, const std::uint8_t* data, int length);

}  // namespace hexload::validate_reboot_jobs
