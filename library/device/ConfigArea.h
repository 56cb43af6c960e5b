// Where a remote's "GVCF" or "GCFI" reply puts its configuration area, as
// pure functions of the reply's fields (after ParseReply; a missing field
// reads as an empty one, every number as ReplyNumber takes it).
//
// An area is usable only when it lies inside the boot loader's 32-bit address
// space: a start below 0 or an end beyond 0xFFFFFFFF + 1 is refused with
// kGcfiUnreadable (40) before the remote is asked to hand over, because the flasher would take
// such an address for another one (a negative start wraps to the top of the
// address space) and read or write the wrong bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "library/state/ErrorCode.h"

using ReplyFieldList = std::vector<std::string>;

struct ConfigArea {
  QorError code = QorError::kNone;  // the refusal; kNone: usable
  std::int64_t start = 0;           // where the file is written or read from
  std::int64_t end = 0;             // one past the last byte cleared or read
};

// "GVCF" download of the Pellam model: start f0; the file must stay below the
// capacity f2 (f2 < 1 -> 41, file too long -> 50); the area cleared is f1
// bytes from the start when f1 is above 0, else f2 bytes.
ConfigArea PellamGvcfDownloadArea(const ReplyFieldList& fields, std::int64_t fileLength);

// "GVCF" download of the Ketrin model: start f0, end f1 + f3 (f3 < 1 -> 41).
// An end at or before the start is left to the placement, which refuses it.
ConfigArea KetrinGvcfDownloadArea(const ReplyFieldList& fields);

// The Pellam model's older download after "GCFI": the file goes to f9, the
// area has f8 bytes from there; a part below `cfBase` is cut off (the file
// then goes to `cfBase`). What is left must hold more than the file: < 1
// -> 41, file too long -> 50. `end` is f9 + f8.
ConfigArea PellamGcfiDownloadArea(const ReplyFieldList& fields, std::int64_t cfBase, std::int64_t fileLength);

// An upload of the models on the driver's pipes. After "GVCF" (`gvcf`) the
// address and length are the fields `addressField` and `lengthField`; after
// "GCFI" the length is f10 + 1 (0 when f10 is empty) and the address f9, or
// `cfBase` when f9 is empty. A length below 1 is refused with code 0 and an
// empty area (the upload ends without a code).
ConfigArea UploadArea(const ReplyFieldList& fields, bool gvcf, int addressField, int lengthField,
                      std::int64_t cfBase);
