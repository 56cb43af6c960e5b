#include "updater/package/CUpdatePackage.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/WriteAll.h"
#include "updater/package/CPackageTable.h"

namespace {

constexpr std::size_t kCopyBlockSize = 1024;

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// mkostemp creates the file with mode 0600.
UniqueFd CreateTempFile(const std::string& dir, std::string& name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += "C2GXXXXXX";
  std::vector<char> buffer(path.begin(), path.end());
  buffer.push_back('\0');
  UniqueFd fd(::mkostemp(buffer.data(), O_CLOEXEC));
  name = fd.IsOpen() ? std::string(buffer.data()) : std::string();
  return fd;
}

}  // namespace

CUpdatePackage::~CUpdatePackage() {
  DeleteTempFiles();
}

bool CUpdatePackage::FindPackageEntries(const std::string& productName) {
  return FindPackageEntries(productName, "/proc/self/exe");
}

bool CUpdatePackage::FindPackageEntries(const std::string& productName, const std::string& packagePath) {
  CPackageFile package;
  if (!package.Open(packagePath)) return false;
  CPackageTable table;
  if (!table.Read(package)) return false;
  m_entryCount = static_cast<std::int32_t>(table.Count());

  const PackageSelection selection = table.Select(productName);
  if (!selection.matched) return false;
  // A slot that no entry fills for this product is emptied, so that another
  // model's earlier selection is never extracted for this one.
  m_firmwareEntry = selection.firmware.value_or(PackageEntry{});
  m_configEntry = selection.config.value_or(PackageEntry{});
  ExtractEntries(package);
  return true;
}

void CUpdatePackage::ExtractEntries(const CPackageFile& package) {
  MakeTempFileNames();
  if (m_firmwareFd.IsOpen() && CopyEntry(package, m_firmwareEntry, m_firmwareFd.Get())) {
    m_newVersion = m_firmwareEntry.Version();
    m_versionLimit = m_firmwareEntry.Limit();
  }
  m_firmwareFd.Reset();
  if (m_configFd.IsOpen() && CopyEntry(package, m_configEntry, m_configFd.Get())) {
    m_configVersion = m_configEntry.Version();
  }
  m_configFd.Reset();
}

bool CUpdatePackage::CopyEntry(const CPackageFile& package, const PackageEntry& entry, int fd) {
  const std::uint64_t end = std::uint64_t{entry.offset} + entry.size;
  std::uint64_t position = entry.offset;
  std::uint64_t written = 0;
  char block[kCopyBlockSize];
  bool ok = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
  while (ok) {
    std::size_t length = package.ReadAt(position, block, sizeof block);
    if (length == 0) break;
    position += length;
    const bool last = position >= end;
    if (position > end) length -= static_cast<std::size_t>(position - end);
    ok = qor::platform::WriteAll(fd, block, length) == 0;
    written += length;
    if (last) break;
  }
  // A short copy (a read or write error) must not pass for the whole entry.
  if (ok && written == entry.size) return true;
  if (::ftruncate(fd, 0) != 0) {
    // Nothing left to try; the file is already of the wrong length.
  }
  return false;
}

void CUpdatePackage::MakeTempFileNames() {
  // The previous pair is of no further use once a new one is made.
  DeleteTempFiles();
  const std::string dir = TempDirectory();
  m_firmwareFd = CreateTempFile(dir, m_firmwareFile);
  m_configFd = CreateTempFile(dir, m_configFile);
}

void CUpdatePackage::DeleteTempFiles() {
  m_firmwareFd.Reset();
  m_configFd.Reset();
  for (std::string* name : {&m_firmwareFile, &m_configFile}) {
    if (!name->empty()) (void)::unlink(name->c_str());
    name->clear();
  }
}
