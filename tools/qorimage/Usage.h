// The help text of qorimage (also the usage section of its README).
#pragma once

#include <string>

namespace qorimage {

const std::string& UsageText();

}  // namespace qorimage
