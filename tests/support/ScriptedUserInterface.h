// A UserInterface for tests: records every log line, progress call, pump and prompt, and gives
// canned answers from queues (with a default once a queue is empty). Installs itself while it
// lives and puts the previous interface back afterwards.
//
//   ScriptedUserInterface ui;
//   ui.retryAnswers = {true};           // first failed write: Retry; later ones: Cancel
//   ... run the code under test ...
//   EXPECT_TRUE(ui.hasLine("CRC"));
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

class ScriptedUserInterface : public UserInterface {
 public:
  struct LogLine {
    std::string text;
    bool isError;
  };
  struct ProgressCall {
    int64_t total, done, fileSize, fileDone;
  };
  struct Prompt {
    std::string kind;  // "replace", "password", "volume", "retry"
    std::string name;  // the file, archive or volume name shown
    int purpose = 0;   // the password prompt's purpose
  };
  struct ReplaceAnswer {
    char letter;          // 'Y', 'N', 'R', 'C' (or 'A' for all)
    std::string newName;  // with 'R'
  };

  // resetSignals: StopState and ErrorCount start afresh, as at the start of a run.
  explicit ScriptedUserInterface(bool resetSignals = true) : previous_(currentUserInterface()) {
    if (resetSignals) runSignals() = RunSignals();
    setUserInterface(this);
  }
  ~ScriptedUserInterface() override { setUserInterface(previous_); }
  ScriptedUserInterface(const ScriptedUserInterface&) = delete;
  ScriptedUserInterface& operator=(const ScriptedUserInterface&) = delete;

  // --- Canned answers ---
  std::deque<ReplaceAnswer> replaceAnswers;  // default: 'Y'
  std::deque<std::string> passwords;         // default: refuse (empty)
  std::deque<std::string> nextVolumes;       // a name to try; empty string or none: refuse
  std::deque<bool> retryAnswers;             // default: Cancel
  // Called on every pump (e.g. to set StopState as a Cancel press would).
  std::function<void()> onPump;
  // Called by askRetryWrite before the answer is taken (e.g. to free disk space).
  std::function<void(const char* name)> onRetryWrite;
  // Called by askReplace, askPassword and askNextVolume before the answer is taken (e.g. to
  // change files while the question waits).
  std::function<void()> onQuestion;

  // --- What happened ---
  std::vector<LogLine> lines;
  std::vector<ProgressCall> progress;
  std::vector<Prompt> prompts;
  std::vector<int> fatalEnds;
  int pumps = 0;

  // A log line containing part (any kind / error lines only).
  bool hasLine(const std::string& part) const {
    for (const LogLine& line : lines)
      if (line.text.find(part) != std::string::npos) return true;
    return false;
  }
  bool hasErrorLine(const std::string& part) const {
    for (const LogLine& line : lines)
      if (line.isError && line.text.find(part) != std::string::npos) return true;
    return false;
  }
  size_t errorLineCount() const {
    size_t n = 0;
    for (const LogLine& line : lines) n += line.isError ? 1 : 0;
    return n;
  }
  // All lines, one per line, error lines marked with "! ".
  std::string logText() const {
    std::string all;
    for (const LogLine& line : lines) all += (line.isError ? "! " : "") + line.text + "\n";
    return all;
  }

  // --- UserInterface ---
  void appendLogLine(const char* text, bool isError) override { lines.push_back({text, isError}); }
  void pumpOneMessage() override {
    pumps++;
    if (onPump) onPump();
  }
  void reportProgress(int64_t total, int64_t done, int64_t fileSize, int64_t fileDone) override {
    progress.push_back({total, done, fileSize, fileDone});
  }
  ReplaceChoice askReplace(char* name, uint32_t, uint32_t) override {
    prompts.push_back({"replace", name, 0});
    if (onQuestion) onQuestion();
    ReplaceAnswer a{'Y', ""};
    if (!replaceAnswers.empty()) {
      a = replaceAnswers.front();
      replaceAnswers.pop_front();
    }
    if (a.letter == 'R') copyName(name, a.newName);
    return ReplaceChoice(a.letter);
  }
  bool askPassword(PasswordPurpose purpose, const char* name, char* password,
                   size_t capacity) override {
    prompts.push_back({"password", name, int(purpose)});
    if (onQuestion) onQuestion();
    std::string p;
    if (!passwords.empty()) {
      p = passwords.front();
      passwords.pop_front();
    }
    if (p.empty() || capacity == 0) return false;
    size_t n = p.size() < capacity - 1 ? p.size() : capacity - 1;
    memcpy(password, p.data(), n);
    password[n] = 0;
    return true;
  }
  bool askNextVolume(char* name) override {
    prompts.push_back({"volume", name, 0});
    if (onQuestion) onQuestion();
    if (nextVolumes.empty()) return false;
    std::string v = nextVolumes.front();
    nextVolumes.pop_front();
    if (v.empty()) return false;
    copyName(name, v);
    return true;
  }
  bool askRetryWrite(const char* name) override {
    prompts.push_back({"retry", name, 0});
    if (onRetryWrite) onRetryWrite(name);
    if (retryAnswers.empty()) return false;
    bool retry = retryAnswers.front();
    retryAnswers.pop_front();
    return retry;
  }
  void showFatalEnd(int code) override { fatalEnds.push_back(code); }

 private:
  static void copyName(char* name, const std::string& value) {
    size_t n = value.size() < 1023 ? value.size() : 1023;
    memcpy(name, value.data(), n);
    name[n] = 0;
  }

  UserInterface* previous_;
};
