// The SFX script: the archive comment read as setup commands, one pass per stage.
#pragma once

#include <cstddef>

class ScriptHost;
struct RunState;

// The passes, in the order the run applies them.
enum ScriptStage : int {
  kStageDialogText = 0,  // Text, Title, Path
  kStageTempFolder = 1,  // TempMode: the folder and its question
  kStageDelete = 2,      // Delete
  kStageLicense = 3,     // License
  kStageSetup = 4,       // Setup
  kStagePresetup = 5,    // Presetup
  kStageShortcut = 6,    // Shortcut
  kStageFlags = 7,       // SavePath, TempMode flags
};

enum : size_t {
  kSetupCommandLimit = 1014,  // Setup and Presetup values this long or longer do nothing
  kQuestionLimit = 2048,
};

// Interprets the whole text for one stage; window is the dialog the commands act on.
void applyScript(ScriptHost& host, RunState& state, void* window, const char* text, int stage);

// The Path command's destination for value; false when the command does nothing.
bool computeScriptPath(ScriptHost& host, const char* value, char* out, size_t capacity);

// Splits a Shortcut source (field 2) into the target and its arguments; args is empty when
// there are none. Both buffers hold kScriptLineCapacity bytes.
void splitShortcutSource(ScriptHost& host, const char* source, char* target, char* args,
                         bool* hasArgs);

// Question and caption of a TempMode value, the question unescaped and cut.
void splitTempQuestion(const char* value, char* question, size_t questionCapacity, char* caption,
                       size_t captionCapacity);
