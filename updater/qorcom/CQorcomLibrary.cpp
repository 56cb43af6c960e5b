/*
 * Adapts the update workflow's IUpdateLibrary calls to the Tavix_ functions of qorcom.h, one
 * method per function, passing port and type through unchanged. Calls that return text give the
 * library a zero-filled buffer owned here, through ReadText, and copy the text out only when the
 * call succeeded. GetLastError and GetJobName use the smaller buffer and return its text whatever
 * the call did. The download, repair, reboot and count calls hand back the library's own result,
 * and no state is kept between calls.
 */
#include "updater/qorcom/CQorcomLibrary.h"

#include <cstring>
#include <vector>

#include "qorcom.h"

namespace {

// qorcom.h: a remote's whole reply is at most 4096 bytes and its NUL; error
// texts and job names are far shorter.
constexpr std::size_t kReplyBufferSize = 4200;
constexpr std::size_t kShortBufferSize = 256;

// A caller-owned buffer for one call: zero-filled, and read back no further
// than its end whatever the library wrote.
class CTextBuffer {
 public:
  // Zero-filled so that Text() always finds an end: a library that writes nothing leaves an empty
  // string.
  explicit CTextBuffer(std::size_t size) : m_bytes(size, '\0') {}
  char* Data() { return m_bytes.data(); }
  // strnlen caps the length at the buffer size, so a reply that fills all 4200 bytes without a NUL
  // gives 4200 characters and is not read past the end.
  std::string Text() const { return std::string(m_bytes.data(), ::strnlen(m_bytes.data(), m_bytes.size())); }

 private:
  std::vector<char> m_bytes;
};

// An information call: the text only when it succeeded.
template <typename Call>
bool ReadText(std::string& text, Call call) {
  CTextBuffer buffer(kReplyBufferSize);
  // On failure `text` keeps whatever the caller had in it; only success overwrites it.
  if (!call(buffer.Data())) return false;
  text = buffer.Text();
  return true;
}

}  // namespace

bool CQorcomLibrary::GetBootInformation(std::string& text, int port, int type) {
  return ReadText(text, [&](char* b) { return Tavix_GetBootInformation(-1, b, port, type); });
}

bool CQorcomLibrary::GetProductInformation(std::string& text, int port, int type) {
  return ReadText(text, [&](char* b) { return Tavix_GetProductInformation(-1, b, port, type); });
}

bool CQorcomLibrary::GetApplicationInformation(std::string& text, int port, int type) {
  return ReadText(text, [&](char* b) { return Tavix_GetApplicationInformation(-1, b, port, type); });
}

bool CQorcomLibrary::GetCFinformation(std::string& text, int port, int type) {
  // Index -1: the whole reply.
  return ReadText(text, [&](char* b) { return Tavix_GetCFinformation(-1, b, port, type); });
}

int CQorcomLibrary::GetBatteryLevel(int port, int type) {
  return Tavix_GetBatteryLevel(port, type);
}

std::string CQorcomLibrary::GetLastError(int type) {
  CTextBuffer buffer(kShortBufferSize);
  // The library's return value is ignored: the result is whatever text it wrote, and empty when it
  // wrote none.
  Tavix_GetLastError(buffer.Data(), type);
  return buffer.Text();
}

bool CQorcomLibrary::GetBootInformationFromBOOT(std::string& text, int port, int type) {
  // Unlike the four other information calls, this one takes no index argument.
  return ReadText(text, [&](char* b) { return Tavix_GetBootInformationFromBOOT(b, port, type); });
}

bool CQorcomLibrary::DownloadMOT(const std::string& path, int port, int type) {
  return Tavix_DownloadMOT(path.c_str(), port, type);
}

bool CQorcomLibrary::DownloadCFbyUpdater(const std::string& path, int port, int type) {
  return Tavix_DownloadCFbyUpdater(path.c_str(), port, type);
}

bool CQorcomLibrary::RepairMOT(const std::string& path, int port, int type) {
  return Tavix_RepairMOT(path.c_str(), port, type);
}

bool CQorcomLibrary::RepairCF(const std::string& path, int port, int type) {
  return Tavix_RepairCF(path.c_str(), port, type);
}

bool CQorcomLibrary::RebootUsingBoot(int port, int type) {
  return Tavix_RebootUsingBoot(port, type);
}

bool CQorcomLibrary::WaitForMessage(std::string& text, int port, int type, unsigned timeoutMs) {
  // timeoutMs goes to the library unchanged; a false return, whatever its cause, leaves `text` as
  // it was.
  return ReadText(text, [&](char* b) { return Tavix_WaitForMessage(b, port, type, timeoutMs); });
}

std::string CQorcomLibrary::GetJobName(int type) {
  CTextBuffer buffer(kShortBufferSize);
  Tavix_GetJobName(buffer.Data(), type);
  return buffer.Text();
}

int CQorcomLibrary::GetProgress(int type) {
  return Tavix_GetProgress(type);
}
