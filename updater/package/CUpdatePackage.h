// The update package as the updater's application object holds it: the
// selected firmware and configuration entries, the two temporary files they
// are extracted into, and the version texts of what was extracted.
//
// The application object owns one instance for the life of the program; the
// temporary files go when it goes, whatever became of the update.
#pragma once

#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"
#include "updater/package/CPackageFile.h"
#include "updater/package/PackageEntry.h"

class CUpdatePackage {
 public:
  CUpdatePackage() = default;
  ~CUpdatePackage();
  CUpdatePackage(const CUpdatePackage&) = delete;
  CUpdatePackage& operator=(const CUpdatePackage&) = delete;

  // Reads the package appended to the running program and selects the
  // entries for `productName`; when anything matched, extracts them into a
  // new pair of temporary files and returns true. A file without a valid
  // package, or no entry naming the product, returns false and changes
  // nothing.
  bool FindPackageEntries(const std::string& productName);
  // The same for the package at the end of `packagePath`.
  bool FindPackageEntries(const std::string& productName, const std::string& packagePath);

  // Copies the data of the firmware and configuration slots from `package`
  // into a new pair of temporary files. A file that can't be created or
  // written is left empty and its version texts unchanged.
  void ExtractEntries(const CPackageFile& package);

  // Deletes the previous pair and creates two new empty files, readable only
  // by the user, named "C2G..." in $TMPDIR (else /tmp). A name stays empty
  // when its file can't be created.
  void MakeTempFileNames();

  // Deletes both temporary files, ignoring failures, and forgets their names.
  void DeleteTempFiles();

  const PackageEntry& FirmwareEntry() const { return m_firmwareEntry; }
  const PackageEntry& ConfigEntry() const { return m_configEntry; }
  std::int32_t EntryCount() const { return m_entryCount; }
  const std::string& FirmwareFile() const { return m_firmwareFile; }
  const std::string& ConfigFile() const { return m_configFile; }
  const std::string& NewVersion() const { return m_newVersion; }
  const std::string& VersionLimit() const { return m_versionLimit; }
  const std::string& ConfigVersion() const { return m_configVersion; }

 private:
  // Copies exactly `entry.size` bytes from `entry.offset` into `fd`; on any
  // failure leaves the file empty and returns false.
  static bool CopyEntry(const CPackageFile& package, const PackageEntry& entry, int fd);

  PackageEntry m_firmwareEntry;
  PackageEntry m_configEntry;
  std::int32_t m_entryCount = 0;
  std::string m_firmwareFile;
  std::string m_configFile;
  std::string m_newVersion;
  std::string m_versionLimit;
  std::string m_configVersion;  // kept; no decision uses it

  // The pair just created by MakeTempFileNames, written through these
  // descriptors so that nothing can swap the files between creating and
  // filling them.
  UniqueFd m_firmwareFd;
  UniqueFd m_configFd;
};
