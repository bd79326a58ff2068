// The package in the library: tokens, trailers, header strings, languages, the temporary-space
// box, and extraction (round trip, refused names, damage, rollback). stubtool's outside checks
// (check_stubtool.py) cover the same against an independent writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "stub/extract_folder.h"
#include "stub/package_info.h"
#include "stub/package_writer.h"
#include "stub/unpack.h"

namespace stub {
namespace {
namespace fs = std::filesystem;

// Writes the four bytes of `v` low byte first; a negative value passes through as its
// two's-complement bits.
std::string Le32(int32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char(uint32_t(v) >> (8 * i));
  return b;
}

// A negative length prefix marks an item kept as is, so a 5-byte payload gets the prefix -5.
std::string Stored(const std::string& payload) { return Le32(-int32_t(payload.size())) + payload; }

// A positive prefix marks a zlib stream of that many bytes. It is compressed at level 9, and the
// output is trimmed to the size compress2 reports.
std::string Compressed(const std::string& payload) {
  uLongf n = compressBound(uLong(payload.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n,
            reinterpret_cast<const Bytef*>(payload.data()), uLong(payload.size()), 9);
  out.resize(n);
  return Le32(int32_t(n)) + out;
}

std::string FileItem(const std::string& name, const std::string& content) {
  // The item payload is '|', the name, '|0|', one zero byte, and then the file's bytes.
  return Stored("|" + name + "|0|" + std::string(1, '\0') + content);
}

// A host of 600 bytes, two header strings, `items`, and an unchecked trailer.
std::string RawPackage(const std::vector<std::string>& items, uint32_t space = 0) {
  // header_offset is set to 600 below, so the header strings begin right after these bytes.
  std::string data(600, 'h');
  // Each header string is written as its byte length followed by its text.
  for (const char* s : {"~|English|s8=Disk <DISK_NUM>|~", "|a|b|c|d|e|"})
    data += Le32(int32_t(strlen(s))) + s;
  for (const std::string& item : items) data += item;
  PackageTrailer t;
  t.marker = 1;
  t.string_count = 2;
  t.header_offset = 600;
  t.item_count = uint32_t(items.size());
  t.magic = kPackageMagic;
  t.checksum = kUncheckedSum;
  // All nine space slots get the same value; TempSpaceBox passes 1 MiB.
  t.space.fill(space);
  t.length = kTrailerSize;
  const auto bytes = t.Encode();
  return data + std::string(bytes.begin(), bytes.end());
}

class Folder : public ::testing::Test {
 protected:
  // Each test gets its own private folder, which TearDown removes.
  fs::path root_ = sky::MakePrivateTempFolder("pkg");
  void TearDown() override { fs::remove_all(root_); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    sky::WriteFileAtomically(root_ / name, bytes);
    return root_ / name;
  }
  UnpackResult Run(const fs::path& package, const fs::path& out) {
    UnpackRequest request;
    request.package = package;
    request.folder = out;
    return Unpack(request);
  }
  // Maps each relative path to its file contents, or to "<dir>" for a folder, so a whole tree can
  // be compared in one EXPECT_EQ. A missing folder gives an empty map.
  static std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(folder)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      tree[fs::relative(e.path(), folder).string()] =
          e.is_regular_file() ? sky::ReadWholeFile(e.path()) : std::string("<dir>");
    return tree;
  }
};

TEST(Token, RoundTripAndFailures) {
  for (const char* token : {"", "T", "a longer token with | and ="}) {
    const std::string scrambled = ScrambleToken(token);
    EXPECT_EQ(DescrambleToken(scrambled), token);
  }
  const std::string good = ScrambleToken("abc");
  std::string wrong_check = good;
  // Changes the first character whatever it was, so the length stays right but the check fails.
  wrong_check[0] = wrong_check[0] == 'A' ? 'B' : 'A';
  // A token cut at the front, one cut and refilled at the end, an arbitrary string, one with a bad
  // check, and the empty string must all be refused. The empty string fails even though
  // ScrambleToken("") round-trips.
  for (const std::string& bad : {good.substr(1), good.substr(0, good.size() - 2) + "QA",
                                 std::string("AAAAPPPP"), wrong_check, std::string()})
    EXPECT_FALSE(DescrambleToken(bad)) << bad;
}

TEST(Trailer, EncodeDecode) {
  PackageTrailer t;
  t.marker = 1;
  t.string_count = 3;
  t.header_offset = 187904;
  t.item_count = 12;
  t.magic = kPackageMagic;
  t.checksum = 0xDEADBEEF;
  t.reserved = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < 9; ++i) t.space[size_t(i)] = 50726838u + uint32_t(i);
  t.flags = 0x1F;
  t.web = t.ask = t.agent_copy = t.auto_update = 1;
  t.length = 74;
  const auto bytes = t.Encode();
  // Two bytes are pinned at fixed offsets, so a shift in the layout fails here even if Decode
  // mirrors it.
  EXPECT_EQ(bytes[12], 0x1D);
  EXPECT_EQ(bytes[65], 0x1F);
  const PackageTrailer back = PackageTrailer::Decode(bytes.data(), bytes.size());
  // Decoding and encoding again must reproduce all 74 bytes.
  EXPECT_EQ(back.Encode(), bytes);
}

TEST_F(Folder, HeaderStringsAndLanguages) {
  std::string data(300, 'h');
  // Two language sections are set off by '~'. The English s9 is present but empty.
  const std::string lang = "~|German|s0=Installation|~|English|s0=Setup|s9=|~";
  for (const std::string& s :
       {lang, std::string("|u|c:\\d\\up.info|s.exe|") + ScrambleToken("X") + "|1|"})
    data += Le32(int32_t(s.size())) + s;
  PackageTrailer t;
  // Only the offset, magic and length are set; the other trailer fields keep their defaults.
  t.header_offset = 300;
  t.magic = kPackageMagic;
  t.length = 74;
  const auto trailer = t.Encode();  // string count 0 reads as 2
  const fs::path file = Write("p.bin", data + std::string(trailer.begin(), trailer.end()));
  const char* saved = std::getenv("LANG");
  const std::string keep = saved ? saved : "";
  // LANG selects the language section. The caller's value is restored afterwards so that later
  // tests are not affected.
  setenv("LANG", "de_DE.UTF-8", 1);
  const TGFileInfo german(file);
  EXPECT_EQ(german.GetLangString("s0", "d"), "Installation");
  setenv("LANG", "ja_JP.UTF-8", 1);
  const TGFileInfo other(file);
  EXPECT_EQ(other.GetLangString("s0", "d"), "Setup");  // English when the language is absent
  // An empty value comes back empty rather than as the default, while an absent key does give the
  // default "d".
  EXPECT_EQ(other.GetLangString("s9", "d"), "");
  EXPECT_EQ(other.GetLangString("s1", "d"), "d");
  saved ? setenv("LANG", keep.c_str(), 1) : unsetenv("LANG");
  EXPECT_EQ(other.Trailer().string_count, 2);
  // Field 2.1 yields only the last name of the Windows path, "up.info".
  EXPECT_EQ(other.Field(2, 1), "up.info");
  // The record name is field 2.1 with its extension changed to .original.
  EXPECT_EQ(other.InstalledRecordName(), "up.original");
  EXPECT_TRUE(other.HideEngine());
  EXPECT_EQ(other.SetupToken(2), "X");
  EXPECT_FALSE(SameSetupToken(other, other));  // no 3.3: damaged tokens equal nothing
  // With no items, the items start where the header strings end, which is the data length before
  // the trailer.
  EXPECT_EQ(other.ItemsOffset(), data.size());
  // A missing file gives empty header strings rather than throwing.
  EXPECT_TRUE(TGFileInfo(root_ / "missing").HeaderString(1).empty());
}

TEST_F(Folder, TempSpaceBox) {
  struct Boxes : MessageBoxes {
    std::string text;
    int ShowBox(std::string_view, std::string_view t, BoxButtons) override {
      text = t;
      return kIdOk;
    }
  };
  // 1u << 20 is 1 MiB in each space slot; the box below prints it as 1.00 MB.
  const fs::path file = Write("p.bin", RawPackage({}, 1u << 20));
  Boxes quiet;
  // Without flag bit 0 the check passes and no box is shown.
  EXPECT_TRUE(ConfirmTempSpace(root_, TGFileInfo(file), quiet));
  EXPECT_EQ(quiet.text, "");
  std::string announced = RawPackage({}, 1u << 20);
  // Offset 65 within the last 74 bytes is the flags byte that EncodeDecode pins, so this sets bit
  // 0.
  announced[announced.size() - 74 + 65] = 1;  // flag bit 0
  Boxes box;
  EXPECT_TRUE(ConfirmTempSpace(root_, TGFileInfo(Write("a.bin", announced)), box));
  EXPECT_NE(box.text.find("Temp Drive (" + MountPoint(root_) + ")"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("is: <T>  1.00 MB"), std::string::npos) << box.text;
}

TEST_F(Folder, ExtractDirIsPrivateAndNamed) {
  // The folder must be created with mode 0700 and a name that starts with SETUP_. It is removed by
  // hand at the end.
  const fs::path dir = GetExtractDir(Write("s.exe", "x"));
  EXPECT_EQ(dir, GetExtractDir(root_ / "other"));  // once per process
  EXPECT_TRUE(dir.filename().string().starts_with("SETUP_"));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(dir);
}

TEST_F(Folder, PackAndUnpackRoundTrip) {
  const fs::path src = root_ / "src";
  fs::create_directories(src / "sub");
  std::string big(3000000, '\0');
  // options.piece is 1,000,000, which is smaller than this 3,000,000-byte file, so the round trip
  // has to reassemble it.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 5);
  sky::WriteFileAtomically(src / "sub" / "big.bin", big);
  sky::WriteFileAtomically(src / "Engine.exe", "engine");
  PackOptions options;
  options.host = Write("host", std::string(1000, 'H'));
  options.out = root_ / "setup.exe";
  options.start = "Engine.exe";
  options.args = "/go";
  options.piece = 1000000;
  const PackResult packed = WritePackage(options, src);
  EXPECT_EQ(packed.items, 4u);
  const TGFileInfo info(options.out);
  // The checksum that PackageChecksum computes over the file must match the one the writer stored
  // in the trailer.
  EXPECT_EQ(PackageChecksum(options.out, 74), info.Trailer().checksum);
  const UnpackResult result = Run(options.out, root_ / "out");
  EXPECT_TRUE(result.checksum_ok);
  // The program line is the start file and its arguments joined by '*'.
  EXPECT_EQ(result.program, "Engine.exe*/go");
  // Only the two regular files count as created; the sub folder shows in the tree but not in
  // files_created.
  EXPECT_EQ(result.files_created, 2);
  EXPECT_EQ(Tree(root_ / "out"),
            (std::map<std::string, std::string>{
                {"Engine.exe", "engine"}, {"sub", "<dir>"}, {"sub/big.bin", big}}));
}

TEST_F(Folder, EscapingNamesAreRefused) {
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  // out/up is a link to root_, so a name that passes through it would write outside out.
  fs::create_symlink(root_, out / "up");
  // Seven names are refused: a parent step, an absolute path, a drive letter, an empty name, '.',
  // a path through the link, and "UP". Only ok\f is written, as ok/f.
  const std::vector<std::string> items = {FileItem("..\\x", "1"), FileItem("/abs", "1"),
                                          FileItem("C:\\x", "1"), FileItem("", "1"),
                                          FileItem(".", "1"),     FileItem("up\\x", "1"),
                                          FileItem("UP", "1"),    FileItem("ok\\f", "2")};
  const UnpackResult result = Run(Write("p.bin", RawPackage(items)), out);
  EXPECT_EQ(result.refused, 7);
  EXPECT_EQ(result.files_created, 1);
  // Nothing reached root_ through "..\x".
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_EQ(Tree(root_ / "out" / "ok"), (std::map<std::string, std::string>{{"f", "2"}}));
}

TEST_F(Folder, SaveFailuresAreCountedAndShownOnce) {
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  // A regular file named a blocks the folder that a\b and a\c need, so both of those saves fail
  // while ok still succeeds.
  sky::WriteFileAtomically(out / "a", "file where a folder should be");
  std::ostringstream shown;
  ScriptedBoxes boxes(shown);
  UnpackRequest request;
  request.package = Write(
      "p.bin", RawPackage({FileItem("a\\b", "1"), FileItem("a\\c", "2"), FileItem("ok", "3")}));
  request.folder = out;
  request.boxes = &boxes;
  // The failure count is kept per process, so the box checks hold only when no earlier test in
  // this process has failed a save.
  const bool first_in_process = ProcessSaveFailures() == 0;
  const UnpackResult result = Unpack(request);
  EXPECT_EQ(result.save_failures, 2);
  EXPECT_EQ(result.files_created, 1);
  if (first_in_process) {  // the box shows at the process's first failure only
    EXPECT_TRUE(shown.str().starts_with("box=Error|")) << shown.str();
    // find and rfind agree, so the message appears exactly once for the two failures.
    EXPECT_EQ(shown.str().find("Unable to save Extracted File!"),
              shown.str().rfind("Unable to save"));
  }
}

TEST_F(Folder, DamageWritesNothing) {
  const std::string good = FileItem("a", "1");
  const std::string body = "|b|0|" + std::string(1, '\0') + "x";
  struct Case {
    const char* label;
    std::string data;
  };
  // Each case damages a package whose first item is good. The throw must come before that item is
  // written, because out must not exist afterwards.
  const Case kCases[] = {
      {"oversized", RawPackage({good, Le32(1 << 20) + body})},
      {"INT_MIN", RawPackage({good, Le32(INT32_MIN) + body})},
      {"header offset past the end",
       [&] {
         std::string d = RawPackage({good});
         // Setting this trailer byte to 0x7F takes the header offset past the end of the file.
         d[d.size() - 74 + 7] = 0x7F;
         return d;
       }()},
      {"trailer length above the file",
       [&] {
         std::string d = RawPackage({good});
         // The trailer length sits in the last four bytes, low byte first. 0x7F in the top byte
         // asks for more than 2 GB, and 7 in the low byte below turns 74 into 7.
         d[d.size() - 1] = 0x7F;
         return d;
       }()},
      {"trailer length below 8",
       [&] {
         std::string d = RawPackage({good});
         d[d.size() - 4] = 7;
         return d;
       }()},
  };
  for (const Case& c : kCases) {
    EXPECT_THROW(Run(Write("d.bin", c.data), root_ / "out"), PackageDamaged) << c.label;
    EXPECT_FALSE(fs::exists(root_ / "out")) << c.label;
  }
}

TEST_F(Folder, FailedExtractionTakesBackItsFiles) {
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  sky::WriteFileAtomically(out / "old.txt", "old");
  // One compressed item of 100,000 'q's with two bytes in the middle flipped, so inflating fails
  // only after the earlier items were written.
  std::string corrupt = Compressed("|c|0|" + std::string(1, '\0') + std::string(100000, 'q'));
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  // Whether OLD.TXT lands on old.txt or beside it, the rollback must leave only the original
  // old.txt with its old content and remove n.
  const std::string data =
      RawPackage({FileItem("OLD.TXT", "+more"), FileItem("n\\new", "n"), corrupt});
  EXPECT_THROW(Run(Write("c.bin", data), out), EZLibError);
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"old.txt", "old"}}));

  // Five million zero bytes compress to very little but expand to five times the 1,000,000 set in
  // the trailer's space slots.
  const std::string bomb = Compressed("|z|0|" + std::string(1, '\0') + std::string(5000000, '\0'));
  EXPECT_THROW(Run(Write("b.bin", RawPackage({FileItem("x", "y"), bomb}, 1000000)), out),
               ExtractionFailed);
  EXPECT_EQ(Tree(out), (std::map<std::string, std::string>{{"old.txt", "old"}}));
}

}  // namespace
}  // namespace stub
