// qorimage through its command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "ImageTestSupport.h"
#include "RecordText.h"
#include "RunCommand.h"
#include "SmallFileSystem.h"

namespace {

namespace fs = std::filesystem;
using qor::test::BytesOf;
using qor::test::CommandResult;
using qor::test::Intel;
using qor::test::RunCommand;
using qor::test::SRec;

// Reads the file as raw bytes (binary mode, so no line-end translation); a file that cannot be
// opened gives an empty string, because the failed stream yields an empty iterator range.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a fresh directory of its own under the system temp directory, removed again in
// TearDown, so tests can reuse names such as "out.s19" or "in.bin" without seeing each other's
// files.
class Qorimage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string
    // and is read back into m_dir after the call.
    std::string pattern = (fs::temp_directory_path() / "qorimage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  // remove_all also deletes the FIFOs, device nodes and symbolic links the tests make; it removes
  // a link itself and does not follow it, so a link to /dev/full leaves /dev/full alone.
  void TearDown() override { fs::remove_all(m_dir); }

  // Truncates any existing file of that name, so calling File again with the same name replaces
  // the earlier content.
  fs::path File(const std::string& name, const std::string& content) {
    const fs::path path = m_dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Takes the arguments by value so the program path can be put in front as argv[0] without
  // touching the caller's vector.
  static CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), QORIMAGE_PATH);
    return RunCommand(args);
  }

  // What the library's loader makes of a file.
  static std::string LoadWithLibrary(const fs::path& path, CHexFile& image) {
    // LoadHex takes a file descriptor, not a path; the returned text is the loader's error, and
    // the tests treat an empty string as the file being accepted.
    const int fd = open(path.c_str(), O_RDONLY);
    std::string error = image.LoadHex(fd);
    close(fd);
    return error;
  }

  fs::path m_dir;
};

// CR LF is the line end the library's loader accepts; the LF-only test further down shows it
// refusing a single LF.
const std::string kEnd = "\r\n";

TEST_F(Qorimage, HelpIsTheReadmeUsageAndVersionIsOneLine) {
  const CommandResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  const std::string readme = ReadFile(QORIMAGE_README);
  // The --help output must equal the text of the fenced block that follows the "## Usage" heading
  // byte for byte: from starts just past the heading and the opening fence, and to is the closing
  // fence.
  const std::size_t begin = readme.find("## Usage\n\n```\n");
  ASSERT_NE(begin, std::string::npos);
  const std::size_t from = begin + std::string("## Usage\n\n```\n").size();
  const std::size_t to = readme.find("```", from);
  EXPECT_EQ(readme.substr(from, to - from), help.out) << "tools/qorimage/README.md must show the --help text";

  const CommandResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "qorimage 1.0.0\n");
}

TEST_F(Qorimage, InfoShowsBlocksSizeAddressesAndBothChecksums) {
  // "1234567890" at 0x10000 and one byte at 0x20000: the checksum covers
  // 0x10000..0x1FFFF, "1234567890" followed by 0xFF up to the last byte.
  const fs::path file =
      File("two.s19", SRec('1', 0, 2, {}) + kEnd +
                          SRec('2', 0x10000, 3, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}) + kEnd +
                          SRec('2', 0x20000, 3, {0x55}) + kEnd + "S9030000FC" + kEnd);
  CHexFile image;
  ASSERT_EQ(LoadWithLibrary(file, image), "");
  // The expected checksums are computed by the library over the same range instead of being
  // written as numbers, so the test checks that the tool and the library agree; the range stops
  // before 0x20000, so the lone byte there is outside it.
  const auto normal = image.CrcOfRange(Crc16Variant::kNormal, 0xFFFF, 0x10000, 0x20000);
  const auto reflected = image.CrcOfRange(Crc16Variant::kReflected, 0xFFFF, 0x10000, 0x20000);
  char crcs[128];
  std::snprintf(crcs, sizeof crcs, "crc16 normal:    0x%04X\ncrc16 reflected: 0x%04X\n", normal, reflected);

  const CommandResult text = Run({"info", file.string()});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // Block ends are inclusive: 10 bytes from 0x10000 end at 0x10009. The size counts only data
  // bytes, 10 + 1 = 11, not the span from the first address to the last.
  EXPECT_EQ(text.out, "file:            " + file.string() +
                          "\n"
                          "format:          S-records\n"
                          "line ends:       CR LF\n"
                          "blocks:          2\n"
                          "  0x00010000-0x00010009  10 bytes\n"
                          "  0x00020000-0x00020000  1 bytes\n"
                          "size:            11 bytes\n"
                          "first address:   0x00010000\n"
                          "last address:    0x00020000\n" +
                          crcs);

  // JSON gives addresses in decimal: 65536 is 0x10000, 65545 is 0x10009 and 131072 is 0x20000.
  // loader_accepts is true here because every line ends in CR LF.
  const CommandResult json = Run({"info", "--json", file.string()});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(
      json.out,
      "{\"file\":\"" + file.string() +
          "\",\"format\":\"srec\",\"line_ends\":\"CR LF\",\"loader_accepts\":true,\"blocks\":["
          "{\"start\":65536,\"last\":65545,\"length\":10},{\"start\":131072,\"last\":131072,\"length\":1}],"
          "\"size\":11,\"first\":65536,\"last\":131072,\"crc16_normal\":" +
          std::to_string(normal) + ",\"crc16_reflected\":" + std::to_string(reflected) + "}\n");
}

TEST_F(Qorimage, ConvertsBetweenAllFormatsWithoutLosingAByte) {
  // 70000 bytes starting at 0x0800FFF0 cross the 64 KiB boundary at 0x08010000 after only 16
  // bytes, so the address has to carry correctly across that boundary through every format.
  const auto data = qor::test::RandomBytes(70000, 5);
  const fs::path bin = File("in.bin", std::string(data.begin(), data.end()));
  struct Step {
    std::vector<std::string> args;
    const char* out;
  };
  // Each step reads the previous step's output. The last step gives the same start address in
  // decimal: 0x08000000 is 134217728, plus 0xFFF0 (65520) makes 134283248. It also uses the --to=
  // and --address= spellings.
  const Step steps[] = {
      {{"convert", bin.string(), (m_dir / "a.hex").string(), "--to", "hex", "--address", "0x0800FFF0"},
       "a.hex"},
      {{"convert", (m_dir / "a.hex").string(), (m_dir / "b.s37").string(), "--to", "srec"}, "b.s37"},
      {{"convert", (m_dir / "b.s37").string(), (m_dir / "c.bin").string(), "--to", "bin"}, "c.bin"},
      {{"convert", "--from", "bin", (m_dir / "c.bin").string(), (m_dir / "d.s37").string(), "--to=srec",
        "--address=134283248"},
       "d.s37"},
  };
  // A failing step makes every later step fail as well; SCOPED_TRACE names the output file so the
  // first failure can be found.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.out);
    const CommandResult result = Run(step.args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
  }
  // c.bin went bin to hex to srec to bin, so an exact match shows that no byte was dropped, padded
  // or reordered on the way.
  EXPECT_EQ(ReadFile(m_dir / "c.bin"), std::string(data.begin(), data.end()));
  for (const char* text : {"a.hex", "b.s37", "d.s37"}) {
    SCOPED_TRACE(text);
    CHexFile image;
    ASSERT_EQ(LoadWithLibrary(m_dir / text, image), "");
    // A binary file carries no address, so d.s37 starts at 0x0800FFF0 only because the decimal
    // --address put it back.
    EXPECT_EQ(image.GetFirstAddress(), 0x0800FFF0u);
    EXPECT_EQ(image.GetSize(), data.size());
    std::vector<std::uint8_t> loaded(data.size());
    image.ReadRange(loaded.data(), 0x0800FFF0, static_cast<int>(loaded.size()), 0);
    EXPECT_TRUE(loaded == data);
  }
}

// A pipe or device as OUT (/dev/stdout, /dev/null) is written to; a file
// renamed over it would take the node's place.
TEST_F(Qorimage, ConvertWritesIntoAPipeInsteadOfReplacingIt) {
  const std::string records = SRec('1', 0x100, 2, {1, 2, 3}) + kEnd;
  const fs::path in = File("in.s19", records);
  const fs::path pipe = m_dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The read end is opened first so that the tool's open for writing does not block, and it is
  // non-blocking so that this open returns at once.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer's open returns
  ASSERT_GE(reader, 0);
  // If the tool renamed a finished file over OUT, the FIFO would become a regular file; the
  // is_fifo check catches that.
  const CommandResult result = Run({"convert", in.string(), pipe.string(), "--to", "srec"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::is_fifo(pipe));
  char buffer[4096];
  // One read is enough here: the output is a single data record plus the closing line, far below
  // the 4096-byte buffer.
  const ssize_t n = read(reader, buffer, sizeof buffer);
  close(reader);
  // A failed read (n of -1) compares an empty string and so fails the check, instead of building a
  // string of negative length.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), records + "S9030000FC" + kEnd);
}

// OUT is written through symbolic links and into devices and pipes; a
// write that fails is reported with OUT's name, and nothing half-written or
// temporary is left behind.
class QorimageOutputs : public Qorimage {
 protected:
  void SetUp() override {
    Qorimage::SetUp();
    std::string bytes(9000, '\0');
    // A fixed byte pattern, so every successful conversion below produces exactly the same text as
    // plain.s19; the cast to char keeps only the low byte.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    m_in = File("in.bin", bytes);
  }

  // Every case converts the same input at the same address, so each file that gets written can be
  // compared with the single reference srec.
  CommandResult Convert(const fs::path& out, const std::string& to = "srec") {
    return Run({"convert", m_in.string(), out.string(), "--to", to, "--address", "0x1000"});
  }

  fs::path m_in;
};

TEST_F(QorimageOutputs, LinksDevicesPipesAndFailingWrites) {
  // plain.s19 is the reference output that the link targets and the FIFO must receive; its size
  // must exceed 16384 bytes.
  ASSERT_EQ(Convert(m_dir / "plain.s19").exitCode, 0);
  const std::string srec = ReadFile(m_dir / "plain.s19");
  ASSERT_GT(srec.size(), 16384u);

  File("target.s19", "old");
  // Link targets are relative, so they resolve inside m_dir; made.s19 does not exist yet, so
  // writing through dangling.s19 has to create it.
  fs::create_symlink("target.s19", m_dir / "link.s19");
  fs::create_symlink("made.s19", m_dir / "dangling.s19");
  fs::create_directory(m_dir / "dir");
  // A device node of the test's own where it may make one (mknod needs
  // privileges), else a FIFO; the failing device likewise, else /dev/full.
  const fs::path sink = m_dir / "sink";
  // Making a character device needs privileges; when mknod fails, node stays false and a FIFO
  // takes the sink's place, with the reader opened for the same reason as in the pipe test.
  const bool node = mknod(sink.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  int reader = -1;
  if (!node) {
    ASSERT_EQ(mkfifo(sink.c_str(), 0600), 0);
    reader = open(sink.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer's open returns
    ASSERT_GE(reader, 0);
  }
  fs::create_symlink("sink", m_dir / "to-sink");
  fs::path full = m_dir / "full";
  // Without the privilege to make the failing device here, the system's /dev/full is used, which
  // also changes the expected listing of m_dir at the end.
  if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) full = "/dev/full";
  fs::create_symlink(full, m_dir / "to-full");

  struct Case {
    std::string name;
    fs::path out;
    int exitCode;
    std::string err;
  };
  const std::string dir = (m_dir / "dir").string();
  // The error messages name OUT exactly as given, so writing through to-full reports the link's
  // path, not the path of the device it points to.
  const Case cases[] = {
      {"symbolic link to a file", m_dir / "link.s19", 0, ""},
      {"dangling symbolic link", m_dir / "dangling.s19", 0, ""},
      {node ? "device node" : "FIFO", sink, 0, ""},
      {"symbolic link to it", m_dir / "to-sink", 0, ""},
      {"device that fails writes", full, 1,
       "qorimage: " + full.string() + ": cannot write: No space left on device\n"},
      {"symbolic link to it", m_dir / "to-full", 1,
       "qorimage: " + (m_dir / "to-full").string() + ": cannot write: No space left on device\n"},
      {"directory", m_dir / "dir", 1, "qorimage: " + dir + ": is a directory, expected a file\n"},
      {"missing directory", m_dir / "none/out.s19", 1,
       "qorimage: " + (m_dir / "none/out.s19").string() + ": cannot create: No such file or directory\n"},
  };
  // Nothing goes to standard output on success or on failure; only standard error carries the
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = Convert(c.out);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }

  // The links stay links, their targets got the output.
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.s19"));
  // The output replaced the "old" content of the link's target, while the link itself stayed a
  // link.
  EXPECT_EQ(ReadFile(m_dir / "target.s19"), srec);
  EXPECT_TRUE(fs::is_symlink(m_dir / "dangling.s19"));
  EXPECT_EQ(ReadFile(m_dir / "made.s19"), srec);
  // The devices and the pipe are still what they were.
  EXPECT_TRUE(node ? fs::is_character_file(sink) : fs::is_fifo(sink));
  EXPECT_TRUE(fs::is_character_file(full));
  // Only in the FIFO case is there a reader: sink and to-sink both wrote into the same FIFO, so it
  // holds the output twice. The loop stops at 0 (no writer left) or -1.
  if (reader >= 0) {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_EQ(got, srec + srec) << "both conversions into the FIFO, whole";
  }
  // The failed conversion into the directory left nothing inside it, and the missing parent
  // directory was not created.
  EXPECT_TRUE(fs::is_empty(m_dir / "dir"));
  EXPECT_FALSE(fs::exists(m_dir / "none"));
  // Nothing else: no staging file stayed.
  std::set<std::string> names;
  // Listing every name finds a staging file whatever it is called, rather than checking only the
  // names we know of.
  for (const auto& item : fs::directory_iterator(m_dir)) names.insert(item.path().filename().string());
  std::set<std::string> expected = {"in.bin",   "plain.s19", "target.s19", "link.s19", "dangling.s19",
                                    "made.s19", "dir",       "sink",       "to-sink",  "to-full"};
  // "full" is in m_dir only when mknod succeeded; otherwise /dev/full was used and nothing else
  // was added.
  if (full.parent_path() == m_dir) expected.insert("full");
  EXPECT_EQ(names, expected);
}

// On a file system that fills up: the old OUT stays, no staging file is left,
// and the message names OUT and the real cause, for the library's record
// writer and its binary writer alike.
TEST_F(QorimageOutputs, FullFileSystemKeepsTheOldOutput) {
  const fs::path small = m_dir / "small";
  fs::create_directory(small);
  const std::string out = (small / "out").string();
  for (const char* to : {"srec", "bin"}) {
    SCOPED_TRACE(to);
    // In the shell, $0 is the qorimage path, $1 OUT, $2 the input and $3 the format. It first
    // writes "old" to OUT, then execs qorimage, so the conversion runs on the small file system.
    const qor::test::SmallFileSystemRun run = qor::test::RunOnSmallFileSystem(
        small.string(), 8,
        {"sh", "-c", "printf old > \"$1\" && exec \"$0\" convert \"$2\" \"$1\" --to \"$3\" --address 0x1000",
         QORIMAGE_PATH, out, m_in.string(), to},
        (m_dir / "listing").string());
    // The small file system may not be mountable where the test runs; the test is then skipped,
    // not failed.
    if (!run.mounted) GTEST_SKIP() << run.why;
    EXPECT_EQ(run.result.exitCode, 1);
    EXPECT_EQ(run.result.err, "qorimage: " + out + ": cannot write: No space left on device\n");
    // The listing holds only out, with 3 (the length of "old"), so the old content stayed and no
    // staging file was left.
    EXPECT_EQ(run.listing, "out 3\n");
  }
}

// Binary data must fit below 4 GiB: the message says how much does.
TEST_F(Qorimage, BinaryDataPastTheAddressSpaceSaysHowMuchFits) {
  struct Case {
    std::size_t size;
    const char* address;
    std::string error;  // after "qorimage: FILE: "; "" when it fits
  };
  // The space from A up to 0xFFFFFFFF holds 0xFFFFFFFF - A + 1 bytes: 1 from 0xFFFFFFFF and 256
  // from 0xFFFFFF00. So 2 and 300 bytes fail, while 1 and 256 fit exactly.
  const Case cases[] = {
      {2, "0xFFFFFFFF",
       "2 bytes at 0xFFFFFFFF run past address 0xFFFFFFFF: only 1 byte fits from 0xFFFFFFFF on; give a lower "
       "--address"},
      {300, "0xFFFFFF00",
       "300 bytes at 0xFFFFFF00 run past address 0xFFFFFFFF: only 256 bytes fit from 0xFFFFFF00 on; give a "
       "lower --address"},
      {1, "0xFFFFFFFF", ""},
      {256, "0xFFFFFF00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Each case rewrites the same data.bin with its own size before running info.
    const fs::path file = File("data.bin", std::string(c.size, 'x'));
    const CommandResult result = Run({"info", file.string(), "--address", c.address});
    EXPECT_EQ(result.exitCode, c.error.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.error.empty() ? "" : "qorimage: " + file.string() + ": " + c.error + "\n");
  }
  // From a pipe the size is not known beforehand; the loader finds out.
  const fs::path two = File("two.bin", "xy");
  // Through cat the input size is not known in advance, so the message says "the data" instead of
  // a byte count; in the shell, $0 is qorimage and $1 the two-byte file.
  const CommandResult piped = RunCommand(
      {"sh", "-c", "cat \"$1\" | \"$0\" info /dev/stdin --address 0xFFFFFFFF", QORIMAGE_PATH, two});
  EXPECT_EQ(piped.exitCode, 1);
  EXPECT_EQ(
      piped.err,
      "qorimage: /dev/stdin: the data at 0xFFFFFFFF runs past address 0xFFFFFFFF: only 1 byte fits from "
      "0xFFFFFFFF on; give a lower --address\n");
}

TEST_F(Qorimage, SingleLineFeedFilesAreExplainedAndConvertedToOnesTheLibraryLoads) {
  const std::string lf =
      Intel(0, 0x100, {1, 2, 3}) + "\n" + Intel(0, 0x103, {4}) + "\n" + Intel(1, 0, {}) + "\n";
  const fs::path file = File("lf.hex", lf);
  CHexFile image;
  // The file is the same as a CR LF one except for its line ends, so the library's refusal comes
  // from LF alone.
  ASSERT_EQ(LoadWithLibrary(file, image), "Error in line 2: Expected CR or LF");

  const CommandResult info = Run({"info", file.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("line ends:       LF (the library's loader refuses them"), std::string::npos)
      << info.out;
  // The records 1,2,3 at 0x100 and 4 at 0x103 are contiguous, so info merges them into one block
  // of 4 bytes.
  EXPECT_NE(info.out.find("  0x00000100-0x00000103  4 bytes\n"), std::string::npos) << info.out;
  EXPECT_NE(info.err.find("ends its lines with a single LF"), std::string::npos) << info.err;

  const CommandResult json = Run({"info", file.string(), "--json"});
  EXPECT_NE(json.out.find("\"line_ends\":\"LF\",\"loader_accepts\":false"), std::string::npos) << json.out;

  // --strict turns the warning into a failure: exit 1, nothing on standard output, and the message
  // says how to proceed.
  const CommandResult strict = Run({"info", "--strict", file.string()});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err,
            "qorimage: " + file.string() + ": line 2: Expected CR or LF: " + file.string() +
                " ends its lines with a single LF, but the library's loader accepts only two-character "
                "line ends (CR LF); run without --strict to read it anyway, or write a copy the library "
                "loads with: qorimage convert " +
                file.string() + " OUT --to hex\n");

  const fs::path out = m_dir / "crlf.hex";
  // convert writes CR LF line ends, so the copy loads with the library; image is reused, and
  // BytesOf checks that exactly these four bytes came through.
  const CommandResult convert = Run({"convert", file.string(), out.string(), "--to", "hex"});
  EXPECT_EQ(convert.exitCode, 0) << convert.err;
  EXPECT_NE(convert.err.find("read it with CR LF line ends instead"), std::string::npos) << convert.err;
  EXPECT_NE(convert.err.find(out.string() + " ends its lines with CR LF"), std::string::npos) << convert.err;
  EXPECT_EQ(LoadWithLibrary(out, image), "");
  EXPECT_EQ(BytesOf(image),
            (std::map<std::uint32_t, std::uint8_t>{{0x100, 1}, {0x101, 2}, {0x102, 3}, {0x103, 4}}));

  // Line numbers stay those of the file when a later line is broken too.
  std::string broken = lf;
  broken[broken.find('\n') + 5] = 'X';
  const CommandResult bad = Run({"info", File("bad-lf.hex", broken).string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(
      bad.err.find(": line 2: Expected Hex character : 0..9, A..F (column 5: expected a hex digit, got 'X') "
                   "(read with CR LF line ends)"),
      std::string::npos)
      << bad.err;
}

TEST_F(Qorimage, BadFilesFailWithTheLineAndLeaveNoOutput) {
  // Only the two checksum characters are replaced with "00"; good keeps the original, so the
  // expected message can quote the correct checksum.
  std::string record = Intel(0, 0x20, {4, 5});
  const std::string good = record;
  record.replace(record.size() - 2, 2, "00");
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // after "qorimage: FILE: "
  };
  // In "bad digit", Z is the 12th character. "Cut short" has 12 characters, while a count of 2
  // needs 1 + 2 + 4 + 2 + 4 + 2 = 15. In "wrong count", good is 15 characters, so the extra "7F"
  // starts at column 16.
  const Case cases[] = {
      {"checksum", Intel(0, 0, {1}) + kEnd + Intel(0, 0x10, {2}) + kEnd + record + kEnd,
       "line 3: CheckSum error ! (checksum incorrect, expected " + good.substr(good.size() - 2) +
           ", got 00)"},
      {"bad digit", Intel(0, 0, {1}) + kEnd + ":0200200004Z5D5" + kEnd,
       "line 2: Expected Hex character : 0..9, A..F (column 12: expected a hex digit, got 'Z')"},
      {"cut short", ":02002000040" + kEnd,
       "line 1: Expected Hex character : 0..9, A..F (record cut short: 12 characters, its count asks for "
       "15)"},
      {"wrong count", good + "7F" + kEnd,
       "line 1: Expected CR or LF (column 16: expected the line to end after the record, got '7')"},
      {"overlap", Intel(0, 0, {1, 2}) + kEnd + Intel(0, 1, {3}) + kEnd,
       "line 2: Multiple definitions for same address !"},
      {"empty", "",
       "cannot tell the format: expected ':' (Intel hex) or 'S' (S-records) as first character, got an "
       "empty file; for a binary file give --from bin and --address"},
      {"binary",
       std::string("\x7F"
                   "ELF",
                   4),
       "cannot tell the format: expected ':' (Intel hex) or 'S' (S-records) as first character, got byte "
       "0x7F; for "
       "a binary file give --from bin and --address"},
  };
  const fs::path out = m_dir / "out.s19";
  // info and convert must fail with the same message for each bad file, and convert must not
  // create OUT.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = File("bad.hex", c.content);
    const CommandResult info = Run({"info", file.string()});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(info.err, "qorimage: " + file.string() + ": " + c.error + "\n");
    const CommandResult convert = Run({"convert", file.string(), out.string(), "--to", "srec"});
    EXPECT_EQ(convert.exitCode, 1);
    EXPECT_EQ(convert.err, info.err);
    EXPECT_FALSE(fs::exists(out));
  }
  // A failed conversion keeps what OUT held, and leaves no temporary file.
  File("out.s19", "keep");
  EXPECT_EQ(Run({"convert", (m_dir / "bad.hex").string(), out.string(), "--to", "srec"}).exitCode, 1);
  EXPECT_EQ(ReadFile(out), "keep");
  // Exactly bad.hex and out.s19 remain, so no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(Qorimage, WrongCommandLinesExitWithTwo) {
  const fs::path file = File("a.hex", Intel(0, 0, {1}) + kEnd);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "expected a command: info or convert"},
      {{"frobnicate"}, "unknown command 'frobnicate', expected info or convert"},
      {{"info"}, "info: expected one FILE, got 0 operands"},
      {{"convert", file.string(), "x.s19"}, "convert: --to hex, --to srec or --to bin is missing"},
      {{"convert", file.string(), "x.s19", "--to", "elf"}, "--to: expected hex, srec or bin, got 'elf'"},
      {{"convert", file.string(), "--to"}, "option '--to' needs a value"},
      {{"info", file.string(), "--address", "12k"},
       "--address: expected a number from 0 to 0xFFFFFFFF (decimal or 0x hex), got '12k'"},
      {{"info", file.string(), "--address", "0x100000000"},
       "--address: expected a number from 0 to 0xFFFFFFFF (decimal or 0x hex), got '0x100000000'"},
      {{"info", file.string(), "--colour"}, "unknown option '--colour'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    // Every command-line error exits with 2 and adds the --help hint line.
    EXPECT_EQ(result.err, "qorimage: " + c.error + "\nTry 'qorimage --help' for more information.\n");
  }
  // These options parse but conflict with each other: exit 1, and no hint line.
  const CommandResult mismatch = Run({"info", file.string(), "--from", "hex", "--address", "0"});
  EXPECT_EQ(mismatch.exitCode, 1);
  EXPECT_EQ(mismatch.err, "qorimage: --address applies to binary input only, but --from is hex\n");
}

}  // namespace
