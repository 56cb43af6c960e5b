/*
 * Tests how CUpdatePackage finds a product's firmware and configuration entries in a package table
 * appended to a program image, and how it extracts their data into temporary files. Each test
 * builds package bytes with BuildPackage from a 4096-byte prefix and a list of RawEntry values,
 * writes them into the scratch folder, and calls FindPackageEntries with a product name and that
 * path. The fixture points TMPDIR at a private tmp folder for each test, so TempFiles can list
 * exactly the files an extraction leaves behind. CPackageFile and CPackageTable are also used
 * directly, to check where the table lies, that its entries read back byte for byte, and that
 * damaged files are refused.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PackageBuilder.h"
#include "ScratchDir.h"
#include "updater/package/CPackageTable.h"
#include "updater/package/CUpdatePackage.h"
#include "updater/package/VersionNumbers.h"

namespace fs = std::filesystem;

namespace {

// A firmware image as the packages carry it: S-records with CR LF.
std::string FirmwareText(unsigned seed) {
  // Every image opens with the same fixed first record; only the 40 data lines after it depend on
  // `seed`.
  std::string text = "S00600004844521B\r\n";
  const std::string hex = "0123456789ABCDEF";
  for (int line = 0; line < 40; ++line) {
    text += "S214";
    for (char c : PatternBytes(19, seed * 100 + line)) {
      // The & 0xf after the shift keeps the index within 0..15 even where char is signed and c is
      // negative.
      text += hex[(c >> 4) & 0xf];
      text += hex[c & 0xf];
    }
    text += "\r\n";
  }
  // A fixed closing record ends the image, again with CR LF.
  return text + "S9030000FC\r\n";
}

// The package as it ships: two models, each a firmware entry followed by its
// configuration entry, data back to back behind the program image.
const std::vector<RawEntry>& ShippedEntries() {
  // Static, so every call returns the same vector and the tests can name entries by index: 0 and 2
  // are firmware (kind 0), 1 and 3 configuration (kind 1); the fields are models, kind, version,
  // limit and data.
  static const std::vector<RawEntry> entries = {
      {"Pellam Pellor", 0, "App. 2.5.10.1", "App. 2.0.0.0", FirmwareText(1)},
      {"Pellam Pellor", 1, "3.0", "", PatternBytes(3000, 2)},
      {"Salmo Salner", 0, "App. 1.4.0.2", "NO LIMIT", FirmwareText(3)},
      {"Salmo Salner", 1, "2.1", "", PatternBytes(2048, 4)},
  };
  return entries;
}

class UpdatePackageTest : public ::testing::Test {
 protected:
  // TMPDIR is saved before it is replaced, and the tmp folder is made before it is named, so
  // extraction has an existing folder to write into and TearDown can restore the caller's setting,
  // or unset it if it was unset.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) m_oldTmpdir = old;
    fs::create_directory(TempDir());
    ::setenv("TMPDIR", TempDir().c_str(), 1);
  }
  void TearDown() override {
    if (m_oldTmpdir) {
      ::setenv("TMPDIR", m_oldTmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::string TempDir() const { return m_scratch / "tmp"; }

  // Defaults to the name "updater"; the refusal test passes other names so that its good package
  // and its bad files don't overwrite each other.
  std::string WritePackage(const std::string& bytes, const std::string& name = "updater") {
    const std::string path = m_scratch / name;
    WriteWholeFile(path, bytes);
    return path;
  }

  // Sorted full paths of everything in TempDir, so that sets of file names compare equal
  // regardless of directory order.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(TempDir())) names.push_back(item.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The two extracted files, in the order firmware, configuration.
  static std::pair<std::string, std::string> Extracted(const CUpdatePackage& package) {
    return {ReadWholeFile(package.FirmwareFile()), ReadWholeFile(package.ConfigFile())};
  }

  const std::string m_prefix = PatternBytes(4096, 99);  // stands for the program image
  ScratchDir m_scratch;
  std::optional<std::string> m_oldTmpdir;
};

TEST_F(UpdatePackageTest, ShippedPackageYieldsEachModelsPairWithItsVersions) {
  const std::string bytes = BuildPackage(m_prefix, ShippedEntries());
  const std::string path = WritePackage(bytes);

  struct Case {
    std::string product;
    int firmware, config;  // indices into ShippedEntries()
  };
  // Matching is by substring of the models text: "mo Sal" lies inside "Salmo Salner", while "" and
  // "l" match both models, and then the first model in the table, Pellam Pellor, wins.
  const std::vector<Case> cases = {
      {"Pellam Pellor", 0, 1}, {"Pellor", 0, 1}, {"Pell", 0, 1}, {"Salner", 2, 3},
      {"mo Sal", 2, 3},        {"Salmo", 2, 3},  {"", 0, 1},     {"l", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("product '" + c.product + "'");
    CUpdatePackage package;
    ASSERT_TRUE(package.FindPackageEntries(c.product, path));
    const RawEntry& fw = ShippedEntries()[c.firmware];
    const RawEntry& cf = ShippedEntries()[c.config];
    // EntryCount is the table's full count, 4, whichever model is chosen.
    EXPECT_EQ(package.EntryCount(), 4);
    EXPECT_EQ(Extracted(package), std::make_pair(fw.data, cf.data));
    EXPECT_EQ(package.NewVersion(), fw.version);
    EXPECT_EQ(package.VersionLimit(), fw.limit);
    EXPECT_EQ(package.ConfigVersion(), cf.version);
    EXPECT_EQ(package.FirmwareEntry().Models(), fw.models);
    EXPECT_EQ(package.ConfigEntry().kind, 1u);
  }

  // The table starts 292 bytes before the end and reads back byte for byte.
  CPackageFile file;
  ASSERT_TRUE(file.Open(path));
  CPackageTable table;
  ASSERT_TRUE(table.Read(file)) << table.Error();
  // With 4 entries of 72 bytes and the 4-byte count at the very end, the table starts 4 * 72 + 4 =
  // 292 bytes before the end.
  EXPECT_EQ(table.TableStart(), bytes.size() - 292);
  for (std::size_t i = 0; i < table.Entries().size(); ++i) {
    const auto raw = table.Entries()[i].ToBytes();
    // Entry i sits at TableStart + 72 * i, and ToBytes must reproduce those 72 bytes exactly.
    EXPECT_EQ(std::string(raw.begin(), raw.end()), bytes.substr(table.TableStart() + 72 * i, 72)) << i;
  }
}

TEST_F(UpdatePackageTest, NamesThatNoEntryContainsMatchNothing) {
  const std::string path = WritePackage(BuildPackage(m_prefix, ShippedEntries()));
  // Matching is case-sensitive and uses the whole given name: a doubled space, extra words or a
  // trailing x make it no substring of any entry.
  for (const std::string product : {"pellam", "PELLAM", "Pellam  Pellor", "Pellam Pellor Salmo", "Pellorx"}) {
    CUpdatePackage package;
    EXPECT_FALSE(package.FindPackageEntries(product, path)) << product;
    EXPECT_TRUE(package.FirmwareFile().empty());
  }
  // A failed search leaves no extracted file behind.
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(UpdatePackageTest, OfTwoMatchingEntriesOfOneKindTheOneNearestTheTableStartWins) {
  const std::string path =
      WritePackage(BuildPackage(m_prefix, {
                                              {"Pellam", 0, "App. 1.0.0.1", "NO LIMIT", "fw A"},
                                              {"Pellam Pellor", 0, "App. 1.0.0.2", "NO LIMIT", "fw B"},
                                              {"Pellor", 1, "1.1", "", "cfg C"},
                                              {"Pellam Pellor", 1, "1.2", "", "cfg D"},
                                          }));
  CUpdatePackage package;
  // For "Pellam", firmware A is the first of the two matching firmware entries; of the
  // configurations only D contains "Pellam", because C's models text "Pellor" does not.
  ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
  EXPECT_EQ(Extracted(package), std::make_pair(std::string("fw A"), std::string("cfg D")));
  EXPECT_EQ(package.NewVersion(), "App. 1.0.0.1");
  // For "Pellor", A doesn't match, so B is chosen; C and D both match, and C comes first.
  ASSERT_TRUE(package.FindPackageEntries("Pellor", path));
  EXPECT_EQ(Extracted(package), std::make_pair(std::string("fw B"), std::string("cfg C")));
  EXPECT_EQ(package.NewVersion(), "App. 1.0.0.2");
  EXPECT_EQ(package.ConfigVersion(), "1.1");
}

TEST_F(UpdatePackageTest, ModelWithOnlyAConfigurationEntryGetsAnEmptyFirmwareFile) {
  const std::string path =
      WritePackage(BuildPackage(m_prefix, {
                                              {"Salmo", 0, "App. 1.0.0.0", "NO LIMIT", "salmo fw"},
                                              {"Salmo", 1, "1.0", "", "salmo cfg"},
                                              {"Pellam", 1, "2.0", "", "pellam cfg"},
                                          }));
  CUpdatePackage package;
  ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
  // Pellam's firmware slot stays empty: FirmwareEntry is a default PackageEntry and NewVersion is
  // blank.
  EXPECT_EQ(Extracted(package), std::make_pair(std::string(), std::string("pellam cfg")));
  EXPECT_EQ(package.FirmwareEntry(), PackageEntry{});
  EXPECT_EQ(package.NewVersion(), "");

  // Another model's firmware chosen earlier in the same run never comes
  // along for this one.
  ASSERT_TRUE(package.FindPackageEntries("Salmo", path));
  EXPECT_EQ(Extracted(package).first, "salmo fw");
  ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
  EXPECT_EQ(Extracted(package), std::make_pair(std::string(), std::string("pellam cfg")));
  EXPECT_EQ(package.NewVersion(), "");
  // The limit is cleared as well; it is not left over from Salmo's "NO LIMIT".
  EXPECT_EQ(package.VersionLimit(), "");
  EXPECT_EQ(package.ConfigVersion(), "2.0");
}

TEST_F(UpdatePackageTest, EntryOfAnotherKindCountsAsFoundAndExtractsNothing) {
  const std::string path =
      WritePackage(BuildPackage(m_prefix, {
                                              {"Pellam", 7, "9.9", "", "other data"},
                                              {"Salmo", 0, "App. 1.0.0.0", "NO LIMIT", "salmo fw"},
                                          }));
  CUpdatePackage package;
  // Kind 7 is neither firmware nor configuration, yet an entry matching "Pellam" is enough for the
  // search to succeed.
  ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
  EXPECT_EQ(Extracted(package), std::make_pair(std::string(), std::string()));
  // Both temporary files are still created, and both are empty.
  EXPECT_EQ(TempFiles().size(), 2u);
}

TEST_F(UpdatePackageTest, DataIsCopiedExactlyWhateverItsSizeAgainst1024ByteBlocks) {
  // Sizes on, just below and just above multiples of 1024, plus 0, would catch a copy that drops
  // or adds part of a block.
  for (std::uint32_t size : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 4096u, 5000u}) {
    SCOPED_TRACE("size " + std::to_string(size));
    // The firmware's data is followed by the configuration's, and that by
    // the table: a copy that runs on by a byte shows in either file.
    const RawEntry fw{"M", 0, "App. 1.0.0.0", "NO LIMIT", PatternBytes(size, size)};
    // A seed different from the firmware's, so that the two data blocks can be told apart.
    const RawEntry cf{"M", 1, "1.0", "", PatternBytes(size, size + 1)};
    const std::string path = WritePackage(BuildPackage(m_prefix, {fw, cf}));
    CUpdatePackage package;
    ASSERT_TRUE(package.FindPackageEntries("M", path));
    EXPECT_EQ(Extracted(package), std::make_pair(fw.data, cf.data));
  }
}

TEST_F(UpdatePackageTest, NoLimitIsRecognisedOnlyInExactlyThatForm) {
  // Only these exact eight bytes count as no limit; every other form is still returned unchanged
  // by VersionLimit, as the loop checks.
  const std::vector<std::pair<std::string, bool>> limits = {
      {"NO LIMIT", true},
      {"no limit", false},
      {"No Limit", false},
      {" NO LIMIT", false},
      {"NO LIMIT ", false},
      {"NO  LIMIT", false},
      {"NO LIMITS", false},
      {"NO LIMIT\t", false},
      {"NO_LIMIT", false},
      {"", false},
      {"NO LIMIT            ", false},  // 20 bytes, no NUL
  };
  for (const auto& [limit, noLimit] : limits) {
    SCOPED_TRACE("limit '" + limit + "'");
    const std::string path = WritePackage(BuildPackage(m_prefix, {{"M", 0, "App. 1.0.0.0", limit, "fw"}}));
    CUpdatePackage package;
    ASSERT_TRUE(package.FindPackageEntries("M", path));
    EXPECT_EQ(package.VersionLimit(), limit);
    EXPECT_EQ(IsNoLimit(package.VersionLimit()), noLimit);
  }
}

TEST_F(UpdatePackageTest, TextFieldsWithoutNulAreReadAsTheirTwentyBytes) {
  // The size field behind the models reads "ZZ\0\0" as text: reading on past
  // the field would let "TZZ" match.
  const RawEntry fw{"ABCDEFGHIJKLMNOPQRST", 0, "App. 11111.22222.333", "NO LIMIT", PatternBytes(0x5a5a, 7)};
  const std::string path = WritePackage(BuildPackage(m_prefix, {fw}));
  CUpdatePackage package;
  EXPECT_FALSE(package.FindPackageEntries("TZZ", path));
  ASSERT_TRUE(package.FindPackageEntries("ABCDEFGHIJKLMNOPQRST", path));
  EXPECT_EQ(package.FirmwareEntry().Models(), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(package.NewVersion(), "App. 11111.22222.333");
  // Even this large data block (0x5a5a bytes) extracts byte for byte.
  EXPECT_EQ(Extracted(package).first, fw.data);
}

TEST_F(UpdatePackageTest, FileWithoutAValidPackageIsRefusedLeavingNoFilesAndTheEarlierSelection) {
  const std::string good = BuildPackage(m_prefix, ShippedEntries());
  const std::uint32_t goodSize = static_cast<std::uint32_t>(good.size());
  const std::uint32_t tableStart = goodSize - 292;
  auto withCount = [&](std::uint32_t count) {
    std::string bytes = good;
    // The entry count is the last 4 bytes of the file, little-endian.
    PutLe32(bytes, bytes.size() - 4, count);
    return bytes;
  };
  // Entry 2 (0-based) of the shipped table with its size and offset replaced.
  auto withEntry = [&](std::uint32_t size, std::uint32_t offset) {
    std::string bytes = good;
    // Within a 72-byte entry, the data size is at offset 20 and the data offset at offset 24.
    PutLe32(bytes, tableStart + 2 * 72 + 20, size);
    PutLe32(bytes, tableStart + 2 * 72 + 24, offset);
    return bytes;
  };
  // Entry 2's data starts after the prefix and the data of entries 0 and 1, which lie back to
  // back.
  const std::uint32_t thirdOffset = static_cast<std::uint32_t>(
      m_prefix.size() + ShippedEntries()[0].data.size() + ShippedEntries()[1].data.size());
  const std::uint32_t thirdSize = static_cast<std::uint32_t>(ShippedEntries()[2].data.size());

  // The bytes before the table are 0xff, so a count one too large makes
  // them an entry whose data lies at 0xffffffff.
  std::vector<RawEntry> entries = ShippedEntries();
  entries.push_back({"Other", 1, "1.0", "", std::string(100, '\xff')});
  // Five entries are written with a count of 6; the extra entry's 100 bytes of 0xff are more than
  // the 72 bytes an entry takes.
  std::string withExtraCount = BuildPackage(m_prefix, entries, 6);

  struct Case {
    std::string name;
    std::string bytes;
  };
  // Three bytes can't hold the 4-byte count; 71 + 4 = 75 bytes is one short of one entry plus the
  // count; (goodSize - 4) / 72 + 1 is the smallest count the file's length can't hold; "data
  // reaching into the table" ends one byte past the table start; 0xffffff00 + 0x200 = 0x100000100,
  // which becomes 0x100 if added in 32 bits.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"three bytes", "\x01\0\0"},
      {"count 1 in a 75-byte file", std::string(71, 'x') + std::string("\x01\0\0\0", 4)},
      {"plain program bytes", m_prefix},
      {"count 0", withCount(0)},
      {"count 0xffffffff", withCount(0xffffffffu)},
      {"count 0x80000000", withCount(0x80000000u)},
      {"count one more than the file holds", withCount((goodSize - 4) / 72 + 1)},
      {"count one more than the entries", withExtraCount},
      {"data offset at the end of the file", withEntry(1, goodSize)},
      {"data offset beyond the file", withEntry(0, 0xfffffff0u)},
      {"data reaching into the table", withEntry(tableStart - thirdOffset + 1, thirdOffset)},
      {"size beyond the file", withEntry(0xffffffffu, thirdOffset)},
      {"offset plus size beyond 32 bits", withEntry(0x200, 0xffffff00u)},
      {"other entries fine, the bad one names another model", withEntry(thirdSize, goodSize)},
  };

  // An earlier selection from another file, which must survive.
  CUpdatePackage package;
  // A good package under another name, selected for Salmo, supplies a selection and two temporary
  // files that every refusal below must leave untouched.
  const std::string earlier = WritePackage(good, "earlier");
  ASSERT_TRUE(package.FindPackageEntries("Salmo", earlier));
  const std::vector<std::string> earlierFiles = TempFiles();
  ASSERT_EQ(earlierFiles.size(), 2u);
  const std::string earlierFirmware = package.FirmwareFile();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WritePackage(c.bytes, "bad");
    CPackageFile file;
    ASSERT_TRUE(file.Open(path));
    CPackageTable table;
    // Read itself refuses each case and gives a reason.
    EXPECT_FALSE(table.Read(file));
    EXPECT_FALSE(table.Error().empty());
    // Not even "", which matches any model, gets through, so the whole table is refused and not
    // only the entry a product would use; in the last case the bad entry is Salmo's firmware, yet
    // "Pellam" fails too.
    for (const std::string product : {"", "Pellam", "Salmo"}) {
      EXPECT_FALSE(package.FindPackageEntries(product, path));
    }
    // The earlier selection survives: the same temporary files, the same firmware path and
    // version, the count 4, and Salmo's firmware data still readable.
    EXPECT_EQ(TempFiles(), earlierFiles);
    EXPECT_EQ(package.FirmwareFile(), earlierFirmware);
    EXPECT_EQ(package.NewVersion(), "App. 1.4.0.2");
    EXPECT_EQ(package.EntryCount(), 4);
    EXPECT_EQ(ReadWholeFile(earlierFirmware), ShippedEntries()[2].data);
  }
  // A missing path, a folder and an endless device file are refused as well.
  for (const std::string& path : {m_scratch / "missing", m_scratch.Path(), std::string("/dev/zero")}) {
    EXPECT_FALSE(package.FindPackageEntries("", path)) << path;
  }
  EXPECT_EQ(TempFiles(), earlierFiles);
}

TEST_F(UpdatePackageTest, RunningProgramWithoutPackageFindsNothing) {
  CUpdatePackage package;
  // Called without a path; the test expects nothing to be found in the running test program and no
  // temporary file to appear.
  EXPECT_FALSE(package.FindPackageEntries(""));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(UpdatePackageTest, TemporaryFilesArePrivateAndOnlyTheCurrentPairOutlivesAnotherExtraction) {
  const std::string path = WritePackage(BuildPackage(m_prefix, ShippedEntries()));
  std::vector<std::string> first;
  {
    CUpdatePackage package;
    ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
    first = {package.FirmwareFile(), package.ConfigFile()};
    for (const std::string& name : first) {
      EXPECT_EQ(fs::path(name).parent_path(), fs::path(TempDir()));
      // rfind at position 0 tests for a "C2G" prefix.
      EXPECT_EQ(fs::path(name).filename().string().rfind("C2G", 0), 0u) << name;
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0);
      // Only the owner may read and write an extracted file.
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    EXPECT_NE(first[0], first[1]);

    // A second extraction removes the first pair and leaves only its own.
    ASSERT_TRUE(package.FindPackageEntries("Salmo", path));
    EXPECT_FALSE(fs::exists(first[0]));
    EXPECT_FALSE(fs::exists(first[1]));
    std::vector<std::string> second = {package.FirmwareFile(), package.ConfigFile()};
    std::sort(second.begin(), second.end());
    EXPECT_EQ(TempFiles(), second);
    EXPECT_EQ(Extracted(package), std::make_pair(ShippedEntries()[2].data, ShippedEntries()[3].data));
  }
  // Destroying the package removes its files too.
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(UpdatePackageTest, UnusableTemporaryDirectoryExtractsNothingAndChangesNoVersion) {
  const std::string path = WritePackage(BuildPackage(m_prefix, ShippedEntries()));
  ::setenv("TMPDIR", (m_scratch / "missing").c_str(), 1);
  CUpdatePackage package;
  // The entries are still found, but without files no version is reported either.
  ASSERT_TRUE(package.FindPackageEntries("Pellam", path));
  EXPECT_EQ(package.FirmwareFile(), "");
  EXPECT_EQ(package.ConfigFile(), "");
  EXPECT_EQ(package.NewVersion(), "");
  EXPECT_EQ(package.ConfigVersion(), "");
}

TEST_F(UpdatePackageTest, WithoutTmpdirTheFilesGoToTmp) {
  const std::string path = WritePackage(BuildPackage(m_prefix, ShippedEntries()));
  ::unsetenv("TMPDIR");
  std::string firmware;
  {
    CUpdatePackage package;
    ASSERT_TRUE(package.FindPackageEntries("Salmo", path));
    firmware = package.FirmwareFile();
    EXPECT_EQ(firmware.rfind("/tmp/C2G", 0), 0u) << firmware;
    EXPECT_EQ(ReadWholeFile(firmware), ShippedEntries()[2].data);
  }
  // A file in /tmp is removed when the package is destroyed, just as one in TMPDIR is.
  EXPECT_FALSE(fs::exists(firmware));
}

}  // namespace
