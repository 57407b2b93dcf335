// Encrypted archives through the real programs: what vokpack -p / -hp writes, vokx must read back
// with the right password, refuse cleanly with a wrong one (message, exit code 3, no partial
// output), and the secrets must not show up in the archive bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, with no error raised, so a caller that
// cares must check for the file first, as expectExtracted does.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of its statement, so the data is complete
// before a tool is started on it.
void writeAll(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

// Inside single quotes the shell leaves everything alone except the quote itself, which is written
// by closing, escaping and reopening: a'b becomes 'a'\''b'. Without this the passwords with spaces
// would split into several arguments.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ToolRun {
  int code;
  std::string output;  // stdout and stderr together
};

class EncryptedArchive : public testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("VOK_BIN_DIR");
    // A failed ASSERT leaves SetUp at once and the test body does not run; dir is then still
    // empty, which TearDown relies on.
    ASSERT_NE(bin, nullptr) << "VOK_BIN_DIR names the folder of vokpack and vokx";
    vokpack = fs::path(bin) / "vokpack";
    vokx = fs::path(bin) / "vokx";
    ASSERT_TRUE(fs::exists(vokpack) && fs::exists(vokx)) << "vokpack or vokx missing in " << bin;
    setenv("LC_ALL", "zh_CN.UTF-8", 1);  // the tools' messages in the string table's own texts
    // Process id plus test name keep tests that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() /
          ("vok_crypto_e2e_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    // The fixed seed gives the same input files on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string text;
    // The repeated marker makes this text compress well and gives the tests a phrase to look for
    // in the archive.
    while (text.size() < 200000)
      text += "SecretPlaintextLine " + std::to_string(rng() % 1000) + "\n";
    std::string random(70001, '\0');
    for (auto& c : random) c = char(rng());
    // Names are relative to dir and start with "in/", because pack() runs in dir and adds the
    // folder "in"; expectExtracted joins the same names to the output folder. The lengths 70001, 1
    // and 4099 are all odd, so these files do not end on an even block boundary.
    files = {{"in/notes.txt", text},
             {"in/blob.bin", random},
             {"in/tiny.txt", "x"},
             {"in/sub/odd-size.txt", std::string(4099, 'q')}};
    for (const auto& f : files) writeAll(dir / f.first, f.second);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs the program through the shell with dir as its working folder, which is why the tests can
  // pass plain names such as arc.vok and script.txt.
  ToolRun run(const fs::path& program, const std::vector<std::string>& args) {
    // A decoder that loops must fail the test, not hang it.
    std::string command =
        "cd " + quote(dir.string()) + " && timeout 120 " + quote(program.string());
    for (const auto& a : args) command += " " + quote(a);
    // With stdin at /dev/null a tool that asks for a password meets end of file instead of
    // waiting. The log is overwritten by each run, so it must be read before the next one.
    command += " </dev/null >" + quote((dir / "out.log").string()) + " 2>&1";
    int status = std::system(command.c_str());
    // A run stopped by timeout ends with 124, which matches neither the 0 nor the 3 that the tests
    // expect; -1 means the shell itself did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(dir / "out.log")};
  }

  // The first argument is the complete switch, "-p" included, whereas extract() takes the bare
  // password and adds the switch itself.
  ToolRun pack(const std::string& passwordSwitch, const std::string& extra = "-m3") {
    return run(vokpack, {"a", extra, passwordSwitch, "arc.vok", "in"});
  }

  ToolRun extract(const std::string& password, const std::string& into) {
    return run(vokx, {"x", "-p" + password, "-o" + (dir / into).string(), "arc.vok"});
  }

  // Compares only the files listed in files; extra ones go unnoticed. The ASSERT returns from this
  // helper alone, so the calling test carries on after a missing file.
  void expectExtracted(const std::string& into) {
    for (const auto& f : files) {
      fs::path p = dir / into / f.first;
      ASSERT_TRUE(fs::exists(p)) << p;
      EXPECT_TRUE(readAll(p) == f.second) << p;
    }
  }

  // No regular file was left behind (half-written output is deleted).
  void expectNoFiles(const std::string& into) {
    // A refused run may not have created the folder at all, and that counts as nothing left
    // behind.
    if (!fs::exists(dir / into)) return;
    for (const auto& e : fs::recursive_directory_iterator(dir / into))
      EXPECT_FALSE(e.is_regular_file()) << "left behind: " << e.path();
  }

  static bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
  }

  // Puts a zero byte after each character, which is UTF-16LE for ASCII input only: "pw" becomes 70
  // 00 77 00.
  static std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
  }

  fs::path vokpack, vokx, dir;
  std::vector<std::pair<std::string, std::string>> files;
};

const char* const WrongPasswordText = "CRC 失败(密码错误?)";

}  // namespace

// Short and long passwords (the key derivation's variants differ beyond 28 characters), for
// compressed and stored data.
TEST_F(EncryptedArchive, DataEncryptionRoundTrips) {
  // 8 and 51 characters, one on each side of the 28-character limit.
  const std::string passwords[] = {"pw-short",
                                   "a password that is clearly longer than twenty-eight"};
  int n = 0;
  for (const std::string& password : passwords)
    for (const char* method : {"-m3", "-m0"}) {
      SCOPED_TRACE(password + " " + method);
      // All four rounds use the same archive name, so the previous round's file has to go before
      // packing.
      fs::remove(dir / "arc.vok");
      ToolRun packed = pack("-p" + password, method);
      ASSERT_EQ(packed.code, 0) << packed.output;
      std::string archive = readAll(dir / "arc.vok");
      // The password is searched for both as typed and in the two-byte form that the key
      // derivation takes as input.
      EXPECT_FALSE(contains(archive, password));
      EXPECT_FALSE(contains(archive, utf16(password)));
      EXPECT_FALSE(contains(archive, "SecretPlaintextLine"));  // stored data is encrypted too
      EXPECT_FALSE(contains(packed.output, password));
      // A new folder for each round, out0 to out3; otherwise files from an earlier round could
      // satisfy expectExtracted.
      std::string into = "out" + std::to_string(n++);
      ToolRun extracted = extract(password, into);
      EXPECT_EQ(extracted.code, 0) << extracted.output;
      EXPECT_FALSE(contains(extracted.output, password));
      expectExtracted(into);
    }
}

TEST_F(EncryptedArchive, WrongPasswordFailsWithCrcMessageAndNoOutput) {
  ASSERT_EQ(pack("-psecret").code, 0);
  // Differs from the real password only in the case of one letter, so passwords must be
  // case-sensitive.
  ToolRun extracted = extract("Secret", "wrong");
  EXPECT_EQ(extracted.code, 3) << extracted.output;
  EXPECT_TRUE(contains(extracted.output, "加密文件")) << extracted.output;
  EXPECT_TRUE(contains(extracted.output, WrongPasswordText)) << extracted.output;
  EXPECT_FALSE(contains(extracted.output, "Secret"));
  expectNoFiles("wrong");
}

TEST_F(EncryptedArchive, HeaderEncryptionHidesNamesAndNeedsThePassword) {
  // Lies beside "in" and not inside it, so its text reaches the archive only as the comment given
  // by -z.
  writeAll(dir / "script.txt", "Setup=hidden-setup-program.exe\r\nSilent=1\r\n");
  ToolRun packed =
      run(vokpack, {"a", "-m3", "-zscript.txt",
                    "-hpa long header password of more than 28 characters", "arc.vok", "in"});
  ASSERT_EQ(packed.code, 0) << packed.output;
  std::string archive = readAll(dir / "arc.vok");
  EXPECT_FALSE(contains(archive, "notes.txt"));
  EXPECT_FALSE(contains(archive, "odd-size"));
  EXPECT_FALSE(contains(archive, "hidden-setup-program"));  // the comment is encrypted too

  ToolRun comment =
      run(vokx, {"c", "-pa long header password of more than 28 characters", "arc.vok"});
  EXPECT_EQ(comment.code, 0) << comment.output;
  EXPECT_TRUE(contains(comment.output, "Setup=hidden-setup-program.exe")) << comment.output;

  ToolRun extracted = extract("a long header password of more than 28 characters", "right");
  EXPECT_EQ(extracted.code, 0) << extracted.output;
  expectExtracted("right");

  // Only the last of 49 characters differs, so a derivation that ignored the end of a long
  // password would be caught here.
  ToolRun wrong = extract("a long header password of more than 28 characterz", "wrong");
  EXPECT_EQ(wrong.code, 3) << wrong.output;
  EXPECT_TRUE(contains(wrong.output, WrongPasswordText)) << wrong.output;
  expectNoFiles("wrong");
}
