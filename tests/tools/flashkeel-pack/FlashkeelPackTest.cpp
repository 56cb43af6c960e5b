// flashkeel-pack through its command line, on copies of real programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PackageBuilder.h"
#include "RunProgram.h"
#include "ScratchDir.h"
#include "SmallFileSystem.h"

namespace fs = std::filesystem;

namespace {

// The programs run by Tool and by the packed-program checks; both paths come from macros set
// outside this file, and each test copies a program rather than packing it in place.
const std::string kTool = FLASHKEEL_PACK_BIN;
const std::string kProbe = PACK_PROBE_BIN;

// A valid S-record file: S0 header, S2 records of 16 bytes from 0x010000 on,
// S9 end, CR LF line ends.
std::string SRecords(unsigned seed, int lines) {
  // Builds one record as text: the type, then the count byte, body and checksum as two upper-case
  // hex digits each. The count is body.size() + 1 because the checksum is counted too. For the S0
  // header body {00 00 'H' 'D' 'R'}, the count is 6, the sum is 6 + 0x48 + 0x44 + 0x52 = 0xE4, and
  // the checksum is 0x1B, so the record is "S00600004844521B".
  const auto record = [](const char* type, const std::vector<unsigned char>& body) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text = type;
    // The sum starts at the count byte, so the loop below starts at index 1 and does not add the
    // count a second time.
    unsigned sum = static_cast<unsigned>(body.size() + 1);
    std::vector<unsigned char> all{static_cast<unsigned char>(body.size() + 1)};
    all.insert(all.end(), body.begin(), body.end());
    for (std::size_t i = 1; i < all.size(); ++i) sum += all[i];
    // The checksum is the one's complement of the sum's low byte; the cast to unsigned char drops
    // the higher bits.
    all.push_back(static_cast<unsigned char>(~sum));
    for (unsigned char b : all) {
      text += hex[b >> 4];
      text += hex[b & 0xf];
    }
    return text + "\r\n";
  };
  // Sizes follow from the record layout. The 7-byte S0 is 18 characters with CR LF, each 21-byte
  // S2 is 46, and the S9 is 12. So SRecords(1, 60) is 18 + 60 * 46 + 12 = 2790 bytes, and
  // SRecords(3, 7) is 352 bytes, which are the sizes the extract cases expect.
  std::string text = record("S0", {0x00, 0x00, 'H', 'D', 'R'});
  for (int line = 0; line < lines; ++line) {
    const unsigned address = 0x010000 + 16 * static_cast<unsigned>(line);
    std::vector<unsigned char> body{static_cast<unsigned char>(address >> 16),
                                    static_cast<unsigned char>(address >> 8),
                                    static_cast<unsigned char>(address)};
    // Each line gets a seed of its own, built from the file's seed, so the data lines of one file
    // differ and files with different seeds differ.
    for (char c : PatternBytes(16, seed * 1000 + static_cast<unsigned>(line)))
      body.push_back(static_cast<unsigned char>(c));
    text += record("S2", body);
  }
  return text + record("S9", {0x00, 0x00});
}

// One --entry as the tests give it: the text values of its fields, the bytes of its file, and the
// name that Fields writes them under.
struct InputEntry {
  std::string models, kind, version, limit;  // limit empty: no limit= field
  std::string data;
  std::string fileName;
};

// Fixture for every test here: a scratch folder per test, with a "tmp" folder inside it that
// TMPDIR points at, so that each test can check that the tool left no temporary file behind.
class FlashkeelPackTest : public ::testing::Test {
 protected:
  // The earlier TMPDIR is kept so that TearDown can restore it, or unset it when there was none.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) m_oldTmpdir = old;
    fs::create_directory(TempDir());
    // The tool and the probe put their temporary files here.
    ::setenv("TMPDIR", TempDir().c_str(), 1);
  }
  // Restores TMPDIR so that the next test, or code outside these tests, does not get this test's
  // scratch folder.
  void TearDown() override {
    if (m_oldTmpdir) {
      ::setenv("TMPDIR", m_oldTmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // The folder that TMPDIR names while a test runs; TempDirEmpty checks that it holds nothing.
  std::string TempDir() const { return m_dir / "tmp"; }
  bool TempDirEmpty() const { return fs::is_empty(TempDir()); }

  // Runs the tool with `args`, giving RunProgram the scratch folder.
  RunResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    return RunProgram(args, m_dir.Path());
  }

  // The entry's --entry fields. Writes its data into a folder of its own, so
  // that fields made in advance do not overwrite each other's files.
  std::string Fields(const InputEntry& e) {
    // Each call takes the next counter value, so the folders are input1, input2 and so on. The
    // outputs test expects exactly input1 and input2 after its SetUp, because that SetUp makes two
    // entries.
    const std::string folder = m_dir / ("input" + std::to_string(++m_inputs));
    fs::create_directory(folder);
    const std::string path = folder + "/" + e.fileName;
    WriteWholeFile(path, e.data);
    std::string fields = "models=" + e.models + ",kind=" + e.kind + ",version=" + e.version;
    // An empty limit leaves the field out altogether; it is not sent as "limit=". This is how
    // config entries are given, and how the "firmware without limit" case is made.
    if (!e.limit.empty()) fields += ",limit=" + e.limit;
    return fields + ",file=" + path;
  }

  // Calls "build IN OUT" with one "--entry FIELDS" pair per entry, in the order given; the list
  // and extract checks depend on that order.
  RunResult Build(const std::string& in, const std::string& out, const std::vector<InputEntry>& entries) {
    std::vector<std::string> args = {"build", in, out};
    for (const InputEntry& e : entries) {
      args.push_back("--entry");
      args.push_back(Fields(e));
    }
    return Tool(args);
  }

  // Runs `program` copied into the scratch directory under `name`.
  std::string CopyProgram(const std::string& program, const std::string& name) {
    // std::filesystem::copy_file fails when the target already exists. The loop in the first test
    // therefore removes its copy at the end of each turn, because every turn copies to the same
    // name.
    const std::string path = m_dir / name;
    fs::copy_file(program, path);
    return path;
  }

  ScratchDir m_dir;
  std::optional<std::string> m_oldTmpdir;
  int m_inputs = 0;
};

// The package as it ships: two models, each firmware then configuration.
std::vector<InputEntry> ShippedInputs() {
  // Salmo's kinds are given as the numbers 0 and 1 and Pellam's as names. The list checks expect
  // names for all four, so both spellings must mean the same kind. The config sizes are 2048 and
  // 1500 bytes; the firmware sizes are 2790 and 352.
  return {
      {"Pellam Pellor", "firmware", "App. 2.5.10.1", "App. 2.0.0.0", SRecords(1, 60), "pellam.mot"},
      {"Pellam Pellor", "config", "3.0", "", PatternBytes(2048, 2), "pellam.cfg"},
      {"Salmo Salner", "0", "App. 1.4.0.2", "NO LIMIT", SRecords(3, 7), "salmo.mot"},
      {"Salmo Salner", "1", "2.1", "", PatternBytes(1500, 4), "salmo.cfg"},
  };
}

// Runs once with the probe program, which can read its own package, and once with /bin/true, a
// program that cannot.
TEST_F(FlashkeelPackTest, PackedProgramsStillRunAndReadBackByteForByte) {
  const std::vector<InputEntry> inputs = ShippedInputs();
  for (const std::string& program : {kProbe, std::string("/bin/true")}) {
    SCOPED_TRACE(program);
    const std::string in = CopyProgram(program, "program");
    const std::string out = m_dir / "packed";
    const RunResult build = Build(in, out, inputs);
    ASSERT_EQ(build.status, 0) << build.err;
    EXPECT_EQ(build.err, "");

    // The program's bytes come first, unchanged, and it stays executable.
    const std::string programBytes = ReadWholeFile(in);
    const std::string packed = ReadWholeFile(out);
    // Checked first, so that the prefix comparison below compares the whole program and not a
    // shorter package.
    ASSERT_GT(packed.size(), programBytes.size());
    EXPECT_EQ(packed.substr(0, programBytes.size()), programBytes);
    // The package keeps the permission bits of the input, which is why it can still be run right
    // after.
    EXPECT_EQ(fs::status(out).permissions(), fs::status(in).permissions());
    const RunResult run = RunProgram({out}, m_dir.Path());
    EXPECT_EQ(run.status, 0);
    if (program == kProbe) {
      EXPECT_EQ(run.out, "pack-probe running\n");
    }

    // list: one line per entry, data back to back behind the program.
    std::string expected;
    std::string json = "{\"file\": \"" + out + "\", \"count\": 4, \"table_offset\": ";
    std::string jsonEntries;
    // Entry data follows the program with no gaps, so each entry's offset is the program's size
    // plus the sizes of the entries before it.
    std::size_t offset = programBytes.size();
    // The list shows kind names whatever spelling was given at build time, so index 2 is
    // "firmware" even though it was given as "0".
    const char* kinds[] = {"firmware", "config", "firmware", "config"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const InputEntry& e = inputs[i];
      // Tab-separated fields: models, kind, size, offset, version and limit. A config has no
      // limit, so its line ends in a tab followed by a newline.
      expected += e.models + "\t" + kinds[i] + "\t" + std::to_string(e.data.size()) + "\t" +
                  std::to_string(offset) + "\t" + e.version + "\t" + e.limit + "\n";
      // Entries alternate firmware and config, so the numeric kind is i % 2. The first entry has
      // no leading comma.
      jsonEntries += std::string(i ? ",\n  " : "\n  ") + "{\"models\": \"" + e.models +
                     "\", \"kind\": " + std::to_string(i % 2) + ", \"kind_name\": \"" + kinds[i] +
                     "\", \"size\": " + std::to_string(e.data.size()) +
                     ", \"offset\": " + std::to_string(offset) + ", \"version\": \"" + e.version +
                     "\", \"limit\": \"" + e.limit + "\"}";
      offset += e.data.size();
    }
    // After the loop, `offset` is the end of the data, which is also where the table starts. The
    // table is four 72-byte entries followed by a 4-byte count. With 6690 data bytes, the package
    // is program + 6690 + 292 bytes.
    EXPECT_EQ(offset + 4 * 72 + 4, packed.size());
    // The table offset is the end of the data.
    json += std::to_string(offset) + ", \"entries\": [" + jsonEntries + "\n]}\n";
    const RunResult list = Tool({"list", out});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, expected);
    const RunResult listJson = Tool({"list", "--json", out});
    EXPECT_EQ(listJson.status, 0) << listJson.err;
    EXPECT_EQ(listJson.out, json);

    // extract: the updater's selection, byte for byte.
    struct Case {
      std::string product;
      std::size_t firmware, config;
      std::string text;
    };
    // Each case is a product name, the indices of the firmware and config entries that extraction
    // should pick, and the expected report. "D/" stands for the output folder and is replaced
    // before the comparison.
    const std::vector<Case> cases = {
        {"Pell", 0, 1,
         "firmware: App. 2.5.10.1, limit App. 2.0.0.0, 2790 bytes -> D/firmware\n"
         "config: 3.0, 2048 bytes -> D/config\n"},
        {"Salner", 2, 3,
         "firmware: App. 1.4.0.2, limit NO LIMIT, 352 bytes -> D/firmware\n"
         "config: 2.1, 1500 bytes -> D/config\n"},
    };
    for (const Case& c : cases) {
      const std::string dir = m_dir / ("extract-" + c.product);
      const RunResult extract = Tool({"extract", out, c.product, dir});
      ASSERT_EQ(extract.status, 0) << extract.err;
      // Swaps every "D/" in the expected text for this case's folder followed by a slash.
      EXPECT_EQ(extract.out, std::regex_replace(c.text, std::regex("D/"), dir + "/"));
      EXPECT_EQ(ReadWholeFile(dir + "/firmware"), inputs[c.firmware].data);
      EXPECT_EQ(ReadWholeFile(dir + "/config"), inputs[c.config].data);
      // Removed so that the next program's turn starts with no folder of the same name.
      fs::remove_all(dir);
    }

    // The packed program finds its own package as the updater will.
    if (program == kProbe) {
      const std::string dir = m_dir / "probe-out";
      fs::create_directory(dir);
      // The probe takes its own path, a product and a folder; it should print what it chose and
      // write both files as extract does.
      const RunResult probe = RunProgram({out, "Salmo", dir}, m_dir.Path());
      ASSERT_EQ(probe.status, 0) << probe.err;
      EXPECT_EQ(probe.out, "count 4\nfirmware App. 1.4.0.2\nlimit NO LIMIT\nconfig 2.1\n");
      EXPECT_EQ(ReadWholeFile(dir + "/firmware"), inputs[2].data);
      EXPECT_EQ(ReadWholeFile(dir + "/config"), inputs[3].data);
      // A product that no entry names makes the probe exit with status 3.
      EXPECT_EQ(RunProgram({out, "Ostra", dir}, m_dir.Path()).status, 3);
      fs::remove_all(dir);
    }
    // Checked after all runs of this turn, build, list and extract alike, so that no temporary
    // file is left by any of them.
    EXPECT_TRUE(TempDirEmpty());
    fs::remove(in);
    fs::remove(out);
  }
}

TEST_F(FlashkeelPackTest, ExtractFollowsTheUpdatersSelection) {
  const std::string in = CopyProgram("/bin/true", "program");
  const std::string out = m_dir / "packed";
  const RunResult build =
      Build(in, out,
            {
                {"Pellam", "firmware", "App. 1.0.0.1", "NO LIMIT", SRecords(5, 3), "a.mot"},
                {"Pellam Pellor", "firmware", "App. 1.0.0.2", "NO LIMIT", SRecords(6, 3), "b.mot"},
                {"Ketrin", "config", "7.1.2", "", PatternBytes(1024, 7), "k.cfg"},
            });
  ASSERT_EQ(build.status, 0) << build.err;

  const RunResult pellam = Tool({"extract", out, "Pellam", m_dir / "p", "--json"});
  ASSERT_EQ(pellam.status, 0) << pellam.err;
  EXPECT_NE(pellam.out.find(
                "\"firmware\": {\"selected\": true, \"models\": \"Pellam\", \"version\": \"App. 1.0.0.1\""),
            std::string::npos)
      << pellam.out;
  // The configuration for Pellam is reported as not selected and has size 0.
  EXPECT_NE(pellam.out.find("\"config\": {\"selected\": false, \"size\": 0"), std::string::npos)
      << pellam.out;
  EXPECT_EQ(ReadWholeFile(m_dir / "p/firmware"), SRecords(5, 3));
  // The config file exists but is empty, because no Pellam config is in the package.
  EXPECT_EQ(ReadWholeFile(m_dir / "p/config"), "");

  const RunResult ketrin = Tool({"extract", out, "Ketrin", m_dir / "k"});
  ASSERT_EQ(ketrin.status, 0) << ketrin.err;
  EXPECT_EQ(ketrin.out, "firmware: no entry, 0 bytes -> " + (m_dir / "k/firmware") +
                            "\nconfig: 7.1.2, 1024 bytes -> " + (m_dir / "k/config") + "\n");
  EXPECT_EQ(ReadWholeFile(m_dir / "k/firmware"), "");
  EXPECT_EQ(ReadWholeFile(m_dir / "k/config"), PatternBytes(1024, 7));

  // Lowercase "pellam" matches nothing. This fails with status 1, writes nothing to standard
  // output, and does not create the folder.
  const RunResult none = Tool({"extract", out, "pellam", m_dir / "n"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "flashkeel-pack: " + out + ": no entry names 'pellam' (3 entries; see flashkeel-pack list)\n");
  EXPECT_FALSE(fs::exists(m_dir / "n"));
  EXPECT_TRUE(TempDirEmpty());
}

TEST_F(FlashkeelPackTest, ListShowsAnyTableSafely) {
  // Written without the tool: a kind the tool would refuse, a models field
  // without NUL, bytes that are not printable.
  const std::string prefix = PatternBytes(500, 1);
  // A 20-character models field is one longer than build accepts. Kind 7 has no name, so it is
  // shown as "7". The data "xyz" gives size 3 at offset 500, which is the prefix length.
  std::vector<RawEntry> raw = {RawEntry("ABCDEFGHIJKLMNOPQRST", 7, "v\t1\\", "\x01\xff", "xyz")};
  const std::string path = m_dir / "odd";
  WriteWholeFile(path, BuildPackage(prefix, raw));
  const RunResult list = Tool({"list", path});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "ABCDEFGHIJKLMNOPQRST\t7\t3\t500\tv\\x091\\\\\t\\x01\\xff\n");
  const RunResult json = Tool({"list", path, "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(
      json.out.find("\"models\": \"ABCDEFGHIJKLMNOPQRST\", \"kind\": 7, \"kind_name\": \"7\", \"size\": 3, "
                    "\"offset\": 500, \"version\": \"v\\u00091\\\\\", \"limit\": \"\\u0001\\u00ff\"}"),
      std::string::npos)
      << json.out;
}

TEST_F(FlashkeelPackTest, FilesWithoutAValidPackageAreRefused) {
  // A valid package with one entry after a 1000-byte prefix. Its table starts at 1004, which is
  // 0x3ec, and it is 1080 bytes long, which is 0x438.
  const std::string good = BuildPackage(PatternBytes(1000, 2), {RawEntry("M", 1, "1.0", "", "data")});
  std::string badOffset = good;
  // The last entry starts 76 bytes before the end, and its data offset is at byte 24 within it.
  // Setting that offset to the file size, 0x438, makes the data end at 0x43c, past the table start
  // 0x3ec, which the reason text expects.
  PutLe32(badOffset, good.size() - 4 - 72 + 24, static_cast<std::uint32_t>(good.size()));
  struct Case {
    std::string name, bytes, reason;
  };
  // A package is at least one 72-byte entry plus the 4-byte count, hence 76 bytes. The program and
  // truncated cases both fail when the entry count is read.
  const std::vector<Case> cases = {
      {"program", ReadWholeFile("/bin/true"), "entry count at offset"},
      {"empty", "", "file is 0 bytes, too short for a package (at least 76 bytes)"},
      {"truncated", good.substr(0, good.size() - 1), "entry count at offset"},
      {"bad-offset", badOffset,
       "entry 1 of 1 (at offset 0x3ec): data at offset 0x438 with size 4 ends at 0x43c, "
       "expected to end by the table start 0x3ec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir / c.name;
    WriteWholeFile(path, c.bytes);
    // List, JSON list and extract must all reject the file the same way: status 1, no output, and
    // one line of error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", path},
                                                 {"list", "--json", path},
                                                 {"extract", path, "", m_dir / "x"}}) {
      const RunResult r = Tool(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.out, "");
      // rfind with position 0 only matches at the start, so this checks that the error begins with
      // the tool name, the path and the fixed phrase.
      EXPECT_EQ(r.err.rfind("flashkeel-pack: " + path + ": no valid package: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      // The first newline must be the last character, so the message is exactly one line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
  }
  // Extract never got as far as making its folder.
  EXPECT_FALSE(fs::exists(m_dir / "x"));
  EXPECT_TRUE(TempDirEmpty());
  EXPECT_EQ(Tool({"list", m_dir / "missing"}).err,
            "flashkeel-pack: " + (m_dir / "missing") + ": No such file or directory\n");
}

// Each bad call must fail with status 2 for usage errors or status 1 for problems in a file, print
// one line of error, and leave an OUT that already exists untouched.
TEST_F(FlashkeelPackTest, BuildRefusesBadInputsAndKeepsTheOldOutput) {
  const std::string in = CopyProgram("/bin/true", "program");
  const std::string out = m_dir / "packed";
  const InputEntry fw{"Pellam", "firmware", "App. 1.0.0.0", "NO LIMIT", SRecords(1, 2), "fw.mot"};
  const InputEntry cfg{"Pellam", "config", "1.0", "", "cfg", "c.cfg"};
  // Returns a changed copy of an entry, leaving fw and cfg as they are for the other cases.
  auto with = [](InputEntry e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "build"
    int status;
    std::string message;
  };
  // Fields writes each entry's file while this list is built, before any run. Each call gets its
  // own folder, so the same file name used by several cases is not overwritten.
  const std::vector<Case> cases = {
      {"no entry", {in, out}, 2, "build needs at least one --entry"},
      {"no out", {in, "--entry", Fields(fw)}, 2, "build needs IN and OUT"},
      {"unknown option", {in, out, "--entrys", Fields(fw)}, 2, "build: unknown option '--entrys'"},
      {"kind",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.kind = "driver"; }))},
       2,
       "--entry 1: kind 'driver', expected firmware (0) or config (1)"},
      {"models length",
       {in, out, "--entry", Fields(cfg), "--entry",
        Fields(with(fw, [](auto& e) { e.models = "Pellam Pellor Salmon"; }))},
       2,
       "--entry 2: models 'Pellam Pellor Salmon' is 20 characters, expected at most 19"},
      {"models spaces",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.models = "Pellam  Pellor"; }))},
       2,
       "models 'Pellam  Pellor', expected model names of printable ASCII separated by single spaces"},
      {"firmware version",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.version = "2.5.10.1"; }))},
       2,
       "version '2.5.10.1', expected \"App. \" and four dotted numbers, as in App. 2.5.10.1"},
      {"config version",
       {in, out, "--entry", Fields(with(cfg, [](auto& e) { e.version = "App. 1.0.0.0"; }))},
       2,
       "version 'App. 1.0.0.0', expected one to five dotted numbers, as in 3.0"},
      {"config limit",
       {in, out, "--entry", Fields(with(cfg, [](auto& e) { e.limit = "NO LIMIT"; }))},
       2,
       "limit 'NO LIMIT' given for a config entry, expected none"},
      {"firmware without limit",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.limit = ""; }))},
       2,
       "field limit missing"},
      {"limit spelling",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.limit = "No Limit"; }))},
       2,
       "limit 'No Limit', expected \"App. \" and four dotted numbers, or exactly NO LIMIT"},
      {"unknown field", {in, out, "--entry", Fields(fw) + ",colour=red"}, 2, "unknown field 'colour'"},
      {"twice", {in, out, "--entry", Fields(fw) + ",kind=config"}, 2, "field kind given twice"},
      {"no file",
       {in, out, "--entry", "models=M,kind=config,version=1,file=" + (m_dir / "nothing")},
       1,
       (m_dir / "nothing") + ": No such file or directory"},
      {"empty file",
       {in, out, "--entry", Fields(with(cfg, [](auto& e) { e.data = ""; }))},
       1,
       "c.cfg: file is empty, expected the entry's data"},
      {"intel hex",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.data = ":00000001FF\r\n"; }))},
       1,
       "fw.mot: line 1 starts with ':', expected 'S' (a Motorola S-record file)"},
      {"lf only",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.data = "S0030000FC\r\nS9030000FC\n"; }))},
       1,
       "fw.mot: line 2 ends with LF alone, expected CR LF"},
      {"empty line",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.data = "S0030000FC\r\n\r\nS9"; }))},
       1,
       "fw.mot: line 2 is empty, expected an S-record"},
      {"bad checksum",
       {in, out, "--entry",
        Fields(with(fw, [](auto& e) { e.data = "S0030000FC\r\nS2080100000102030400\r\nS9030000FC\r\n"; }))},
       1,
       "fw.mot: Error in line 2: CheckSum error !"},
      {"no data",
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.data = "S0030000FC\r\nS9030000FC\r\n"; }))},
       1,
       "fw.mot: holds no data records"},
      {"missing program",
       {m_dir / "no-program", out, "--entry", Fields(fw)},
       1,
       (m_dir / "no-program") + ": No such file or directory"},
  };
  // Written before the cases, so every failing build is checked against an OUT that holds other
  // content.
  WriteWholeFile(out, "previous release");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"build"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Tool(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("flashkeel-pack: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // The data check in the bad-checksum case is worked like this: the count 08, the address
    // 010000 and the data 01 02 03 04 sum to 0x13, so the checksum should be 0xEC, but the record
    // has 00.
    EXPECT_TRUE(ReadWholeFile(out) == "previous release");
  }

  // A program that carries a package already is refused.
  ASSERT_EQ(Build(in, out, {fw}).status, 0);
  // Building from a file that already holds a package must fail and must not create the new OUT.
  const RunResult again = Build(out, m_dir / "twice", {cfg});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "flashkeel-pack: " + out +
                           ": already carries a package of 1 entries, expected a program "
                           "without one\n");
  EXPECT_FALSE(fs::exists(m_dir / "twice"));
  // Nothing half-written is left beside OUT.
  for (const auto& item : fs::directory_iterator(m_dir.Path())) {
    EXPECT_EQ(item.path().filename().string().find(".packed."), std::string::npos) << item.path();
  }
}

// Outputs that are no plain file, and outputs that fail: OUT is written
// through symbolic links and into devices and pipes, a failure names the file
// and its cause, and nothing half-written or temporary stays.
class FlashkeelPackOutputs : public FlashkeelPackTest {
 protected:
  // Runs the base SetUp first, so TMPDIR and the scratch folder are in place before Fields writes
  // anything. The firmware is 214 bytes and the config 40000, so the package is 1000 + 40214 + 148
  // = 41362 bytes.
  void SetUp() override {
    FlashkeelPackTest::SetUp();
    // A small program, so that what a FIFO is sent fits in its buffer.
    m_program = m_dir / "program";
    WriteWholeFile(m_program, PatternBytes(1000, 9));
    ::chmod(m_program.c_str(), 0750);
    // These make input1 and input2, which the outputs test expects to find.
    m_entries = {Fields({"Pellam", "firmware", "App. 1.0.0.0", "NO LIMIT", SRecords(1, 4), "fw.mot"}),
                 Fields({"Pellam", "config", "1.0", "", PatternBytes(40000, 3), "c.cfg"})};
  }

  // Builds the same two entries into `out`, so every case writes the same package.
  RunResult Build(const std::string& out) {
    return Tool({"build", m_program, out, "--entry", m_entries[0], "--entry", m_entries[1]});
  }

  // A device node of the test's own where it may make one (mknod needs
  // privileges): minor 3 the null device, 7 the one whose writes fail. False
  // when it may not.
  static bool MakeNode(const std::string& path, unsigned minor) {
    // Major 1 is the memory device group that these minors refer to. A failed mknod falls back to
    // a FIFO or to the system's own device.
    return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, minor)) == 0;
  }

  std::string m_program;
  std::vector<std::string> m_entries;
};

// Builds once to a plain file to get the expected bytes, then builds onto each special target and
// checks what the target holds afterwards.
TEST_F(FlashkeelPackOutputs, BuildOntoLinksDevicesPipesAndFailingWrites) {
  const std::string plain = m_dir / "plain";
  ASSERT_EQ(Build(plain).status, 0);
  const std::string package = ReadWholeFile(plain);

  WriteWholeFile(m_dir / "target", "previous release");
  fs::create_symlink("target", m_dir / "link");
  // The link points at "made", which does not yet exist; building through it must create "made"
  // and keep the link.
  fs::create_symlink("made", m_dir / "dangling");
  fs::create_directory(m_dir / "dir");
  const std::string sink = m_dir / "sink";
  const bool node = MakeNode(sink, 3);
  int reader = -1;
  // Without a device node of its own, the test uses a FIFO, and reads from it at the end what the
  // two builds sent.
  if (!node) {
    ASSERT_EQ(::mkfifo(sink.c_str(), 0600), 0);
    reader = ::open(sink.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer's open returns
    ASSERT_GE(reader, 0);
  }
  fs::create_symlink("sink", m_dir / "to-sink");
  std::string full = m_dir / "full";
  if (!MakeNode(full, 7)) full = "/dev/full";

  struct Case {
    std::string name;
    std::string out;
    int status;
    std::string err;
  };
  // The FIFO, or the device, receives two builds: once directly and once through "to-sink".
  const Case cases[] = {
      {"symbolic link to a file", m_dir / "link", 0, ""},
      {"dangling symbolic link", m_dir / "dangling", 0, ""},
      {node ? "device node" : "FIFO", sink, 0, ""},
      {"symbolic link to it", m_dir / "to-sink", 0, ""},
      {"device that fails writes", full, 1,
       "flashkeel-pack: " + full + ": cannot write: No space left on device\n"},
      {"directory", m_dir / "dir", 1,
       "flashkeel-pack: " + (m_dir / "dir") + ": is a directory, expected a file\n"},
      {"missing directory", m_dir / "none/out", 1,
       "flashkeel-pack: " + (m_dir / "none/out") + ": cannot create: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Build(c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  EXPECT_TRUE(fs::is_symlink(m_dir / "link"));
  // Writing through the link replaced the target's content and gave it the program's permission
  // bits. The link itself stays a link.
  EXPECT_TRUE(ReadWholeFile(m_dir / "target") == package);
  EXPECT_EQ(fs::status(m_dir / "target").permissions(), fs::status(m_program).permissions());
  EXPECT_TRUE(fs::is_symlink(m_dir / "dangling"));
  EXPECT_TRUE(ReadWholeFile(m_dir / "made") == package);
  EXPECT_TRUE(node ? fs::is_character_file(sink) : fs::is_fifo(sink));
  EXPECT_TRUE(fs::is_character_file(full));
  // Reads everything left in the FIFO; each build's whole package must arrive, in order, with
  // nothing between them.
  if (reader >= 0) {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    ::close(reader);
    EXPECT_TRUE(got == package + package) << "both packages into the FIFO, whole";
  }
  EXPECT_TRUE(fs::is_empty(m_dir / "dir"));
  EXPECT_FALSE(fs::exists(m_dir / "none"));
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(m_dir.Path())) names.insert(item.path().filename().string());
  // "full" exists only when the test could make its own node; /dev/full lies outside the scratch
  // folder.
  std::set<std::string> expected = {"tmp",  "input1", "input2",   "program", "plain", "target",
                                    "link", "made",   "dangling", "dir",     "sink",  "to-sink"};
  if (full != "/dev/full") expected.insert("full");
  EXPECT_EQ(names, expected) << "no staging file stays";
  EXPECT_TRUE(TempDirEmpty());
}

// Extraction into targets that are not plain files inside a plain folder: a folder in the place of
// a file, a file in the place of DIR, links to a file and to a device, and a device whose writes
// fail.
TEST_F(FlashkeelPackOutputs, ExtractIntoPlacesThatAreNoPlainFolder) {
  const std::string packed = m_dir / "packed";
  ASSERT_EQ(Build(packed).status, 0);
  const std::string firmware = SRecords(1, 4);
  const std::string config = PatternBytes(40000, 3);

  const std::string hasFolder = m_dir / "has-folder";
  // "firmware" is a folder here, so writing the firmware file must fail before anything else is
  // written.
  fs::create_directories(hasFolder + "/firmware");
  const std::string isFile = m_dir / "is-file";
  WriteWholeFile(isFile, "a file");
  const std::string links = m_dir / "links";
  fs::create_directory(links);
  // The relative target resolves beside "links", so the firmware ends up in m_dir/fw-target.
  fs::create_symlink("../fw-target", links + "/firmware");
  std::string sink = m_dir / "sink";
  if (!MakeNode(sink, 3)) sink = "/dev/null";
  fs::create_symlink(sink, links + "/config");
  const std::string failing = m_dir / "failing";
  fs::create_directory(failing);
  std::string full = m_dir / "full";
  if (!MakeNode(full, 7)) full = "/dev/full";
  fs::create_symlink(full, failing + "/config");

  struct Case {
    std::string name;
    std::string dir;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"firmware is a folder", hasFolder, 1,
       "flashkeel-pack: " + hasFolder + "/firmware: is a directory, expected a file\n"},
      {"DIR is a file", isFile, 1, "flashkeel-pack: " + isFile + ": exists and is not a directory\n"},
      {"symbolic links to a file and a device", links, 0, ""},
      {"config into a device that fails writes", failing, 1,
       "flashkeel-pack: " + failing + "/config: cannot write: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Tool({"extract", packed, "Pellam", c.dir});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // On success the tool prints its report, which this test does not check; on failure it must
    // print nothing.
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_TRUE(fs::is_empty(hasFolder + "/firmware"));
  // Only the firmware folder is there; no config file was written beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(hasFolder), fs::directory_iterator()), 1) << "no config";
  EXPECT_EQ(ReadWholeFile(isFile), "a file");
  EXPECT_TRUE(fs::is_symlink(links + "/firmware"));
  EXPECT_EQ(ReadWholeFile(m_dir / "fw-target"), firmware);
  EXPECT_TRUE(fs::is_symlink(links + "/config"));
  EXPECT_TRUE(fs::is_character_file(sink));
  // The firmware had its name when the config failed: it goes again, so that
  // DIR never holds one kind without the other.
  EXPECT_FALSE(fs::exists(failing + "/firmware"));
  EXPECT_TRUE(fs::is_symlink(failing + "/config"));
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_TRUE(TempDirEmpty());
}

// A file system that fills up under OUT, under DIR, or under the temporary
// folder the updater's extraction uses: the real cause and the file, and
// nothing left.
TEST_F(FlashkeelPackOutputs, FullFileSystems) {
  const std::string packed = m_dir / "packed";
  ASSERT_EQ(Build(packed).status, 0);
  const std::string small = m_dir / "small";
  fs::create_directory(small);
  const std::string listing = m_dir / "listing";
  auto onSmall = [&](const std::string& mountPoint, const std::vector<std::string>& args) {
    return qor::test::RunOnSmallFileSystem(mountPoint, 16, args, listing);
  };

  const std::string out = small + "/out";
  // The shell first writes the 3 bytes "old" into OUT and then runs the build. The listing "out 3"
  // shows that a failed build leaves that content as it was.
  const std::vector<std::string> build = {
      "sh",        "-c",         "printf old > \"$1\" && shift && exec \"$@\"",
      "sh",        out,          kTool,
      "build",     m_program,    out,
      "--entry",   m_entries[0], "--entry",
      m_entries[1]};
  const qor::test::SmallFileSystemRun full = onSmall(small, build);
  // Without user and mount namespaces no tmpfs can be mounted, so the test is skipped rather than
  // failed.
  if (!full.mounted) GTEST_SKIP() << full.why;
  EXPECT_EQ(full.result.exitCode, 1);
  EXPECT_EQ(full.result.err, "flashkeel-pack: " + out + ": cannot write: No space left on device\n");
  EXPECT_EQ(full.listing, "out 3\n");

  const std::string dir = small + "/extracted";
  // Extraction into a folder on the full tmpfs must remove both the config and the folder it made,
  // so the listing is empty.
  const qor::test::SmallFileSystemRun extract = onSmall(small, {kTool, "extract", packed, "Pellam", dir});
  EXPECT_EQ(extract.result.exitCode, 1);
  EXPECT_EQ(extract.result.err,
            "flashkeel-pack: " + dir + "/config: cannot write: No space left on device\n");
  EXPECT_EQ(extract.listing, "") << "neither file, nor the folder made for them";

  // The temporary folder is larger: ThreadSanitizer's runtime keeps a file of
  // up to 512 KiB there. The configuration outgrows it whatever that takes.
  const std::string large = m_dir / "large";
  // The configuration here is 2 << 20 = 2097152 bytes, twice the 1024 KiB tmpfs mounted on the
  // temporary folder.
  ASSERT_EQ(Tool({"build", m_program, large, "--entry", m_entries[0], "--entry",
                  Fields({"Pellam", "config", "1.0", "", PatternBytes(2 << 20, 4), "c.cfg"})})
                .status,
            0);
  // The tmpfs is mounted on TempDir, which TMPDIR points at, so the temporary folder that extract
  // uses is the one that fills.
  const qor::test::SmallFileSystemRun temp = qor::test::RunOnSmallFileSystem(
      TempDir(), 1024, {kTool, "extract", large, "Pellam", m_dir / "extracted"}, listing);
  EXPECT_EQ(temp.result.exitCode, 1);
  EXPECT_EQ(temp.result.err, "flashkeel-pack: the config could not be extracted into " + TempDir() +
                                 ": expected 2097152 bytes, got 0: No space left on device\n");
  EXPECT_EQ(temp.listing, "");
  EXPECT_FALSE(fs::exists(m_dir / "extracted"));
}

// A table that the file's size allows but whose entries are not borne out is
// refused before any of it is kept, wherever the bad entry lies: a large file
// that carries no package costs little memory.
TEST_F(FlashkeelPackTest, AHugeTableThatIsNotBorneOutCostsLittleMemory) {
  // The file is sparse: ftruncate makes a 200 MiB file of holes, and only the count and one bad
  // entry are written. 2,700,000 entries of 72 bytes take 194,400,000 bytes, so the table starts
  // at 209715200 - 4 - 194400000 = 15315196.
  constexpr std::uint64_t kSize = 200ull << 20;
  constexpr std::uint32_t kCount = 2700000;
  const std::uint64_t tableStart = kSize - 4 - std::uint64_t{kCount} * 72;
  auto sparse = [&](const std::string& path, std::uint64_t badEntryAt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
    std::string entry(72, '\0');
    // In the entry, the size is at byte 20 and the data offset at byte 24. An offset of 0x7fffffff
    // lies past the table start, so this entry cannot be valid.
    PutLe32(entry, 20, 16);          // size
    PutLe32(entry, 24, 0x7fffffff);  // offset: beyond the table
    ASSERT_EQ(::pwrite(fd, entry.data(), entry.size(), static_cast<off_t>(badEntryAt)), 72);
    std::string count(4, '\0');
    PutLe32(count, 0, kCount);
    ASSERT_EQ(::pwrite(fd, count.data(), 4, static_cast<off_t>(kSize - 4)), 4);
    ::close(fd);
  };
  const std::string small = m_dir / "small";
  // A small package with the same kind of bad offset. Listing it gives the peak memory of a run
  // that fails early, and the huge files are measured against that.
  WriteWholeFile(small, BuildPackage(PatternBytes(100, 1), {RawEntry("M", 1, "1.0", "", "data")}, 1));
  std::string bad = ReadWholeFile(small);
  PutLe32(bad, bad.size() - 4 - 72 + 24, 0x7fffffff);
  WriteWholeFile(small, bad);
  const RunResult baseline = Tool({"list", small});
  ASSERT_EQ(baseline.status, 1);

  struct Case {
    const char* name;
    std::uint64_t badEntryAt;
    std::uint32_t number;
  };
  for (const Case& c :
       {Case{"first entry bad", tableStart, 1}, Case{"last entry bad", kSize - 4 - 72, kCount}}) {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir / "huge";
    sparse(path, c.badEntryAt);
    const RunResult r = Tool({"list", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no valid package: entry " + std::to_string(c.number) + " of 2700000"),
              std::string::npos)
        << r.err;
    // The whole table would be 185 MiB.
    EXPECT_LT(r.maxRssKiB - baseline.maxRssKiB, 32 * 1024) << "peak " << r.maxRssKiB << " KiB";
    // Removed before the next case writes a fresh file under the same name.
    fs::remove(path);
  }
}

TEST_F(FlashkeelPackTest, HelpEqualsTheReadmeUsage) {
  const std::string readme = ReadWholeFile(std::string(QOR_SOURCE_DIR) + "/tools/flashkeel-pack/README.md");
  std::smatch match;
  // Takes the text of the first fenced block after "## Usage"; every help form must print exactly
  // this text.
  ASSERT_TRUE(std::regex_search(readme, match, std::regex("## Usage\n\n```\n([^`]*)```\n")));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"build", "--help"},
                                               {"list", "-h"},
                                               {"extract", "--help"}}) {
    const RunResult r = Tool(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, match[1].str()) << args[0];
  }
  const RunResult version = Tool({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version line must be "flashkeel-pack (qorcom)" followed by three dotted numbers.
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("flashkeel-pack \\(qorcom\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  // No command, an unknown command, or the wrong number of operands must each fail with status 2
  // and point to --help.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"pack"}, {"list"}, {"list", "a", "b"}, {"extract", "a", "b"}}) {
    const RunResult r = Tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("(see flashkeel-pack --help)\n"), std::string::npos) << r.err;
  }
}

}  // namespace
