// vokx end to end: the commands, their output and exit codes, on small fixtures, and round
// trips through vokpack.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "TestArchive.h"
#include "archive/Archive.h"

using namespace testarchive;

namespace {

// Runs the programs named by the environment variables VOKX and VOKPACK as child processes and
// checks their exit codes, their output and the files they leave behind. Each test gets a fresh
// work folder, fills it with fixtures, runs commands there and compares the Outcome. Commands go
// through shell, which keeps the two output streams apart; questions need onTerminal, where both
// arrive mixed in out. The children inherit the environment, so outside MessagesInTheUsersLanguage
// the expected Chinese texts need a Chinese locale there. Long tests build on archives and files
// made by their earlier steps.
struct Outcome {
  // The exit status, or -1 when the child could not be started or did not exit by itself.
  int code;
  std::string out;
  std::string err;
};

// Makes one literal word for sh. Nothing is special inside single quotes but the quote itself, so
// that one closes the string, adds an escaped quote and reopens: a'b becomes 'a'\''b', and an
// empty string becomes ''.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class VokxCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("VOKX");
    ASSERT_NE(v, nullptr) << "VOKX names the program under test";
    vokx = v;
    const char* p = std::getenv("VOKPACK");
    ASSERT_TRUE(p != nullptr && p[0] != 0) << "VOKPACK names the packer of the round trips";
    vokpack = p;
    work = freshDir("cli");
  }
  void TearDown() override { removeTree(work); }

  // Runs a shell command line in the work folder with standard input from /dev/null.
  Outcome shell(const std::string& line) {
    std::string outFile = work + "/.stdout", errFile = work + "/.stderr";
    // The braces make the redirections cover a whole line with && or pipes, not just its last
    // command; sh needs the semicolon before the closing one.
    std::string cmd = "cd " + quote(work) + " && { " + line + "; } </dev/null >" + quote(outFile) +
                      " 2>" + quote(errFile);
    int status = std::system(cmd.c_str());
    Outcome r;
    // The shell usually turns a program killed by a signal into 128 plus its number, so a
    // segmentation fault of vokx shows as 139; -1 is left for the shell itself.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
  }
  Outcome vokxRun(const std::string& args) { return shell(quote(vokx) + " " + args); }

  // Runs vokx in the work folder on a pseudo-terminal of its own. The answer is typed once the
  // prompt has been shown and the terminal's echo is as the question wants it (off for a
  // secret), however long vokx takes to get there (up to two minutes); then the session is read
  // to its end. out holds everything the terminal showed.
  Outcome onTerminal(const std::string& args, const std::string& prompt, bool secret,
                     const std::string& answer) {
    Outcome r{-1, "", ""};
    const std::string line = quote(vokx) + " " + args;
    int master = -1;
    // The child gets the terminal as its standard input, output and error and as its controlling
    // terminal; the parent holds the other end in master.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return r;
    if (pid == 0) {
      if (chdir(work.c_str()) == 0) execl("/bin/sh", "sh", "-c", line.c_str(), nullptr);
      // Reached when chdir or execl failed. _exit leaves out the exit handlers and buffered output
      // inherited from the test process; 127 is what a shell gives for a command it cannot find.
      _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool typed = false;
    for (;;) {
      if (!typed && r.out.find(prompt) != std::string::npos) {
        termios mode;
        // The prompt can show up before vokx has switched echo off. Typing then would put the
        // password on the screen and fail the test by timing, so a wrong echo state just leads to
        // another round.
        if (tcgetattr(master, &mode) == 0 && ((mode.c_lflag & ECHO) == 0) == secret) {
          typed = write(master, answer.data(), answer.size()) == ssize_t(answer.size());
          if (!typed) break;
        }
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        break;
      }
      pollfd ready{master, POLLIN, 0};
      // A change of echo brings no output, so the wait ends after 20 ms and the loop looks at the
      // terminal mode again.
      if (poll(&ready, 1, 20) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;  // the other side is closed: vokx has ended
      r.out.append(chunk, size_t(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  std::string put(const Bytes& bytes, const std::string& name) {
    Builder b;
    b.bytes = bytes;
    return b.write(work + "/" + name);
  }
  std::string file(const std::string& relative) { return readFile(work + "/" + relative); }
  bool exists(const std::string& relative) {
    struct stat st;
    return ::stat((work + "/" + relative).c_str(), &st) == 0;
  }

  // Commands run from work, so a relative program path with a slash in it would be looked up
  // there.
  std::string vokx, vokpack, work;
};

TEST_F(VokxCli, HelpAndUsage) {
  Outcome help = vokxRun("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("vokx x [-o<dir>] [-p<password>] [-y|-n] <archive>"), std::string::npos);
  EXPECT_NE(help.out.find("exit codes"), std::string::npos);
  EXPECT_EQ(vokxRun("").code, 2);
  EXPECT_EQ(vokxRun("z a.vok").code, 2);
  EXPECT_EQ(vokxRun("x").code, 2);
  EXPECT_EQ(vokxRun("x -q a.vok").code, 2);
}

TEST_F(VokxCli, ListTestExtractComment) {
  put(minimalArchive(), "min.vok");
  Outcome list = vokxRun("l min.vok");
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("a.txt"), std::string::npos);
  EXPECT_NE(list.out.find("352441C2"), std::string::npos);
  EXPECT_NE(list.out.find("2024-01-01 00:00:00"), std::string::npos);

  Outcome test = vokxRun("t min.vok");
  EXPECT_EQ(test.code, 0);
  // Checked before the extraction without -o below, which does put a.txt into the work folder.
  EXPECT_FALSE(exists("a.txt"));

  Outcome x = vokxRun("x -oout min.vok");
  EXPECT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(file("out/a.txt"), "abc");
  EXPECT_NE(x.err.find("正在解压 a.txt\n"), std::string::npos);

  Outcome here = vokxRun("x min.vok");
  EXPECT_EQ(here.code, 0);
  EXPECT_EQ(file("a.txt"), "abc");

  // The CR LF pairs and the bytes 0x01 and 0xFF must reach standard output unchanged: a comment is
  // neither converted nor escaped, unlike the names in a listing.
  std::string script = "Path=C:\\Setup\r\nSilent=1\r\n\x01\xFF";
  Builder c;
  c.start().sub("CMT", script).file("a.txt", "abc").end();
  put(c.bytes, "cmt.vok");
  Outcome comment = vokxRun("c cmt.vok");
  EXPECT_EQ(comment.code, 0);
  EXPECT_EQ(comment.out, script);
  EXPECT_EQ(vokxRun("c min.vok").out, "");
}

TEST_F(VokxCli, ArchiveAppendedToAModule) {
  // The filler puts the archive at offset 70000, beyond the first 64 KiB, so the marker search has
  // to go further than that.
  Bytes module(70000, 0x90);
  module[0] = 'M';
  module[1] = 'Z';
  Bytes arc = minimalArchive();
  module.insert(module.end(), arc.begin(), arc.end());
  put(module, "setup.exe");
  EXPECT_EQ(vokxRun("x -oout setup.exe").code, 0);
  EXPECT_EQ(file("out/a.txt"), "abc");
}

TEST_F(VokxCli, FailureCodesAndMessages) {
  put(Bytes(1000, 'j'), "junk.vok");
  Outcome notArchive = vokxRun("x -oout junk.vok");
  EXPECT_EQ(notArchive.code, 1);
  EXPECT_NE(notArchive.err.find("压缩文件格式未知或已经损坏"), std::string::npos);
  EXPECT_EQ(vokxRun("l junk.vok").code, 2);

  Outcome missing = vokxRun("x -oout missing.vok");
  EXPECT_EQ(missing.code, 6);
  EXPECT_NE(missing.err.find("无法打开 missing.vok"), std::string::npos);

  Entry bad;
  bad.name = "bad.txt";
  bad.data = "data";
  // Not the CRC of "data". The header itself is intact, so the damage shows after the data has
  // been read.
  bad.fileCrc = 7;
  Builder damaged;
  damaged.start().file(bad).end();
  put(damaged.bytes, "damaged.vok");
  Outcome crc = vokxRun("x -oout damaged.vok");
  EXPECT_EQ(crc.code, 3);
  EXPECT_NE(crc.err.find("bad.txt CRC 失败。"), std::string::npos);
  EXPECT_FALSE(exists("out/bad.txt"));
  EXPECT_EQ(vokxRun("t damaged.vok").code, 3);

  // Without end() the file data comes last, so the cut takes 100 of its 3000 bytes and leaves the
  // header whole.
  Bytes cut = Builder().start().file("cut.txt", std::string(3000, 'c')).bytes;
  cut.resize(cut.size() - 100);
  put(cut, "cut.vok");
  Outcome truncated = vokxRun("x -oout cut.vok");
  EXPECT_EQ(truncated.code, 3);
  EXPECT_NE(truncated.err.find("不可预料的压缩文件末端"), std::string::npos);
  EXPECT_FALSE(exists("out/cut.txt"));
}

// The tools speak Chinese only in a Chinese locale (the first of LC_ALL, LC_MESSAGES and LANG
// that is set decides), English otherwise; their help is English either way.
TEST_F(VokxCli, MessagesInTheUsersLanguage) {
  struct Case {
    // Assignments for env. An empty value counts as not set and also clears an inherited one, so
    // in the fourth row LANG decides; in the fifth LC_MESSAGES comes before it and the answer is
    // English.
    const char* environment;
    bool chinese;
  } cases[] = {
      {"LC_ALL=C.UTF-8", false},
      {"LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8", false},
      {"LC_ALL= LC_MESSAGES= LANG=", false},
      {"LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8", true},
      {"LC_ALL= LC_MESSAGES=de_DE.UTF-8 LANG=zh_CN.UTF-8", false},
      {"LC_ALL=zh_TW.UTF-8 LANG=C", true},
  };
  put(Bytes(10, 's'), "some.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string env = std::string("env ") + c.environment + " ";
    Outcome missing = shell(env + quote(vokx) + " x -oout missing.vok");
    EXPECT_EQ(missing.code, 6);
    EXPECT_NE(missing.err.find(c.chinese ? "无法打开 missing.vok" : "Cannot open missing.vok"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find(c.chinese ? "中没有可解压的文件" : "No files to extract in"),
              std::string::npos);
    EXPECT_NE(shell(env + quote(vokx) + " --help").out.find("usage:"), std::string::npos);
    if (vokpack.empty()) continue;
    Outcome pack = shell(env + quote(vokpack) + " a -zno-script.txt p.vok some.txt");
    EXPECT_NE(pack.code, 0);
    EXPECT_NE((pack.out + pack.err)
                  .find(c.chinese ? "无法打开 no-script.txt" : "Cannot open no-script.txt"),
              std::string::npos)
        << pack.out << pack.err;
    EXPECT_NE(shell(env + quote(vokpack) + " --help").out.find("Usage: vokpack"),
              std::string::npos);
  }
}

TEST_F(VokxCli, ExistingFiles) {
  put(minimalArchive(), "min.vok");
  ::mkdir((work + "/out").c_str(), 0755);
  Builder keep;
  keep.raw(std::string("mine"));
  keep.write(work + "/out/a.txt");

  // Standard input is /dev/null, so nobody can answer the replace question, and the existing file
  // is kept as with -n.
  Outcome noTerminal = vokxRun("x -oout min.vok");
  EXPECT_EQ(file("out/a.txt"), "mine");
  EXPECT_EQ(noTerminal.code, 1);  // nothing was written
  EXPECT_EQ(vokxRun("x -n -oout min.vok").code, 1);
  EXPECT_EQ(file("out/a.txt"), "mine");
  EXPECT_EQ(vokxRun("x -y -oout min.vok").code, 0);
  EXPECT_EQ(file("out/a.txt"), "abc");
}

TEST_F(VokxCli, HostileNamesStayInside) {
  Builder b;
  b.start().file("..\\..\\..\\escaped.txt", "x").file("/tmp/escaped-abs.txt", "y").end();
  put(b.bytes, "evil.vok");
  EXPECT_EQ(vokxRun("x -oout/deeper evil.vok").code, 0);
  // The parent steps and the leading slash are dropped and the rest of each path is kept below the
  // target. The code is 0: such names are altered, not refused.
  EXPECT_TRUE(exists("out/deeper/escaped.txt"));
  EXPECT_TRUE(exists("out/deeper/tmp/escaped-abs.txt"));
  EXPECT_FALSE(exists("escaped.txt"));
  EXPECT_FALSE(exists("out/escaped.txt"));
}

// Control characters in names never reach the terminal or a listing as they are: ESC would
// start a terminal sequence, CR overwrite the line, a line feed fake a line. They are shown
// escaped, and the files keep their real names.
TEST_F(VokxCli, ControlCharactersInNamesAreShownEscaped) {
  struct Case {
    std::string name;
    // Line breaks, tabs and the bell have letter escapes; the other control bytes here become
    // three octal digits, so 0x1b is shown as \033. The two bytes of the C1 control are escaped
    // one by one as \302\233.
    std::string shown;
  };
  // Some literals are split because a hex escape takes in each hex digit that follows: \x07
  // written together with del would swallow the d and the e.
  const Case cases[] = {
      {"esc\x1b"
       "[2Jx.txt",
       "esc\\033[2Jx.txt"},
      {"cr\rover.txt", "cr\\rover.txt"},
      {"lf\nline\ttab.txt", "lf\\nline\\ttab.txt"},
      {"bell\x07"
       "del\x7f"
       ".txt",
       "bell\\adel\\177.txt"},
      {"csi\xc2\x9b"
       "31m.txt",
       "csi\\302\\233"
       "31m.txt"},
  };
  Builder b;
  b.start();
  for (const Case& c : cases) {
    Entry e;
    e.name = c.name;
    e.data = "x";
    e.flags |= 0x0200;  // a UTF-8 name: the only form that can hold a C1 control
    b.file(e);
  }
  b.end();
  put(b.bytes, "ctl.vok");
  Outcome list = vokxRun("l ctl.vok");
  Outcome extract = vokxRun("x -oout ctl.vok");
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(extract.code, 0) << extract.err;
  for (const std::string& text : {list.out, extract.err}) {
    // The unsigned type keeps UTF-8 bytes above 0x7f from counting as negative. The C1 control
    // passes this loop, since both its bytes are above 0x7f, and so has a check of its own.
    for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
  }
  for (const Case& c : cases) {
    EXPECT_NE(list.out.find(c.shown), std::string::npos) << c.shown << "\n" << list.out;
    EXPECT_NE(extract.err.find(c.shown), std::string::npos) << c.shown << "\n" << extract.err;
    EXPECT_EQ(file("out/" + c.name), "x") << c.shown;
  }
}

// The prompts at a terminal: the typed password is not echoed, and a replace answer is taken.
TEST_F(VokxCli, TerminalPrompts) {
  Builder b;
  b.start().file(encryptedEntry("secret.txt", "the content", "Sesame")).end();
  put(b.bytes, "enc.vok");
  Outcome typed = onTerminal("x -oout enc.vok", "输入密码: ", true, "Sesame\n");
  EXPECT_EQ(typed.code, 0) << typed.out;
  EXPECT_EQ(file("out/secret.txt"), "the content");
  EXPECT_EQ(typed.out.find("Sesame"), std::string::npos) << "the password was echoed";

  // The first run left out/secret.txt, which brings up the replace question, while -p spares the
  // password prompt. Both lines are typed at once; the new name waits in the terminal until it is
  // read.
  Outcome renamed = onTerminal("x -pSesame -oout enc.vok", "取消(q): ", false, "r\nother.txt\n");
  EXPECT_EQ(renamed.code, 0) << renamed.out;
  EXPECT_EQ(file("out/other.txt"), "the content");
}

// Round trips through the packer: every method and mode the two programs share.
TEST_F(VokxCli, RoundTripsWithVokpack) {
  // Text that packs well, random data that does not, a tiny file and an empty one. The 200000
  // random bytes also make sure that volumes of 60k come to more than one.
  ASSERT_EQ(shell("mkdir -p src/sub && seq 1 30000 > src/lines.txt && "
                  "head -c 200000 /dev/urandom > src/sub/random.bin && "
                  "printf 'tiny' > src/sub/tiny.txt && : > src/empty.txt")
                .code,
            0);
  struct Case {
    // Names the archive and its output folder. Steps after the loop open solid.vok, volumes.vok,
    // headers.vok and encrypted.vok, so these names must stay.
    const char* name;
    const char* switches;
    const char* password;
  } cases[] = {
      {"stored", "-m0", ""},
      {"lz", "-m3", ""},
      {"solid", "-m5 -s", ""},
      {"ppm", "-mcppm", ""},
      {"ppm-solid", "-mcppm -s", ""},
      {"encrypted", "-m3 -pSecret", "Secret"},
      {"headers", "-s -hpSecret", "Secret"},
      {"volumes", "-m3 -v60k", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string arc = std::string(c.name) + ".vok";
    Outcome pack = shell(quote(vokpack) + " a " + c.switches + " " + arc + " src");
    ASSERT_EQ(pack.code, 0) << pack.err;
    std::string dest = std::string("out-") + c.name;
    std::string pw = c.password[0] != 0 ? std::string(" -p") + c.password : "";
    Outcome x = vokxRun("x" + pw + " -o" + dest + " " + arc);
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(shell("diff -r src " + dest + "/src").code, 0);
    EXPECT_EQ(vokxRun("t" + pw + " " + arc).code, 0);
  }
  // A solid archive whose first file cannot be created: it is decoded all the same, so the
  // files after it come out right.
  ASSERT_EQ(shell("mkdir -p out-blocked/src/lines.txt").code, 0);
  Outcome blocked = vokxRun("x -y -oout-blocked solid.vok");
  EXPECT_EQ(blocked.code, 9);
  EXPECT_NE(blocked.err.find("无法创建"), std::string::npos);
  EXPECT_EQ(shell("cmp src/sub/random.bin out-blocked/src/sub/random.bin && "
                  "cmp src/sub/tiny.txt out-blocked/src/sub/tiny.txt")
                .code,
            0);

  // A set with a volume missing: the archive ends there, the file cut short fails its check
  // after the volume message, nothing half-written.
  ASSERT_TRUE(exists("volumes.v01"));
  ASSERT_EQ(shell("mv volumes.v01 moved.v01").code, 0);
  Outcome gap = vokxRun("x -oout-gap volumes.vok");
  EXPECT_EQ(gap.code, 3);
  size_t missing = gap.err.find("必需的压缩卷不存在");
  EXPECT_NE(missing, std::string::npos);
  // Searching from the volume message on proves the order of the two.
  EXPECT_NE(gap.err.find("CRC 失败", missing), std::string::npos) << gap.err;
  // The paths found start with ./src, so ../ leads each to its source in the work folder. The exit
  // leaves the pipeline's subshell and becomes the code of the whole line.
  EXPECT_EQ(shell("cd out-gap && find . -type f | "
                  "while read f; do cmp \"$f\" \"../$f\" || exit 1; done")
                .code,
            0)
      << "only complete files are left";

  Outcome wrongExtract = vokxRun("x -pWrong -oout-wrong-headers headers.vok");
  EXPECT_EQ(wrongExtract.code, 3);
  size_t first = wrongExtract.err.find("CRC 失败(密码错误?)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(wrongExtract.err.find("CRC 失败(密码错误?)", first + 1), std::string::npos)
      << "said once: " << wrongExtract.err;

  Outcome wrongHeaders = vokxRun("l -pWrong headers.vok");
  EXPECT_EQ(wrongHeaders.code, 3);
  EXPECT_NE(wrongHeaders.err.find("CRC 失败(密码错误?)"), std::string::npos);

  Outcome wrong = vokxRun("x -pWrong -oout-wrong encrypted.vok");
  EXPECT_EQ(wrong.code, 3);
  EXPECT_NE(wrong.err.find("CRC 失败(密码错误?)"), std::string::npos);
  EXPECT_FALSE(exists("out-wrong/src/lines.txt"));
}

// A compressed comment made by hand: the packed data of a compressed file is moved into a "CMT"
// sub-block, which is then read through its own decoder.
TEST_F(VokxCli, CompressedComment) {
  std::string script;
  // Repeated lines, so that the packer really compresses; a stored file would not reach the
  // decoder, which the method check below guards against.
  for (int i = 0; i < 400; i++) script += "Text=line " + std::to_string(i % 7) + " of the script\n";
  Builder plain;
  plain.raw(script);
  plain.write(work + "/script.txt");
  ASSERT_EQ(shell(quote(vokpack) + " a -m3 -ep1 packed.vok script.txt").code, 0);

  Archive a;
  std::string packedPath = work + "/packed.vok";
  ASSERT_TRUE(a.open(packedPath.c_str(), nullptr) && a.identify(true));
  ASSERT_NE(a.readHeader(), 0u);
  ASSERT_EQ(a.curHeaderType, 0x74);
  const FileHeader& h = a.fileHeader;
  ASSERT_NE(h.method, 0x30);
  std::string data(size_t(h.fullPackSize), '\0');
  // The packed data fills the end of its block. With a block from 20 to 60 and 3 packed bytes it
  // would start at 57.
  a.seek(a.nextBlockPos - h.fullPackSize, 0);
  ASSERT_EQ(a.read(&data[0], data.size()), int(data.size()));

  Entry cmt;
  cmt.name = "CMT";
  cmt.data = data;
  cmt.method = h.method;
  cmt.unpVer = h.unpVer;
  // The size and the CRC are those of the unpacked script, so they stay right for the moved data,
  // which unpacks to the same bytes.
  cmt.unpSize = h.fullUnpSize;
  cmt.fileCrc = h.fileCrc;
  cmt.attr = 0;
  Builder b;
  b.start().raw(header(0x7A, 0x8000, fileHeaderBody(cmt))).raw(data).file("a.txt", "abc").end();
  put(b.bytes, "cmt.vok");
  Outcome comment = vokxRun("c cmt.vok");
  EXPECT_EQ(comment.code, 0);
  EXPECT_EQ(comment.out, script);
}

TEST_F(VokxCli, SetupPackageFromVokpack) {
  // The module is random bytes, as nothing here runs it: it has to be carried in front and passed
  // over by the marker search.
  ASSERT_EQ(shell("mkdir -p src && printf 'payload' > src/p.txt && "
                  "head -c 90000 /dev/urandom > module.exe && "
                  "printf 'Title=Setup\\nSilent=1\\n' > script.txt")
                .code,
            0);
  ASSERT_EQ(shell(quote(vokpack) + " a --sfx=module.exe -zscript.txt setup.exe src").code, 0);
  EXPECT_EQ(vokxRun("c setup.exe").out, "Title=Setup\nSilent=1\n");
  EXPECT_EQ(vokxRun("x -oout setup.exe").code, 0);
  EXPECT_EQ(file("out/src/p.txt"), "payload");
}

}  // namespace
