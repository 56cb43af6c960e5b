// flash_state.h over the library's flash module (one per process).
#include <cstdio>
#include <string>

#include "flash_state.h"
#include "library/flash/CHexload.h"
#include "library/flash/CHexloadJobContext.h"

extern "C" void flash_state_failure(flash_failure* f) {
  const CHexload& module = Hexload();
  const std::string text = module.Jobs().LastFailure();
  std::snprintf(f->text, sizeof f->text, "%s", text.c_str());
  if (text.empty()) {
    f->cause = FLASH_CAUSE_NONE;
  } else if (text == CHexloadJobContext::kTimedOut) {
    f->cause = FLASH_CAUSE_TIMED_OUT;
  } else if (text == CHexloadJobs::kCanceled) {
    // Closing the link after the work leaves the record alone: a cancel
    // recorded is one that ended a job while it ran.
    f->cause = FLASH_CAUSE_LINK_CUT;
  } else {
    f->cause = FLASH_CAUSE_OTHER;
  }
  const HexloadRegion area = module.Identity().Region(0);
  const std::uint64_t end = std::uint64_t{area.start} + area.length;
  f->area_known = area.length != 0 && end <= std::uint64_t{UINT32_MAX} + 1;
  f->area_first = area.start;
  f->area_last = f->area_known ? static_cast<std::uint32_t>(end - 1) : 0;
}

extern "C" int flash_failure_link_lost(int cause) {
  return cause == FLASH_CAUSE_TIMED_OUT || cause == FLASH_CAUSE_LINK_CUT;
}

extern "C" int flash_state_link_opened(void) {
  return Hexload().LinkRunning() ? 1 : 0;
}

extern "C" int flash_state_boot_loader_answered(void) {
  return Hexload().LinkRunning() && Hexload().Identity().BootVersion() != 0 ? 1 : 0;
}
