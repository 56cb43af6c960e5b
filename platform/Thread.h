// Thread priorities, best effort: a priority the system refuses is no error.
#pragma once

namespace qor::platform {

enum class ThreadPriority { Normal, Highest, TimeCritical };

// Applies to the calling thread.
void SetCurrentThreadPriority(ThreadPriority priority);

}  // namespace qor::platform
