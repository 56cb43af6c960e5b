// Which model family a device type number selects in the generic exports.
#pragma once

enum class QorFamily { Ostra, Salvi, Vesko, Pirel, Ostrel, Pellam, Ketrin };

// 1 Salvi, 2 Vesko, 3 and 5 Pirel, 4 Ostrel, 6 Pellam, 7 Ketrin; 0, negative
// and anything above 7 Ostra.
constexpr QorFamily FamilyForType(int type) {
  switch (type) {
    case 1: return QorFamily::Salvi;
    case 2: return QorFamily::Vesko;
    case 3:
    case 5: return QorFamily::Pirel;
    case 4: return QorFamily::Ostrel;
    case 6: return QorFamily::Pellam;
    case 7: return QorFamily::Ketrin;
    default: return QorFamily::Ostra;
  }
}
