/*
 * Opens the input file, decides its format and loads it into a CHexFile, keeping an error, a note
 * and a line-end description for the commands to print. Load keeps the descriptor in m_fd until
 * destruction, because LoadText and Describe read the same file again after the loader has used
 * it. Binary input is loaded at --address after a whole-file range check; text input goes through
 * the loader and, when it fails on a missing line end and the file has single-character line ends
 * while --strict is off, is loaded a second time with CR LF line ends.
 */
#include "tools/qorimage/ImageInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/qorimage/LineEnds.h"
#include "tools/qorimage/LoadErrorDetail.h"

namespace qorimage {

namespace {

// A tab, for example, shows as byte 0x09.
std::string FirstCharacter(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char text[16];
  std::snprintf(text, sizeof text, "byte 0x%02X", c);
  return text;
}

// The number of 32-bit addresses, 2^32, kept in 64 bits so sums with it cannot wrap.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// How much binary data an address can take, and how to load more.
std::string FitsFrom(std::uint32_t address) {
  // From 0xFFFFFFF0 the room is 16 bytes; from 0 it is 4294967296, which needs the 64-bit type.
  const std::uint64_t room = kAddressSpace - address;
  return "only " + std::to_string(room) + (room == 1 ? " byte fits" : " bytes fit") + " from " +
         Hex32(address) + " on; give a lower --address";
}

// Names one kind of single line end only when the file has no other kind; any mix, including
// pairs, gets the general wording.
std::string SingleEnds(const LineEndCount& count) {
  if (count.loneLf > 0 && count.loneCr == 0 && count.pairs == 0) return "ends its lines with a single LF";
  if (count.loneCr > 0 && count.loneLf == 0 && count.pairs == 0) return "ends its lines with a single CR";
  return "ends some of its lines with a single LF or CR";
}

}  // namespace

ImageInput::~ImageInput() {
  // Closes the descriptor opened in Load, which has stayed open for every later re-read.
  if (m_fd >= 0) close(m_fd);
}

std::string ImageInput::FormatName() const {
  if (m_format == "hex") return "Intel hex";
  if (m_format == "srec") return "S-records";
  return "binary";
}

bool ImageInput::Load(const InputRequest& request, CHexFile& image) {
  m_path = request.path;
  m_fd = open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    m_error = m_path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // A failing fstat is not itself an error: info stays zeroed, so the directory check and the
  // S_ISREG check below both come out false.
  if (fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    m_error = m_path + ": is a directory, expected an image file";
    return false;
  }
  if (!DetectFormat(request)) return false;
  if (m_format == "bin") {
    // Without --address, binary data loads at 0.
    const std::uint32_t address = request.address.value_or(0);
    // A file whose size is known is checked whole; the loader finds out only
    // piece by piece and counts what it loaded before the piece that did not fit.
    if (S_ISREG(info.st_mode) && address + static_cast<std::uint64_t>(info.st_size) > kAddressSpace) {
      // 32 bytes at 0xFFFFFFF0 give 0xFFFFFFF0 + 32 = 0x100000010, above 2^32, so the file is
      // refused with 16 bytes of room.
      m_error = m_path + ": " + std::to_string(info.st_size) + " bytes at " + Hex32(address) +
                " run past address 0xFFFFFFFF: " + FitsFrom(address);
      return false;
    }
    const std::string error = image.LoadBin(m_fd, address);
    if (!error.empty()) {
      m_error = m_path + ": " +
                (error.find("runs past address 0xFFFFFFFF") != std::string::npos
                     ? "the data at " + Hex32(address) + " runs past address 0xFFFFFFFF: " + FitsFrom(address)
                     : error);
      return false;
    }
    return true;
  }
  return LoadText(request, image);
}

bool ImageInput::DetectFormat(const InputRequest& request) {
  m_format = request.from;
  // An --address without --from means binary; with any other --from it is a conflict.
  if (request.address && m_format.empty()) m_format = "bin";
  if (request.address && m_format != "bin") {
    m_error = "--address applies to binary input only, but --from is " + m_format;
    return false;
  }
  if (m_format == "bin") return true;

  unsigned char first = 0;
  // pread reads byte 0 without moving the file offset, so the loader later still starts at the
  // beginning.
  const ssize_t n = pread(m_fd, &first, 1, 0);
  if (n < 0) {
    m_error = m_path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  // Only ':' and 'S' are recognised; an empty file or any other first byte gives no detected
  // format.
  const std::string detected = n == 0 ? "" : first == ':' ? "hex" : first == 'S' ? "srec" : "";
  if (m_format.empty()) {
    if (detected.empty()) {
      m_error = m_path +
                ": cannot tell the format: expected ':' (Intel hex) or 'S' (S-records) as first character, " +
                (n == 0 ? std::string("got an empty file") : "got " + FirstCharacter(first)) +
                "; for a binary file give --from bin and --address";
      return false;
    }
    m_format = detected;
  } else if (!detected.empty() && detected != m_format) {
    m_error = m_path + ": expected " +
              (m_format == "hex" ? "Intel hex (first character ':')" : "S-records (first character 'S')") +
              " as --from says, got " + FirstCharacter(first);
    return false;
  }
  return true;
}

bool ImageInput::LoadText(const InputRequest& request, CHexFile& image) {
  const std::string error = image.LoadHex(m_fd);
  if (error.empty()) {
    // Loaded: every line end was a pair; the first one names them.
    m_lineEnds = CountLineEnds(m_fd, true).Describe();
    return true;
  }

  const LoadError failure = SplitLoadError(error);
  // Only the loader's missing-line-end error leads to counting line ends; any other failure, or a
  // file without single line ends, falls through to the general message.
  if (failure.message == CHexFile::kExpectedLineEnd) {
    const LineEndCount count = CountLineEnds(m_fd);
    if (count.HasSingle()) {
      const std::string what = m_path + " " + SingleEnds(count) +
                               ", but the library's loader accepts only two-character line ends (CR LF)";
      // --strict refuses instead of rereading, and the message names the convert command that
      // writes a copy the loader takes.
      if (request.strict) {
        m_error =
            m_path + ": line " + std::to_string(failure.line) + ": " + failure.message + ": " + what +
            "; run without --strict to read it anyway, or write a copy the library loads with: qorimage "
            "convert " +
            m_path + " OUT --to " + m_format;
        return false;
      }
      // The second load reads the file through the stream's descriptor, with its line ends made CR
      // LF.
      CrLfStream stream(m_fd);
      if (stream.fd() < 0) {
        m_error =
            m_path + ": " + what + ", and reading it with CR LF line ends failed: " + std::strerror(errno);
        return false;
      }
      const std::string again = image.LoadHex(stream.fd());
      if (!again.empty()) {
        // true makes Describe look the failing line up as read with CR LF line ends, matching the
        // numbering of this second load.
        m_error = Describe(again, true) + " (read with CR LF line ends)";
        return false;
      }
      m_normalised = true;
      m_lineEnds = count.Describe();
      m_note = what + " and refuses this file as it is (line " + std::to_string(failure.line) + ": " +
               failure.message + "); read it with CR LF line ends instead";
      return true;
    }
  }
  m_error = Describe(error, false);
  return false;
}

std::string ImageInput::Describe(const std::string& loaderError, bool normalised) const {
  const LoadError failure = SplitLoadError(loaderError);
  // A loader error without a line number gets only the path in front.
  if (failure.line <= 0) return m_path + ": " + loaderError;
  std::string text = m_path + ": line " + std::to_string(failure.line) + ": " + failure.message;
  const std::string detail = ExplainLoadError(failure, LineOfFile(m_fd, failure.line, normalised));
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace qorimage
