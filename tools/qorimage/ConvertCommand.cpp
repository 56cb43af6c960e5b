/*
 * Runs the convert command: loads IN through ImageInput, writes the image to OUT in the format
 * --to names, and commits OUT only when the write succeeded. The OutputFile is opened before
 * writing and committed afterwards; a failing write hands the writer's reason to ProbeWriteError.
 * Notes about line ends and addresses are printed only after a successful commit.
 */
#include "tools/qorimage/ConvertCommand.h"

#include <cstdio>
#include <string>

#include "library/image/CHexFile.h"
#include "tools/qorimage/ImageInput.h"
#include "tools/qorimage/Report.h"
#include "tools/support/OutputFile.h"

namespace qorimage {

namespace {

// The reason in a writer's failure text, without the name of the function
// that reports it.
std::string WriteFailureReason(const std::string& text) {
  // The prefix SaveHex puts in front of a write failure is dropped so it is not repeated; any
  // other text passes unchanged.
  static const std::string kSaveHex = "SaveHex: write failed: ";
  return text.rfind(kSaveHex, 0) == 0 ? text.substr(kSaveHex.size()) : text;
}

}  // namespace

int ConvertCommand::Run() {
  // operands[0] is the command word, so three operands mean IN and OUT; the message subtracts that
  // word from the count.
  if (m_options.operands.size() != 3) {
    return UsageError("convert: expected IN and OUT, got " + std::to_string(m_options.operands.size() - 1) +
                      " operands");
  }
  if (m_options.to.empty()) return UsageError("convert: --to hex, --to srec or --to bin is missing");
  if (m_options.json) return UsageError("convert: --json applies to info only");
  const std::string& in = m_options.operands[1];
  const std::string& out = m_options.operands[2];

  CHexFile image;
  ImageInput input;
  if (!input.Load({in, m_options.from, m_options.address, m_options.strict}, image)) {
    PrintError(input.Error());
    return kExitFailure;
  }
  if (input.Normalised()) PrintNote(input.Note());

  qor::tools::OutputFile file(out);
  if (!file.Open()) {
    PrintError(file.Error());
    return kExitFailure;
  }
  std::string error;
  if (m_options.to == "hex") {
    error = image.SaveHex(file.fd(), CHexFile::kFormatIntelHex);
  } else if (m_options.to == "srec") {
    error = image.SaveHex(file.fd(), CHexFile::kFormatSRecord);
  } else if (image.GetSize() > 0) {
    error = image.SaveBin(file.fd(), image.GetFirstAddress(), image.GetLastAddress());
  }
  if (!error.empty()) {
    PrintError(file.ProbeWriteError(WriteFailureReason(error)));
    return kExitFailure;
  }
  if (!file.Commit()) {
    PrintError(file.Error());
    return kExitFailure;
  }
  // Binary output has no line ends, so the CR LF note is only for the text formats.
  if (input.Normalised() && m_options.to != "bin") {
    PrintNote(out + " ends its lines with CR LF, which the library's loader accepts");
  }
  // Binary output loses the addresses, so the note names the address needed to load it back; an
  // image from 0x08000000 prints --address 0x08000000.
  if (m_options.to == "bin" && image.GetSize() > 0) {
    char range[96];
    std::snprintf(range, sizeof range, "0x%08X-0x%08X", image.GetFirstAddress(), image.GetLastAddress());
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", image.GetFirstAddress());
    PrintNote(out + " holds the bytes of " + range + "; read it back with --address " + address);
  }
  return 0;
}

}  // namespace qorimage
