#include "library/flash/HexloadIdentifyJob.h"

#include "library/flash/HexloadCommands.h"
#include "library/flash/HexloadIdentify.h"

namespace hexload::identify_job {

void Start(CHexloadJobContext& job) {
  job.Send(HEXLOAD_CMD_IDENTIFY);
}

void OnReply(CHexloadJobContext& job, int, const std::uint8_t* data, int length) {
  CHexloadIdentity& identity = job.identity;
  const HexloadIdentifyReply reply = HexloadParseIdentify(data, length);
  if (reply.bootText || reply.productId) {
    identity.SetTexts(reply.bootText.value_or(identity.BootText()),
                      reply.productId.value_or(identity.ProductId()));
  }
  // Both lengths are 0 unless the reply gives them.
  for (int i = 0; i < 2; ++i) {
    const auto& start = i == 0 ? reply.region0Start : reply.region1Start;
    const auto& size = i == 0 ? reply.region0Length : reply.region1Length;
    identity.SetRegion(i, {start.value_or(identity.Region(i).start), size.value_or(0)});
  }
  if (reply.bootStatus) identity.SetBootStatus(*reply.bootStatus);
  // Last: a caller that waits for the boot version then finds the rest of
  // this reply in place.
  if (reply.bootVersion) identity.SetBootVersion(*reply.bootVersion);
}

void OnTimeout(CHexloadJobContext& job) {
  job.identity.SetBootStatus(2);
}

}  // namespace hexload::identify_job
