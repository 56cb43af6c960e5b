/*
 * Validation and reboot each send one command without data. The acknowledgement ends either job as
 * done, while any reply to the reboot ends it with an error.
 */
#include "library/flash/HexloadValidateRebootJobs.h"

#include "library/flash/HexloadCommands.h"

namespace hexload::validate_reboot_jobs {

void StartValidate(CHexloadJobContext& job) {
  job.Send(HEXLOAD_CMD_VALIDATE);
}

void StartReboot(CHexloadJobContext& job) {
  job.Send(HEXLOAD_CMD_REBOOT);
}

void OnAck(CHexloadJobContext& job, int) {
  job.Done();
}

void OnRebootReply(CHexloadJobContext& job, int, const std::uint8_t*, int) {
  job.Abort("Bad Reply to reboot command!");
}

}  // namespace hexload::validate_reboot_jobs
