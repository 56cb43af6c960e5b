// Cross-checks with the tools people already use for these files: srecord's
// srec_cat, binutils' objcopy and Python's crcmod.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ImageTestSupport.h"
#include "RunCommand.h"

namespace {

namespace fs = std::filesystem;
using qor::test::Add;
using qor::test::BlocksOf;
using qor::test::BytesOf;
using qor::test::ProgramExists;
using qor::test::RandomBytes;
using qor::test::RunCommand;
using qor::test::Runs;

// Writes 0x and lower-case hex digits, the form the tool arguments below use.
std::string Hex(std::uint64_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, before any tool opens
  // the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LoadFile(CHexFile& image, const fs::path& path) {
  // LoadHex reads from a raw descriptor; an open failure comes back as an error string like
  // LoadHex's own, and the descriptor is closed whatever LoadHex returns.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "cannot open " + path.string();
  std::string error = image.LoadHex(fd);
  close(fd);
  return error;
}

std::string SaveFile(CHexFile& image, const fs::path& path, int format) {
  // O_TRUNC empties a file left by the previous layout before SaveHex writes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return "cannot create " + path.string();
  std::string error = image.SaveHex(fd, format);
  close(fd);
  return error;
}

// The bytes first..last of the image, 0xFF in gaps.
std::string Span(const CHexFile& image) {
  qor::test::MemFile file;
  // SaveBin over the first through the last address, gaps as 0xFF, is what both tools must
  // rebuild.
  EXPECT_EQ(image.SaveBin(file.fd(), image.GetFirstAddress(), image.GetLastAddress()), "");
  return file.Contents();
}

std::string RunTool(const std::vector<std::string>& args) {
  // A non-zero exit fails the test with the command line and the tool's standard error; standard
  // output is returned regardless.
  const auto result = RunCommand(args);
  std::string line;
  for (const auto& a : args) line += a + " ";
  EXPECT_EQ(result.exitCode, 0) << line << "\n" << result.err;
  return result.out;
}

class ExternalTools : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"srec_cat", "objcopy"}) {
      // A skip here skips the test body and leaves m_dir empty, which TearDown checks before
      // removing.
      if (!ProgramExists(tool))
        GTEST_SKIP() << tool << " is not installed (scripts/bootstrap.sh installs it)";
    }
    std::string pattern = (fs::temp_directory_path() / "image-tools-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  // Builds an image of random blocks at the given places.
  static void Fill(CHexFile& image, const Runs& layout) {
    std::uint32_t seed = 100;
    // Seeds 101, 102 and so on give each block different bytes; the assertion checks that no two
    // runs touch, so each stays a block of its own.
    for (auto [start, length] : layout) Add(image, start, RandomBytes(length, ++seed));
    ASSERT_EQ(BlocksOf(image), layout);
  }

  fs::path m_dir;
};

// Below the first megabyte (our Intel hex uses extended segment records,
// up to the top of their reach) and above 16 MiB (extended linear records,
// S2 and S3 records).
const Runs kLow = {{0x100, 1000}, {0xFFF0, 64}, {0x12345, 5000}, {0xF0000, 70000}};
// 0x00FFFF00 + 0x200 crosses 0x01000000 and the last block crosses a 64 KiB boundary; in kLow the
// block at 0xF0000 runs 70000 bytes to 0x10116F, past the first megabyte.
const Runs kHigh = {{0x00FFFF00, 0x200}, {0x01000300, 5000}, {0x0101FFF0, 70000}};

TEST_F(ExternalTools, FilesWrittenBySrecCatAndObjcopyLoadToTheSameBytes) {
  for (const Runs& layout : {kLow, kHigh}) {
    CHexFile reference;
    Fill(reference, layout);
    std::vector<std::string> srecCat = {"srec_cat"};
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const fs::path part = m_dir / ("part" + std::to_string(i) + ".bin");
      std::vector<std::uint8_t> bytes(layout[i].second);
      reference.ReadRange(bytes.data(), layout[i].first, static_cast<int>(bytes.size()), 0);
      WriteFile(part, std::string(bytes.begin(), bytes.end()));
      // -offset places each binary part at its block's start in srec_cat's output.
      srecCat.insert(srecCat.end(), {part.string(), "-binary", "-offset", Hex(layout[i].first)});
    }
    auto write = [&](const std::string& name, const std::vector<std::string>& format) {
      auto args = srecCat;
      args.insert(args.end(), {"-o", (m_dir / name).string()});
      args.insert(args.end(), format.begin(), format.end());
      RunTool(args);
    };
    write("srec_cat.s37", {"-motorola", "-line-termination", "crlf"});
    write("srec_cat.hex", {"-intel", "-line-termination", "crlf"});
    write("srec_cat-lf.s37", {"-motorola"});
    // objcopy rewrites srec_cat's CRLF Motorola file, adding a second writer for both formats.
    RunTool({"objcopy", "-I", "srec", "-O", "srec", (m_dir / "srec_cat.s37").string(),
             (m_dir / "objcopy.s37").string()});
    RunTool({"objcopy", "-I", "srec", "-O", "ihex", (m_dir / "srec_cat.s37").string(),
             (m_dir / "objcopy.hex").string()});

    for (const char* name : {"srec_cat.s37", "srec_cat.hex", "objcopy.s37", "objcopy.hex"}) {
      SCOPED_TRACE(name);
      CHexFile loaded;
      EXPECT_EQ(LoadFile(loaded, m_dir / name), "");
      EXPECT_EQ(BlocksOf(loaded), layout);
      EXPECT_EQ(BytesOf(loaded), BytesOf(reference));
    }
    // srec_cat ends lines with a single LF unless told otherwise; the loader
    // wants two-character line ends.
    CHexFile loaded;
    EXPECT_EQ(LoadFile(loaded, m_dir / "srec_cat-lf.s37"), "Error in line 2: Expected CR or LF");
  }
}

TEST_F(ExternalTools, FilesWeWriteAreReadBackBySrecCatAndObjcopy) {
  for (const Runs& layout : {kLow, kHigh}) {
    CHexFile image;
    Fill(image, layout);
    const std::string expected = Span(image);
    const std::string first = Hex(image.GetFirstAddress());
    // Done in 64 bits so an image ending at 0xFFFFFFFF would not wrap end to 0.
    const std::string end = Hex(std::uint64_t{image.GetLastAddress()} + 1);
    for (auto [name, format, srecFormat] : {std::tuple{"ours.hex", CHexFile::kFormatIntelHex, "-intel"},
                                            std::tuple{"ours.s37", CHexFile::kFormatSRecord, "-motorola"}}) {
      SCOPED_TRACE(name);
      const fs::path file = m_dir / name;
      ASSERT_EQ(SaveFile(image, file, format), "");
      const fs::path bySrecCat = m_dir / "srec_cat.bin";
      const fs::path byObjcopy = m_dir / "objcopy.bin";
      // srec_cat fills first..end-1 with 0xFF and shifts the result down by first, so its binary
      // starts at file offset 0 as Span's does.
      RunTool({"srec_cat", file.string(), srecFormat, "-fill", "0xFF", first, end, "-offset", "-" + first,
               "-o", bySrecCat.string(), "-binary"});
      // objcopy's binary output starts at the lowest loaded address; --gap-fill makes gaps 0xFF.
      RunTool({"objcopy", "-I", format == CHexFile::kFormatIntelHex ? "ihex" : "srec", "-O", "binary",
               "--gap-fill", "0xFF", file.string(), byObjcopy.string()});
      EXPECT_TRUE(ReadFile(bySrecCat) == expected) << "srec_cat read different bytes";
      EXPECT_TRUE(ReadFile(byObjcopy) == expected) << "objcopy read different bytes";
    }
  }
}

// The normal variant is what srec_cat computes as a big-endian CCITT CRC-16
// without augmentation; the reflected one is CRC-16/MCRF4XX as crcmod
// defines it.
TEST_F(ExternalTools, Crc16AgreesWithSrecCatAndCrcmod) {
  std::string python;
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    // The first candidate that runs and imports crcmod wins; if none does, python stays empty and
    // only srec_cat is checked.
    if (ProgramExists(candidate) && RunCommand({candidate, "-c", "import crcmod"}).exitCode == 0) {
      python = candidate;
      break;
    }
  }
  for (std::size_t length : {1u, 9u, 100u, 4099u, 65539u}) {
    SCOPED_TRACE(length);
    const auto data = RandomBytes(length, static_cast<std::uint32_t>(length) * 31);
    const fs::path file = m_dir / "data.bin";
    WriteFile(file, std::string(data.begin(), data.end()));
    const std::string n = std::to_string(length);
    // -crc16-big-endian n writes the CRC at address n, right after the data; -crop n..n+2 keeps
    // those two bytes and -offset -n moves them to 0, so standard output is exactly the CRC, high
    // byte first.
    const std::string crc =
        RunTool({"srec_cat", file.string(), "-binary", "-crc16-big-endian", n, "-ccitt", "-no-augment",
                 "-crop", n, std::to_string(length + 2), "-offset", "-" + n, "-o", "-", "-binary"});
    ASSERT_EQ(crc.size(), 2u);
    const unsigned bySrecCat = (static_cast<std::uint8_t>(crc[0]) << 8) | static_cast<std::uint8_t>(crc[1]);
    EXPECT_EQ(Crc16Buffer(data.data(), data.size()), bySrecCat);

    if (python.empty()) continue;
    // crcmod takes the polynomial with its x^16 bit, 0x11021; rev=True, start 0xFFFF and no final
    // XOR is what the reflected variant must match.
    const std::string script =
        "import crcmod,sys\n"
        "f=crcmod.mkCrcFun(0x11021,initCrc=0xFFFF,rev=True,xorOut=0)\n"
        "print(f(open(sys.argv[1],'rb').read()))\n";
    const unsigned byCrcmod =
        static_cast<unsigned>(std::stoul(RunTool({python, "-c", script, file.string()})));
    EXPECT_EQ(Crc16Compute(Crc16Variant::kReflected, 0xFFFF, data.data(), data.size()), byCrcmod);
  }
  // Skipping only after the loop lets the srec_cat comparisons run first; failures they recorded
  // still count.
  if (python.empty())
    GTEST_SKIP() << "python3-crcmod is not installed; the reflected variant was not cross-checked";
}

}  // namespace
