// Checks of the Win32 platform layer against the system itself (run under Wine by CTest).
// Prints one line per failed check and ends with the number of failures as its exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/CalendarTime.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"
#include "platform/Wildcard.h"

namespace {

// CHECK raises this count and goes on, so one run reports every failed check it reaches.
int Failures = 0;

// The condition is evaluated once, which matters because many checks do their work inside it. The
// do-while makes the macro a single statement that takes a semicolon.
#define CHECK(condition)                                                 \
  do {                                                                   \
    if (!(condition)) {                                                  \
      std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      Failures++;                                                        \
    }                                                                    \
  } while (0)

// Stands in for the user: it stores log lines, with "! " before errors, and answers a failed write
// with retryAnswer, which means cancel unless a test changes it.
struct RecordingUi : UserInterface {
  std::string lines;
  int retries = 0;
  bool retryAnswer = false;
  void appendLogLine(const char* text, bool isError) override {
    lines += (isError ? "! " : "") + std::string(text) + "\n";
  }
  void reportProgress(int64_t, int64_t, int64_t, int64_t) override {}
  ReplaceChoice askReplace(char*, uint32_t, uint32_t) override { return ReplaceChoice::Replace; }
  bool askPassword(PasswordPurpose, const char*, char*, size_t) override { return false; }
  bool askNextVolume(char*) override { return false; }
  bool askRetryWrite(const char*) override {
    retries++;
    return retryAnswer;
  }
  void showFatalEnd(int) override {}
};

// The scratch folder, without a trailing separator. main sets it before the first check runs.
std::string Folder;

std::string path(const char* name) { return Folder + "\\" + name; }

// Asks the system directly, so that a fault in the tested layer cannot hide itself.
bool existsA(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void checkFiles() {
  DiskFile f;
  CHECK(f.create(path("a.bin").c_str(), nullptr));
  std::string data(100, 'x');
  f.write(data.data(), data.size());
  CHECK(f.length() == 100);
  // Ten bytes back from the end of 100 gives position 90.
  CHECK(f.seek(-10, SeekEnd));
  CHECK(f.tell() == 90);
  f.setLengthAndRewind(50);
  CHECK(f.tell() == 0);
  CHECK(f.length() == 50);
  CHECK(!f.isDevice());
  CHECK(f.close());
  CHECK(f.closeCount == 1);
  // Closing again still succeeds and is counted, although no file is open any more.
  CHECK(f.close());
  CHECK(f.closeCount == 2);
  {
    // This file is never closed by hand, so leaving the block must delete it as unfinished. The
    // closed a.bin has to stay.
    DiskFile cut;
    CHECK(cut.create(path("cut.bin").c_str(), nullptr));
    cut.write("abc", 3);
  }
  CHECK(!existsA(path("cut.bin")));
  CHECK(existsA(path("a.bin")));

  DiskFile missing;
  CHECK(!missing.open(path("none").c_str(), nullptr));
  CHECK(!missing.isOpen());

  // The wide-name rule: a name the ANSI code page cannot hold still works through the wide call.
  WideChar wide[NameBufferSize];
  std::string folderUtf8 = Folder + "\\";
  // GetTempPathA supplied the folder in the ANSI code page, so it is converted first; the last
  // name part is then added directly as wide text.
  CHECK(ansiToWide(folderUtf8.c_str(), wide, NameBufferSize));
  wideAppend(wide, u"\u4e2d\u6587-\u0444.txt");
  DiskFile w;
  CHECK(w.create(nullptr, wide));
  w.write("wide", 4);
  CHECK(w.close());
  FoundEntry entry;
  CHECK(findOne(nullptr, wide, &entry));
  CHECK(entry.size == 4);
  CHECK(entry.wideName[0] != 0);
  CHECK(deleteFile(nullptr, wide));

  DiskFile nul;
  CHECK(nul.open("NUL", nullptr));
  CHECK(nul.isDevice());

  DiskFile guarded;
  CHECK(guarded.open(path("a.bin").c_str(), nullptr));
  guarded.seek(7, SeekBegin);
  {
    // The guard is created at position 7 and must return there when the block ends, undoing the
    // seek to 20.
    FilePositionGuard guard(guarded);
    guarded.seek(20, SeekBegin);
  }
  CHECK(guarded.tell() == 7);

  DiskFile extra;
  CHECK(extra.create(path("sweep.bin").c_str(), nullptr));
  // The sweep must reach files that were created and files that were only opened. sweep.bin was
  // created but not closed, so it also disappears from the disk.
  CHECK(closeAllOpenFiles());
  CHECK(!extra.isOpen() && !guarded.isOpen() && !nul.isOpen());
  CHECK(!existsA(path("sweep.bin")));
}

void checkFolders() {
  char previous[NameBufferSize];
  CHECK(getCurrentDirectory(previous, sizeof previous));
  // The checks below use relative names, so the scratch folder becomes the current one until the
  // end of this function.
  CHECK(setCurrentDirectory(Folder.c_str(), nullptr));
  // Creates p and p\q but not the last part, r.txt. Repeating the call returns false because the
  // folders are already there.
  CHECK(createPath("p\\q\\r.txt", nullptr, true));
  CHECK(isDirectoryAttr(getFileAttr("p\\q", nullptr)));
  CHECK(!fileExists("p\\q\\r.txt", nullptr));
  CHECK(!createPath("p\\q\\r.txt", nullptr, true));
  // The result tells the failures apart: 1 for a folder that exists already, 2 for a missing
  // parent such as x.
  CHECK(createDirectory("p", nullptr, 0) == 1);
  CHECK(createDirectory("x\\y", nullptr, 0) == 2);
  DiskFile f;
  CHECK(f.create("p\\one.txt", nullptr));
  f.close();
  DirScanner scanner;
  scanner.setMask("p\\*");
  FoundEntry entry;
  int count = 0;
  bool sawDots = false;
  while (scanner.next(&entry)) {
    count++;
    const char* name = pointToName(entry.name);
    sawDots = sawDots || strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
  }
  // Only the folder q and one.txt count; the "." and ".." entries must be skipped.
  CHECK(count == 2);
  CHECK(!sawDots);
  // next also ends the loop on failure, so this shows that the scan simply ran out of entries.
  CHECK(!entry.error);

  CalendarTime t;
  // Packs a DOS time: 23 years after 1980 from bit 25, month 7 from bit 21, day 14 from bit 16,
  // hour 9 from bit 11 and minute 30 from bit 5. The seconds field stays zero.
  t.setFromDosTime((uint32_t(2003 - 1980) << 25) | (7u << 21) | (14u << 16) | (9u << 11) |
                   (30u << 5));
  // Read-only is set first on purpose: setting the time must work on such a file and leave the
  // attribute in place.
  CHECK(setFileAttr("p\\one.txt", nullptr, FileAttrReadOnly));
  setFileTimesByName("p\\one.txt", nullptr, &t, nullptr, nullptr);
  CHECK(findOne("p\\one.txt", nullptr, &entry));
  CHECK(entry.dosTime == t.asDosTime());
  CHECK((entry.attributes & FileAttrReadOnly) != 0);
  CHECK(clearFileAttr("p\\one.txt", nullptr));
  char full[NameBufferSize];
  getFullPath("p\\..\\p\\one.txt", full);
  CHECK(std::string(full) == Folder + "\\p\\one.txt");
  // Going back matters for the child process check, because argv[0] may be a relative path.
  CHECK(setCurrentDirectory(previous, nullptr));
}

void checkTimesAndStrings() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTime value = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  CalendarTime c;
  c.setFromFileTime(value);
  CHECK(c.toFileTime() == value);
  // FILETIME counts units of 100 nanoseconds, 10000000 to the second, so the remainder is the part
  // below a full second.
  CHECK(c.remainder == int32_t(value % 10000000));
  CHECK(compareNoCase("ABC", "abc") == 0);
  CHECK(compareNoCase("abc", "abd") < 0);
  CHECK(compareNoCaseN("readme.txt", "README.doc", 7) == 0);
  // Printable ASCII is compared without the locale: it must find equal exactly what the locale
  // finds equal, for every pair of characters.
  int asciiMismatches = 0;
  // Covers 95 by 95 characters. The leading 'n' and 'N' differ in case, so even equal characters
  // need a comparison that ignores case.
  for (int x = 0x20; x <= 0x7E; x++) {
    for (int y = 0x20; y <= 0x7E; y++) {
      const char a[] = {'n', char(x), 0};
      const char b[] = {'N', char(y), 0};
      bool locale = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, -1, b,
                                   -1) == CSTR_EQUAL;
      // Mismatches are counted and checked once, so a fault prints one line instead of thousands.
      if ((compareNoCase(a, b) == 0) != locale) asciiMismatches++;
    }
  }
  CHECK(asciiMismatches == 0);
  CHECK(upperAnsiChar('q') == 'Q');
  CHECK(matchWildcard("*.txt", "A.B.TXT"));
  CHECK(!matchPath("*", "dir\\__vok_x"));
  char clean[NameBufferSize];
  // Both the drive and the parent step are dropped, leaving a relative path.
  cleanArchivePath("C:\\..\\x\\a", clean);
  CHECK(strcmp(clean, "x\\a") == 0);
  WideChar wide[8];
  CHECK(ansiToWide("abc", wide, 8));
  char ansi[8];
  CHECK(wideToAnsi(wide, ansi, sizeof ansi) && strcmp(ansi, "abc") == 0);
  // Ten characters and a terminator cannot fit in 8 bytes.
  CHECK(!wideToAnsi(u"abcdefghij", ansi, sizeof ansi));
  char oem[8];
  oemToAnsi("abc", oem, sizeof oem);
  CHECK(strcmp(oem, "abc") == 0);
  CHECK(ntMajorVersion() >= 5);
  CHECK(leadByteTable().multiByte ==
        (GetACP() == 936 || GetACP() == 932 || GetACP() == 949 || GetACP() == 950));
  // From the linked STRINGTABLE, in the ANSI code page: 关闭 when that is Chinese, else the
  // system's best fit, never empty.
  CHECK(resourceText(TextClose)[0] != 0);
  CHECK(resourceText(122)[0] == 0);
  GrowArray<int> array;
  array.add(1);
  CHECK(array.capacity() == 32);
}

void checkLogAndErrors() {
  RecordingUi ui;
  setUserInterface(&ui);
  // Reporting an error must leave the system's last error as it was, so the caller can still read
  // it afterwards.
  SetLastError(ERROR_ACCESS_DENIED);
  reportError("line %s", "one");
  CHECK(GetLastError() == ERROR_ACCESS_DENIED);
  CHECK(ui.lines == "! line one\n");
  ErrorReporter reporter;
  reporter.raiseExitCode(Warning);
  reporter.raiseExitCode(ChecksumError);
  // The later Warning must not replace the ChecksumError already recorded.
  reporter.raiseExitCode(Warning);
  CHECK(reporter.exitCode() == ChecksumError);
  // ui is a local object, so it is unregistered before it goes out of scope.
  setUserInterface(nullptr);
}

// With a double-byte ANSI code page (CTest runs this program once more with the Chinese one) a
// trail byte that equals "\\" or "|" belongs to its character and is never a separator.
void checkDoubleByteCodePage() {
  if (GetACP() != 936) return;
  CHECK(leadByteTable().multiByte);
  CHECK(isLeadByte(0x81));
  // Only the first backslash separates; the second is the trail byte of 0x81, so the name is both
  // bytes.
  CHECK(strcmp(pointToName("dir\\\x81\x5C"), "\x81\x5C") == 0);
  CHECK(findLastCharDbcs("\x81\x5C", '\\') == nullptr);
  CHECK(isUsableName("\x81\x7C"));
  char name[8] = "\x81\x7C";
  makeNameUsable(name);
  CHECK(strcmp(name, "\x81\x7C") == 0);
  char path[16] = "\x81\x5C\\f";
  removeNameFromPath(path);
  CHECK(strcmp(path, "\x81\x5C") == 0);
  // The parent-step scan goes byte by byte: a trail byte may end a parent step, never hide one.
  char clean[NameBufferSize];
  // The backslash after 0x81 counts here as the start of the parent step, so everything up to and
  // including "\..\" goes and "b" remains.
  cleanArchivePath("a\x81\\..\\b", clean);
  CHECK(strcmp(clean, "b") == 0);
  // 关闭 from the STRINGTABLE in code page 936.
  CHECK(strcmp(resourceText(TextClose), "\xB9\xD8\xB1\xD5") == 0);
  char ansi[8];
  CHECK(wideToAnsi(u"\u4e2d", ansi, sizeof ansi) && strcmp(ansi, "\xD6\xD0") == 0);
  CHECK(compareNoCase("\xD6\xD0"
                      "A",
                      "\xD6\xD0"
                      "a") == 0);
  // Three bytes are free after the terminator. "ab" leaves room for half of the next character,
  // which must be dropped.
  char oemCut[4];
  oemToAnsi("ab\xD6\xD0", oemCut, sizeof oemCut);  // OEM is 936 too: no half character
  CHECK(strcmp(oemCut, "ab") == 0);
  char cut[8] = "ab\xD6\xD0\xD6\xD0";
  // Byte 5 would be the lead byte of the second character, so the cut moves back to 4.
  cutAnsiText(cut, 5);
  CHECK(strcmp(cut, "ab\xD6\xD0") == 0);
}

// Child mode: a write that fails and is cancelled must end the process with 5 and remove the
// half-written output.
int childWriteFailure(const char* name) {
  RecordingUi ui;
  setUserInterface(&ui);
  DiskFile out;
  // The codes 40 to 42 differ from the expected exit code, so the parent sees which step went
  // wrong.
  if (!out.create(name, nullptr)) return 40;
  out.write("partial", 7);
  // A handle opened without write access makes every write fail.
  DiskFile readOnly;
  if (!readOnly.open(name, nullptr, false, true)) return 41;
  // The interface answers no to a retry, so this call must end the process and never return.
  readOnly.write("x", 1);
  return 42;
}

// The fatal path ends its whole process, so it runs in a second copy of this program and is judged
// by exit code and leftover file.
void checkFatalExitInChild(const char* self) {
  std::string target = path("half.bin");
  // Quotes keep paths with spaces together as one argument each.
  std::string command = std::string("\"") + self + "\" --write-failure \"" + target + "\"";
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // CreateProcessA takes the command line as a writable buffer, not as a constant string.
  std::string mutableCommand = command;
  CHECK(CreateProcessA(nullptr, &mutableCommand[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process));
  // If the child hangs beyond 30 seconds, the exit code read next is the system's still-running
  // value and the check below fails.
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CHECK(code == WriteError);
  CHECK(!existsA(target));
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode comes first, so the child neither creates a scratch folder nor repeats the checks.
  if (argc == 3 && strcmp(argv[1], "--write-failure") == 0) return childWriteFailure(argv[2]);
  // Must run before the checks that depend on lead bytes.
  buildLeadByteTable();
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char name[MAX_PATH];
  // GetTempPathA ends its result with a backslash, so none is added here. The tick count gives
  // each run its own folder name.
  std::snprintf(name, sizeof name, "%svok_platform_%lu", temp, GetTickCount());
  Folder = name;
  if (!CreateDirectoryA(Folder.c_str(), nullptr)) {
    std::printf("FAILED: cannot create %s\n", Folder.c_str());
    return 1;
  }
  checkFiles();
  checkFolders();
  checkTimesAndStrings();
  checkLogAndErrors();
  checkDoubleByteCodePage();
  checkFatalExitInChild(argv[0]);
  std::printf("%s: %d failed checks (ANSI code page %u)\n", Failures == 0 ? "OK" : "FAILED",
              Failures, GetACP());
  return Failures;
}
