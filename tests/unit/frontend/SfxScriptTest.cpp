/*
 * Runs script texts through applyScript and checks both the RunState they leave behind and the
 * requests they make of a ScriptHost. RecordingHost takes the place of the system: it answers from
 * its own fields and logs what it is asked. A script is passed whole for one stage number, and its
 * commands act at particular stages, so a test picks the stage of the command it checks or uses
 * runStart to go through the three start stages in order. The state, the host and the shared
 * runSignals() begin fresh in each test; loops that need the same between their cases call SetUp
 * themselves.
 */
#include "frontend/SfxScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "frontend/RunState.h"
#include "frontend/ScriptHost.h"
#include "platform/UserInterface.h"

namespace {

// Records what the script asks of the system and answers from canned settings.
class RecordingHost : public ScriptHost {
 public:
  std::string programFiles = "C:\\Program Files";
  std::string temp = "C:\\Temp";
  std::set<std::string> existing;  // folders and files that exist
  std::string recalled;            // what recallDestination answers, empty for nothing
  bool answerYes = true;

  // One log shared by several methods, so that a test can compare the order of different requests
  // as well as their content.
  std::vector<std::string> calls;
  std::string destination;
  std::vector<std::string> choices;
  std::string question, questionCaption;
  std::vector<ShortcutRequest> shortcuts;
  std::vector<std::string> shortcutTexts;

  // Replaces just the first %APP% and cuts the result to capacity - 1 characters, which leaves
  // room for the terminating zero that strcpy writes. The capacity must therefore be at least 1.
  void expandEnvironment(const char* text, char* out, size_t capacity) override {
    std::string s = text;
    size_t at = s.find("%APP%");
    if (at != std::string::npos) s.replace(at, 5, "Tool");
    if (s.size() >= capacity) s.resize(capacity - 1);
    std::strcpy(out, s.c_str());
  }
  void outOfMemory() override { calls.push_back("oom"); }
  void setCaption(void*, const char* text) override {
    calls.push_back(std::string("caption:") + text);
  }
  void setDestination(void*, const char* path) override { destination = path; }
  void addDestinationChoice(void*, const char* path) override { choices.push_back(path); }
  bool askYesNo(void*, const char* q, const char* caption) override {
    question = q;
    questionCaption = caption;
    return answerYes;
  }
  void endDialog(void*, int result) override { calls.push_back("end:" + std::to_string(result)); }
  void programFilesDir(char* out, size_t) override { std::strcpy(out, programFiles.c_str()); }
  void tempPath(char* out, size_t) override { std::strcpy(out, temp.c_str()); }
  // Answers 1 for a path that exists and 0 after adding the path to existing, so a second request
  // for the same folder gets 1. Refused attempts return before the log entry, which is why tests
  // see a mkdir line for the successful folder alone.
  int createFreshFolder(const char* path) override {
    if (existing.count(path)) return 1;
    existing.insert(path);
    calls.push_back(std::string("mkdir:") + path);
    return 0;
  }
  void removeEmptyFolder(const char* path) override {
    calls.push_back(std::string("rmdir:") + path);
  }
  bool fileExists(const char* name) override { return existing.count(name) != 0; }
  // With nothing remembered the caller's path stays as it was, so the buffer must hold a valid
  // string before the call.
  void recallDestination(char* path) override {
    if (!recalled.empty()) std::strcpy(path, recalled.c_str());
  }
  void runSetupProgram(char* command, bool before) override {
    calls.push_back(std::string(before ? "presetup:" : "setup:") + command);
  }
  void deleteMatching(const char* mask) override { calls.push_back(std::string("delete:") + mask); }
  void placeShortcut(const ShortcutRequest& r) override {
    shortcutTexts.push_back(std::to_string(r.folderId) + "|" + r.target + "|" +
                            (r.arguments ? r.arguments : "<none>") + "|" + r.subFolder + "|" +
                            r.description + "|" + r.linkName + "|" + r.iconFile);
  }
};

class SfxScriptTest : public ::testing::Test {
 protected:
  // runSignals() outlives the fixture, so a stop request left by one case would reach the next
  // without this reset.
  void SetUp() override {
    state = RunState();
    runSignals() = RunSignals();
  }
  // Both texts are released with free, so they must be null or come from the malloc family.
  void TearDown() override {
    std::free(state.ScriptText);
    std::free(state.LicenseText);
  }
  void run(const std::string& script, int stage) {
    applyScript(host, state, nullptr, script.c_str(), stage);
  }
  // The order matters: flags first, then the dialog texts, then the temporary folder, whose
  // destination thereby comes after the one from Path.
  void runStart(const std::string& script) {
    run(script, kStageFlags);
    run(script, kStageDialogText);
    run(script, kStageTempFolder);
  }
  RecordingHost host;
  RunState state;
};

}  // namespace

TEST_F(SfxScriptTest, FreeTextDoesNothing) {
  runStart("Welcome to the setup.\r\nIt installs a tool.\r\n");
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(state.ScriptText, nullptr);
  EXPECT_EQ(state.SilentMode, 0);
}

// The command name matches in either case, and a missing or non-digit value gives 2. A level of 1
// is not replaced by 2, while 2 does give way to 1. After "Silent=0\nSilent=3" the level is 3, so
// a zero does not block a later line.
TEST_F(SfxScriptTest, SilentDigits) {
  struct Case {
    int before;
    const char* script;
    int after;
  } cases[] = {
      {0, "silent", 2},
      {0, "Silent=", 2},
      {0, "Silent=7", 7},
      {2, "Silent=1", 1},
      {1, "Silent=2", 1},
      {0, "Silent=x", 2},
      {0, "Silent=0\nSilent=3", 3},
      {0, "Silent = 1", 0},  // blanks around "=": no command
  };
  for (const Case& c : cases) {
    // The level is set by hand before each case because the outcome depends on it; the rest of the
    // state carries over.
    state.SilentMode = SilentLevel(c.before);
    run(c.script, kStageSetup);
    EXPECT_EQ(state.SilentMode, c.after) << c.script;
  }
}

// Overwrite=2 followed by Overwrite=0 clears the flag again, while the unknown digit 9 leaves the
// earlier choice standing. Update letters add up, so F and then U set both modes, and an empty
// value clears both.
TEST_F(SfxScriptTest, OverwriteAndUpdate) {
  struct Case {
    const char* script;
    bool overwrite, skip, freshen, update;
  } cases[] = {
      {"Overwrite", true, false, false, false},
      {"Overwrite=2", false, true, false, false},
      {"Overwrite=2\nOverwrite=0", false, false, false, false},
      {"Overwrite=1\nOverwrite=9", true, false, false, false},
      {"Update=u", false, false, false, true},
      {"Update=F\nUpdate=U", false, false, true, true},
      {"Update=U\nUpdate=", false, false, false, false},
  };
  for (const Case& c : cases) {
    state = RunState();
    run(c.script, kStageDialogText);
    EXPECT_EQ(state.OverwriteAll, c.overwrite) << c.script;
    EXPECT_EQ(state.SkipAll, c.skip) << c.script;
    EXPECT_EQ(state.FreshenMode, c.freshen) << c.script;
    EXPECT_EQ(state.UpdateMode, c.update) << c.script;
  }
}

TEST_F(SfxScriptTest, TextTitleAndBlocksScannedAsCommands) {
  // Each Text= value is followed by "<br>", while the lines of a block end in CR LF. The script
  // passes through three stages, yet the expected text and caption appear once, so neither command
  // may act in more than one of them.
  runStart("Title=Setup of %APP%\nText=a\ntext=b\nText\n{\n<b>Hello</b>\nSilent=1\n}\n");
  ASSERT_NE(state.ScriptText, nullptr);
  EXPECT_STREQ(state.ScriptText, "a<br>b<br><b>Hello</b>\r\nSilent=1\r\n");
  EXPECT_EQ(host.calls, std::vector<std::string>{"caption:Setup of Tool"});
  EXPECT_EQ(state.SilentMode, 1);  // the block's line acted as a command too
}

TEST_F(SfxScriptTest, CommandsActOnlyInTheirStage) {
  const std::string script =
      "Delete=*.old\nSetup=setup.exe /S\nPresetup=prep.exe\nTitle=T\nShortcut=D,app.exe\n";
  // The whole script is run at each stage number, so a command that acted at two stages would be
  // logged twice. The log follows the stage numbers and not the script: Title is the fourth line
  // but its caption comes first.
  for (int stage = 0; stage <= 7; ++stage) run(script, stage);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"caption:T", "delete:*.old", "setup:setup.exe /S",
                                                  "presetup:prep.exe"}));
  EXPECT_EQ(host.shortcutTexts.size(), 1u);
}

// The limit counts the terminating zero's place: a value of kSetupCommandLimit characters is
// dropped whole, and one character less still runs.
TEST_F(SfxScriptTest, SetupValuesAtTheLimitAreIgnored) {
  run("Setup=" + std::string(kSetupCommandLimit, 'x'), kStageSetup);
  run("Presetup=" + std::string(kSetupCommandLimit - 1, 'y'), kStagePresetup);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].substr(0, 10), "presetup:y");
}

// A plain name goes below the program-files folder, with one backslash between them whether or not
// the folder already ends in one. A leading ".\\" is removed and leaves a relative path; a drive
// or a leading backslash keeps the path as given. Quotes are taken off before these rules apply,
// so "Some Tool" in quotes is still placed below C:\PF.
TEST_F(SfxScriptTest, PathForms) {
  struct Case {
    const char* value;
    const char* programFiles;
    const char* destination;  // empty: the command does nothing
  } cases[] = {
      {".\\sub", "C:\\PF", "sub"},
      {"Foo", "C:\\PF", "C:\\PF\\Foo"},
      {"Foo", "C:\\PF\\", "C:\\PF\\Foo"},
      {"Foo", "", "Foo"},  // no program-files setting: relative to the current folder
      {"\\apps\\x", "C:\\PF", "\\apps\\x"},
      {"d:\\x y", "C:\\PF", "d:\\x y"},
      {"\"C:\\My App\"", "C:\\PF", "C:\\My App"},
      {"\"Some Tool\"", "C:\\PF", "C:\\PF\\Some Tool"},
  };
  for (const Case& c : cases) {
    // Without a new state and host, a case whose Path did nothing would still show the destination
    // of the case before it.
    SetUp();
    host = RecordingHost();
    host.programFiles = c.programFiles;
    run(std::string("Path=") + c.value, kStageDialogText);
    EXPECT_EQ(host.destination, c.destination) << c.value;
    EXPECT_STREQ(state.ScriptPath, c.destination) << c.value;
  }
}

TEST_F(SfxScriptTest, PathLimitsAndTheDestinationSwitch) {
  run("Path=C:\\" + std::string(1021, 'p'), kStageDialogText);  // 1024 characters
  EXPECT_EQ(host.destination, "");
  // would need cutting after the program-files folder: the command does nothing
  host.programFiles = "C:\\PF";
  // "C:\PF", a backslash and 1018 characters make 1024, the same length that was refused above for
  // a full path. The value itself would fit; the joined path is what counts.
  run("Path=" + std::string(1018, 'p'), kStageDialogText);
  EXPECT_EQ(host.destination, "");
  // A destination already given by the switch makes Path do nothing, even for a short and valid
  // value.
  std::strcpy(state.DestinationSwitch, "D:\\given");
  run("Path=C:\\x", kStageDialogText);
  EXPECT_EQ(host.destination, "");
}

// The path from the script is offered first and the remembered one second. The remembered folder
// ends up as the destination, while both stay available as choices.
TEST_F(SfxScriptTest, SavePathRecallsTheRememberedFolder) {
  host.recalled = "D:\\App";
  runStart("Path=C:\\Program Files\\App\nSavePath\n");
  EXPECT_TRUE(state.SaveDestination);
  EXPECT_EQ(host.destination, "D:\\App");
  EXPECT_EQ(host.choices, (std::vector<std::string>{"C:\\Program Files\\App", "D:\\App"}));
}

// Numbers are tried upwards from 0; 0 and 1 exist here, so 2 is taken. TempMode also raises the
// silent level from 0 to 2.
TEST_F(SfxScriptTest, TempModeMakesAFreshFolderAtOnce) {
  host.existing = {"C:\\Temp\\VokSFX0", "C:\\Temp\\VokSFX1"};
  std::strcpy(state.DestinationSwitch, "D:\\given");
  runStart("TempMode\nPath=C:\\elsewhere\n");
  EXPECT_TRUE(state.TempMode);
  EXPECT_EQ(state.SilentMode, 2);
  EXPECT_EQ(host.destination, "C:\\Temp\\VokSFX2");  // wins over -d and Path
  EXPECT_STREQ(state.TempFolder, "C:\\Temp\\VokSFX2");
  EXPECT_EQ(host.calls, std::vector<std::string>{"mkdir:C:\\Temp\\VokSFX2"});
  EXPECT_EQ(host.question, "");  // no value: no question
}

// The value splits into question and caption at a comma, or at "@" if there is no comma. Without
// either, the caption is empty. The two characters "\n" in a question turn into a real line break.
TEST_F(SfxScriptTest, TempModeQuestion) {
  struct Case {
    const char* value;
    const char* question;
    const char* caption;
  } cases[] = {
      {"Install now?@Setup", "Install now?", "Setup"},
      {"Line1\\nLine2,Title", "Line1\nLine2", "Title"},
      {"a@b,c", "a@b", "c"},  // a comma wins over "@"
      {"Go?", "Go?", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    host = RecordingHost();
    runStart(std::string("TempMode=") + c.value);
    EXPECT_EQ(host.question, c.question) << c.value;
    EXPECT_EQ(host.questionCaption, c.caption) << c.value;
    EXPECT_EQ(runSignals().StopState, StopRequest::None);
  }
}

// The folder is made before the question is asked, so a refusal has to remove it again, empty
// TempFolder, request the stop and end the dialog. The order of the log checks this sequence.
TEST_F(SfxScriptTest, TempModeQuestionDeclinedOrSuppressed) {
  host.answerYes = false;
  runStart("TempMode=Go?@Setup");
  EXPECT_TRUE(state.TempQuestionDeclined);
  EXPECT_EQ(runSignals().StopState, StopRequest::Stop);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"mkdir:C:\\Temp\\VokSFX0",
                                                  "rmdir:C:\\Temp\\VokSFX0", "end:1"}));
  EXPECT_STREQ(state.TempFolder, "");

  SetUp();
  host = RecordingHost();
  // This answer would lead to a stop if the question were asked, so the unchanged
  // TempQuestionDeclined shows that it was not. The level also stays at 1, where TempMode alone
  // would have set 2.
  host.answerYes = false;
  state.SilentSwitchGiven = true;
  state.SilentMode = SilentHidden;
  runStart("TempMode=Go?@Setup");
  EXPECT_EQ(host.question, "");
  EXPECT_FALSE(state.TempQuestionDeclined);
  EXPECT_EQ(state.SilentMode, 1);
}

TEST_F(SfxScriptTest, TempModeGivesUpWhenFoldersCannotBeMade) {
  struct FailingHost : RecordingHost {
    int tries = 0;
    // Counts the attempt and answers 2, a failure other than the 1 for an existing folder. The
    // search must still end, here after 16 attempts and without a destination.
    int createFreshFolder(const char*) override { return ++tries, 2; }
  } failing;
  applyScript(failing, state, nullptr, "TempMode", kStageTempFolder);
  EXPECT_EQ(failing.tries, 16);
  EXPECT_EQ(failing.destination, "");
}

TEST_F(SfxScriptTest, LicenseTakesTheBlockAndTheCaption) {
  // At the dialog-text stage neither the license text nor its caption may appear: the one caption
  // expected at the end comes from the second run.
  run("License=Terms\n{\nUse it well.\n}\nLicense\nignored", kStageDialogText);
  EXPECT_EQ(state.LicenseText, nullptr);
  run("License=Terms\n{\nUse it well.\n}\n", kStageLicense);
  ASSERT_NE(state.LicenseText, nullptr);
  EXPECT_STREQ(state.LicenseText, "Use it well.\r\n");
  EXPECT_EQ(host.calls, std::vector<std::string>{"caption:Terms"});
}

// Inside a quoted field a doubled quote stands for one, so the first line's command is "app.exe"
// in quotes followed by -x 1. A quoted target ends at its quote; an unquoted one is split only if
// the file exists, so missing.exe keeps "-a" in its name. An empty link name is taken from the
// last part of the target, and ".lnk" is added unless the name has it in either case.
TEST_F(SfxScriptTest, Shortcuts) {
  host.existing = {"My Tool.exe", "bin\\run.exe"};
  run("Shortcut=P,\"\"\"app.exe\"\" -x 1\",Tools,The app,App,app.ico\n"
      "Shortcut=d,My Tool.exe --fast,,,,\n"
      "Shortcut=S,bin\\run.exe/q /v\n"
      "Shortcut=T,missing.exe -a,,,Named.LNK\n"
      "Shortcut=x,\"unclosed.exe -b\n",
      kStageShortcut);
  EXPECT_EQ(host.shortcutTexts, (std::vector<std::string>{
                                    "2|app.exe| -x 1|Tools|The app|App.lnk|app.ico",
                                    "16|My Tool.exe|--fast|||My Tool.exe.lnk|",
                                    "11|bin\\run.exe|/q /v|||run.exe.lnk|",
                                    "7|missing.exe -a|<none>|||Named.LNK|",
                                    "16|unclosed.exe -b|<none>|||unclosed.exe -b.lnk|",
                                }));
}
