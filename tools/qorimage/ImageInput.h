// Loads the input file of a qorimage command into an image: format detection,
// binary input at an address, and text files whose single-character line
// ends the library's loader refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "library/image/CHexFile.h"

namespace qorimage {

struct InputRequest {
  std::string path;
  std::string from;  // "", "hex", "srec" or "bin"
  std::optional<std::uint32_t> address;
  bool strict = false;
};

class ImageInput {
 public:
  ImageInput() = default;
  ~ImageInput();
  ImageInput(const ImageInput&) = delete;
  ImageInput& operator=(const ImageInput&) = delete;

  // Loads the file into `image`; false with Error() set when it cannot.
  bool Load(const InputRequest& request, CHexFile& image);

  // One line: where, what went wrong and, where it helps, what to do.
  const std::string& Error() const { return m_error; }
  // "hex", "srec" or "bin".
  const std::string& Format() const { return m_format; }
  std::string FormatName() const;
  // The file was read with its line ends made CR LF (the loader refuses it as it is).
  bool Normalised() const { return m_normalised; }
  // Why the file was read with CR LF line ends, or "".
  const std::string& Note() const { return m_note; }
  // The line ends of a text file as the loader sees them: "CR LF", "LF", ...
  const std::string& LineEnds() const { return m_lineEnds; }

 private:
  bool DetectFormat(const InputRequest& request);
  bool LoadText(const InputRequest& request, CHexFile& image);
  std::string Describe(const std::string& loaderError, bool normalised) const;

  int m_fd = -1;
  std::string m_path;
  std::string m_error;
  std::string m_format;
  bool m_normalised = false;
  std::string m_note;
  std::string m_lineEnds;
};

}  // namespace qorimage
