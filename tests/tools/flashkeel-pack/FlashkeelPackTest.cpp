// flashkeel-pack through its command line, on copies of real programs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "PackageBuilder.h"
#include "RunProgram.h"
#include "ScratchDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = FLASHKEEL_PACK_BIN;
const std::string kProbe = PACK_PROBE_BIN;

// A valid S-record file: S0 header, S2 records of 16 bytes from 0x010000 on,
// S9 end, CR LF line ends.
std::string SRecords(unsigned seed, int lines) {
  const auto record = [](const char* type, const std::vector<unsigned char>& body) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text = type;
    unsigned sum = static_cast<unsigned>(body.size() + 1);
    std::vector<unsigned char> all{static_cast<unsigned char>(body.size() + 1)};
    all.insert(all.end(), body.begin(), body.end());
    for (std::size_t i = 1; i < all.size(); ++i) sum += all[i];
    all.push_back(static_cast<unsigned char>(~sum));
    for (unsigned char b : all) {
      text += hex[b >> 4];
      text += hex[b & 0xf];
    }
    return text + "\r\n";
  };
  std::string text = record("S0", {0x00, 0x00, 'H', 'D', 'R'});
  for (int line = 0; line < lines; ++line) {
    const unsigned address = 0x010000 + 16 * static_cast<unsigned>(line);
    std::vector<unsigned char> body{static_cast<unsigned char>(address >> 16), static_cast<unsigned char>(address >> 8),
                                    static_cast<unsigned char>(address)};
    for (char c : PatternBytes(16, seed * 1000 + static_cast<unsigned>(line))) body.push_back(static_cast<unsigned char>(c));
    text += record("S2", body);
  }
  return text + record("S9", {0x00, 0x00});
}

struct InputEntry {
  std::string models, kind, version, limit;  // limit empty: no limit= field
  std::string data;
  std::string fileName;
};

class FlashkeelPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) m_oldTmpdir = old;
    fs::create_directory(TempDir());
    // The tool and the probe put their temporary files here.
    ::setenv("TMPDIR", TempDir().c_str(), 1);
  }
  void TearDown() override {
    if (m_oldTmpdir) {
      ::setenv("TMPDIR", m_oldTmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  std::string TempDir() const { return m_dir / "tmp"; }
  bool TempDirEmpty() const { return fs::is_empty(TempDir()); }

  RunResult Tool(std::vector<std::string> args) {
    args.insert(args.begin(), kTool);
    return RunProgram(args, m_dir.Path());
  }

  // The entry's --entry fields. Writes its data into a folder of its own, so
  // that fields made in advance do not overwrite each other's files.
  std::string Fields(const InputEntry& e) {
    const std::string folder = m_dir / ("input" + std::to_string(++m_inputs));
    fs::create_directory(folder);
    const std::string path = folder + "/" + e.fileName;
    WriteWholeFile(path, e.data);
    std::string fields = "models=" + e.models + ",kind=" + e.kind + ",version=" + e.version;
    if (!e.limit.empty()) fields += ",limit=" + e.limit;
    return fields + ",file=" + path;
  }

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
  return {
      {"Pellam Pellor", "firmware", "App. 2.5.10.1", "App. 2.0.0.0", SRecords(1, 60), "pellam.mot"},
      {"Pellam Pellor", "config", "3.0", "", PatternBytes(2048, 2), "pellam.cfg"},
      {"Salmo Salner", "0", "App. 1.4.0.2", "NO LIMIT", SRecords(3, 7), "salmo.mot"},
      {"Salmo Salner", "1", "2.1", "", PatternBytes(1500, 4), "salmo.cfg"},
  };
}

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
    ASSERT_GT(packed.size(), programBytes.size());
    EXPECT_EQ(packed.substr(0, programBytes.size()), programBytes);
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
    std::size_t offset = programBytes.size();
    const char* kinds[] = {"firmware", "config", "firmware", "config"};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const InputEntry& e = inputs[i];
      expected += e.models + "\t" + kinds[i] + "\t" + std::to_string(e.data.size()) + "\t" +
                  std::to_string(offset) + "\t" + e.version + "\t" + e.limit + "\n";
      jsonEntries += std::string(i ? ",\n  " : "\n  ") + "{\"models\": \"" + e.models +
                     "\", \"kind\": " + std::to_string(i % 2) + ", \"kind_name\": \"" + kinds[i] +
                     "\", \"size\": " + std::to_string(e.data.size()) +
                     ", \"offset\": " + std::to_string(offset) + ", \"version\": \"" + e.version +
                     "\", \"limit\": \"" + e.limit + "\"}";
      offset += e.data.size();
    }
    EXPECT_EQ(offset + 4 * 72 + 4, packed.size());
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
      EXPECT_EQ(extract.out, std::regex_replace(c.text, std::regex("D/"), dir + "/"));
      EXPECT_EQ(ReadWholeFile(dir + "/firmware"), inputs[c.firmware].data);
      EXPECT_EQ(ReadWholeFile(dir + "/config"), inputs[c.config].data);
      fs::remove_all(dir);
    }

    // The packed program finds its own package as the updater will.
    if (program == kProbe) {
      const std::string dir = m_dir / "probe-out";
      fs::create_directory(dir);
      const RunResult probe = RunProgram({out, "Salmo", dir}, m_dir.Path());
      ASSERT_EQ(probe.status, 0) << probe.err;
      EXPECT_EQ(probe.out, "count 4\nfirmware App. 1.4.0.2\nlimit NO LIMIT\nconfig 2.1\n");
      EXPECT_EQ(ReadWholeFile(dir + "/firmware"), inputs[2].data);
      EXPECT_EQ(ReadWholeFile(dir + "/config"), inputs[3].data);
      EXPECT_EQ(RunProgram({out, "Ostra", dir}, m_dir.Path()).status, 3);
      fs::remove_all(dir);
    }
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
  EXPECT_NE(pellam.out.find("\"config\": {\"selected\": false, \"size\": 0"), std::string::npos)
      << pellam.out;
  EXPECT_EQ(ReadWholeFile(m_dir / "p/firmware"), SRecords(5, 3));
  EXPECT_EQ(ReadWholeFile(m_dir / "p/config"), "");

  const RunResult ketrin = Tool({"extract", out, "Ketrin", m_dir / "k"});
  ASSERT_EQ(ketrin.status, 0) << ketrin.err;
  EXPECT_EQ(ketrin.out, "firmware: no entry, 0 bytes -> " + (m_dir / "k/firmware") +
                            "\nconfig: 7.1.2, 1024 bytes -> " + (m_dir / "k/config") + "\n");
  EXPECT_EQ(ReadWholeFile(m_dir / "k/firmware"), "");
  EXPECT_EQ(ReadWholeFile(m_dir / "k/config"), PatternBytes(1024, 7));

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
  const std::string good = BuildPackage(PatternBytes(1000, 2), {RawEntry("M", 1, "1.0", "", "data")});
  std::string badOffset = good;
  PutLe32(badOffset, good.size() - 4 - 72 + 24, static_cast<std::uint32_t>(good.size()));
  struct Case {
    std::string name, bytes, reason;
  };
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
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", path},
                                                 {"list", "--json", path},
                                                 {"extract", path, "", m_dir / "x"}}) {
      const RunResult r = Tool(args);
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("flashkeel-pack: " + path + ": no valid package: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(m_dir / "x"));
  EXPECT_TRUE(TempDirEmpty());
  EXPECT_EQ(Tool({"list", m_dir / "missing"}).err,
            "flashkeel-pack: " + (m_dir / "missing") + ": No such file or directory\n");
}

TEST_F(FlashkeelPackTest, BuildRefusesBadInputsAndKeepsTheOldOutput) {
  const std::string in = CopyProgram("/bin/true", "program");
  const std::string out = m_dir / "packed";
  const InputEntry fw{"Pellam", "firmware", "App. 1.0.0.0", "NO LIMIT", SRecords(1, 2), "fw.mot"};
  const InputEntry cfg{"Pellam", "config", "1.0", "", "cfg", "c.cfg"};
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
       {in, out, "--entry", Fields(with(fw, [](auto& e) { e.data = "S0030000FC\r\nS2080100000102030400\r\nS9030000FC\r\n"; }))},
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
    EXPECT_TRUE(ReadWholeFile(out) == "previous release");
  }

  // A program that carries a package already is refused.
  ASSERT_EQ(Build(in, out, {fw}).status, 0);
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

TEST_F(FlashkeelPackTest, HelpEqualsTheReadmeUsage) {
  const std::string readme = ReadWholeFile(std::string(QOR_SOURCE_DIR) + "/tools/flashkeel-pack/README.md");
  std::smatch match;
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
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex("flashkeel-pack \\(qorcom\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"pack"}, {"list"}, {"list", "a", "b"}, {"extract", "a", "b"}}) {
    const RunResult r = Tool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("(see flashkeel-pack --help)\n"), std::string::npos) << r.err;
  }
}

}  // namespace
