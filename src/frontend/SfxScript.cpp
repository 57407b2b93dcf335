/*
 * Walks the script text once for each stage it is called with and carries out the commands due
 * then. A line is split into name and value, the value into fields, and the name is looked up
 * without regard to case. Decisions are stored in RunState; whatever touches windows, files or
 * programs goes through ScriptHost. The flags pass has to come before the dialog text pass,
 * because SavePath set in the first changes how Path is handled in the second.
 */
#include "frontend/SfxScript.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/RunState.h"
#include "frontend/ScriptHost.h"
#include "frontend/ScriptReader.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

// The order must match kCommandNames, as the index found there is used as the command.
// kCommandCount doubles as "no such command".
enum Command {
  kDelete,
  kText,
  kTitle,
  kPath,
  kSilent,
  kOverwrite,
  kSetup,
  kTempMode,
  kLicense,
  kPresetup,
  kShortcut,
  kSavePath,
  kUpdate,
  kCommandCount
};

const char* const kCommandNames[kCommandCount] = {
    "Delete",   "Text",    "Title",    "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "Shortcut", "SavePath", "Update",
};

const int kFieldCount = 6;

// ASCII letters only, so the result does not depend on the user's locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
  }
  // Equal only if both names end together: "Text" against "Text2" compares 0 with "2" and fails.
  return *a == *b;
}

bool endsWithNoCase(const char* text, const char* tail) {
  size_t n = std::strlen(text), m = std::strlen(tail);
  // The length test comes first, or the pointer would lie before the start of a short text.
  return n >= m && sameName(text + n - m, tail);
}

// Eight buffers of 4096 bytes, 32 KiB together, which is why applyScript takes them from the heap.
struct ScriptBuffers {
  char name[kScriptLineCapacity];
  char value[kScriptLineCapacity];
  char fields[kFieldCount][kScriptLineCapacity];
};

void appendScriptText(ScriptHost& host, RunState& state, const char* text) {
  size_t old = state.ScriptText ? std::strlen(state.ScriptText) : 0;
  size_t add = std::strlen(text);
  // Five more bytes: four for the "<br>" between two texts and one for the zero. If this fails,
  // the old text stays valid and owned by state.
  char* grown = static_cast<char*>(std::realloc(state.ScriptText, old + add + 5));
  if (grown == nullptr) {
    host.outOfMemory();
    return;
  }
  if (old > 0) {
    std::memcpy(grown + old, "<br>", 4);
    old += 4;
  }
  std::memcpy(grown + old, text, add + 1);
  state.ScriptText = grown;
}

void applyPath(ScriptHost& host, RunState& state, void* window, const char* value) {
  // A destination from the switch takes precedence over the script's path.
  if (state.DestinationSwitch[0] != 0) return;
  char path[kPathCapacity];
  if (!computeScriptPath(host, value, path, sizeof path)) return;
  // Saved before recallDestination can replace path, so the script's own folder remains a choice
  // beside the recalled one.
  std::memcpy(state.ScriptPath, path, sizeof path);
  if (state.SaveDestination) host.recallDestination(path);
  host.setDestination(window, path);
  host.addDestinationChoice(window, state.ScriptPath);
  if (std::strcmp(path, state.ScriptPath) != 0) host.addDestinationChoice(window, path);
}

void applySilent(RunState& state, const char* value) {
  // Hidden is final: no later line can bring a window back.
  if (state.SilentMode == SilentHidden) return;
  // Only the first character counts: "0" is off, "1" hidden, "7" is stored as 7. An empty value or
  // a word means progress.
  if (value[0] >= '0' && value[0] <= '9')
    state.SilentMode = SilentLevel(value[0] - '0');
  else
    state.SilentMode = SilentProgress;
}

void applyOverwrite(RunState& state, const char* value) {
  switch (value[0]) {
    case 0:
    // A bare Overwrite line has an empty value and acts like "1". Each known value sets both
    // flags, so the two cannot stay on together; an unknown one changes nothing.
    case '1':
      state.OverwriteAll = true;
      state.SkipAll = false;
      break;
    case '0':
      state.OverwriteAll = false;
      state.SkipAll = false;
      break;
    case '2':
      state.SkipAll = true;
      state.OverwriteAll = false;
      break;
    default: break;
  }
}

void applyUpdate(RunState& state, const char* value) {
  // U and F add up over several lines; any other value, an empty one included, clears both.
  switch (upper(value[0])) {
    case 'U': state.UpdateMode = true; break;
    case 'F': state.FreshenMode = true; break;
    default:
      state.UpdateMode = false;
      state.FreshenMode = false;
      break;
  }
}

// Picks and at once creates the TempMode folder: a name that exists already is never used,
// so no other process can have prepared what the setup program will run from there.
void makeTempFolder(ScriptHost& host, RunState& state, void* window) {
  char base[kPathCapacity];
  base[0] = 0;
  host.tempPath(base, sizeof base);
  size_t n = std::strlen(base);
  // The system may give the folder without its final backslash, which the name below needs.
  if (n > 0 && base[n - 1] != '\\' && n + 1 < sizeof base) {
    base[n++] = '\\';
    base[n] = 0;
  }
  char folder[kPathCapacity];
  int failures = 0;
  for (unsigned number = 0; number < 1000000u; ++number) {
    // With "C:\Temp\" as base the first try is "C:\Temp\VokSFX0", then "C:\Temp\VokSFX1". A name
    // that would be cut short is not used.
    int written = std::snprintf(folder, sizeof folder, "%sVokSFX%u", base, number);
    if (written < 0 || static_cast<size_t>(written) >= sizeof folder) return;
    int result = host.createFreshFolder(folder);
    if (result == 0) {
      copyTerminated(state.TempFolder, folder, sizeof state.TempFolder);
      host.setDestination(window, folder);
      return;
    }
    // a folder that cannot be made for another reason than its existence will not appear
    // by trying further numbers forever
    if (result != 1 && ++failures >= 16) return;
  }
}

// Works in two steps: the flags pass only records the mode, and the temporary folder pass creates
// the folder and asks the optional question.
void applyTempMode(ScriptHost& host, RunState& state, void* window, const char* value, int stage) {
  if (stage == kStageFlags) {
    state.TempMode = true;
    // Raises only the normal level, so a hidden run stays hidden.
    if (state.SilentMode == SilentOff) state.SilentMode = SilentProgress;
    return;
  }
  if (stage != kStageTempFolder) return;
  makeTempFolder(host, state, window);
  // The folder exists by now, so a run without a question still has its destination.
  if (value[0] == 0 || state.SilentSwitchGiven) return;
  char question[kQuestionLimit + 1];
  char caption[kScriptLineCapacity];
  splitTempQuestion(value, question, sizeof question, caption, sizeof caption);
  if (!host.askYesNo(window, question, caption)) {
    state.TempQuestionDeclined = true;
    runSignals().StopState = StopRequest::Stop;
    // nothing will be extracted: the folder made for it is still empty and goes again
    if (state.TempFolder[0] != 0) {
      host.removeEmptyFolder(state.TempFolder);
      state.TempFolder[0] = 0;
    }
    host.endDialog(window, 1);
  }
}

void applyShortcut(ScriptHost& host, ScriptBuffers& b) {
  ShortcutRequest request;
  switch (upper(b.fields[0][0])) {
    case 'P': request.folderId = 2; break;
    case 'S': request.folderId = 11; break;
    case 'T': request.folderId = 7; break;
    // Any other letter, or an empty field, means the desktop.
    default: request.folderId = 16; break;
  }
  // name and value buffers are free again at this point of the line
  char* target = b.name;
  char* args = b.value;
  bool hasArgs = false;
  splitShortcutSource(host, b.fields[1], target, args, &hasArgs);

  // The default name comes from the target alone, so that an argument with a "/" in it
  // cannot become the shortcut's name.
  const char* nameSource = b.fields[4][0] != 0 ? b.fields[4] : target;
  // Only the part after the last separator names the link: "bin\tool.exe" becomes "tool.exe.lnk".
  const char* last = nameSource;
  for (const char* p = nameSource; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  // Up to 4095 characters are copied, so four extra bytes are just enough for ".lnk" and the zero.
  char linkName[kScriptLineCapacity + 4];
  copyTerminated(linkName, last, kScriptLineCapacity);
  if (!endsWithNoCase(linkName, ".lnk")) std::strcat(linkName, ".lnk");

  // The request only points into the line buffers and linkName, so it is valid for the duration of
  // the call and no longer.
  request.target = target;
  request.arguments = hasArgs ? args : nullptr;
  request.subFolder = b.fields[2];
  request.description = b.fields[3];
  request.linkName = linkName;
  request.iconFile = b.fields[5];
  host.placeShortcut(request);
}

}  // namespace

// Knows three forms: ".\" is dropped and leaves a relative path, a leading backslash or a drive
// letter is taken as written, and anything else goes below the program-files folder. "Foo" can
// thus become "C:\Program Files\Foo".
bool computeScriptPath(ScriptHost& host, const char* value, char* out, size_t capacity) {
  // The opening quote goes here, the closing one at the end, after the path is put together.
  if (value[0] == '"') ++value;
  size_t length = std::strlen(value);
  // With this check the copies in the first two branches fit without further tests.
  if (length >= kPathCapacity || capacity < kPathCapacity) return false;
  bool driveForm = ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')) &&
                   value[1] == ':';
  if (value[0] == '.' && value[1] == '\\') {
    // Two characters fewer plus the zero gives length - 1 bytes.
    std::memcpy(out, value + 2, length - 1);
  } else if (value[0] == '\\' || driveForm) {
    std::memcpy(out, value, length + 1);
  } else {
    char base[kPathCapacity];
    base[0] = 0;
    host.programFilesDir(base, sizeof base);
    base[sizeof base - 1] = 0;
    size_t n = std::strlen(base);
    // The backslash may overwrite the zero, so from here on n is what gives the length of base.
    if (n > 0 && base[n - 1] != '\\') base[n++] = '\\';
    // a folder that does not fit is not cut back to the bare program-files folder: that
    // would install into a place the author never named
    if (n + length >= kPathCapacity - 1) return false;
    std::memcpy(out, base, n);
    std::memcpy(out + n, value, length + 1);
  }
  size_t n = std::strlen(out);
  if (n > 0 && out[n - 1] == '"') out[n - 1] = 0;
  return true;
}

// A quoted source is split at its closing quote. An unquoted one is ambiguous, so the host is
// asked which leading part exists as a file.
void splitShortcutSource(ScriptHost& host, const char* source, char* target, char* args,
                         bool* hasArgs) {
  *hasArgs = false;
  args[0] = 0;
  if (source[0] == '"') {
    const char* p = source + 1;
    while (*p != 0 && *p != '"') {
      // Steps over the second byte of a double-byte character, which must not be taken for the
      // closing quote.
      if (host.isLeadByte(static_cast<unsigned char>(*p)) && p[1] != 0) ++p;
      ++p;
    }
    size_t n = static_cast<size_t>(p - (source + 1));
    if (n >= kScriptLineCapacity) n = kScriptLineCapacity - 1;
    std::memcpy(target, source + 1, n);
    target[n] = 0;
    if (*p == '"') {
      copyTerminated(args, p + 1, kScriptLineCapacity);
      *hasArgs = true;
    }
    return;
  }
  copyTerminated(target, source, kScriptLineCapacity);
  // If the whole text names a file, its blanks belong to the name and there are no arguments.
  if (host.fileExists(target)) return;
  size_t cutAt = 0;
  char candidate[kScriptLineCapacity];
  for (size_t i = 1; target[i] != 0; ++i) {
    if (target[i] != ' ' && target[i] != '/') continue;
    std::memcpy(candidate, target, i);
    candidate[i] = 0;
    // A later hit replaces an earlier one, so the longest existing part wins. For "my tool.exe
    // readme.txt", "my" fails and "my tool.exe" is found, which gives cutAt 11 and the arguments
    // "readme.txt".
    if (host.fileExists(candidate)) cutAt = i;
  }
  // Nothing found: the whole text stays the target, without arguments.
  if (cutAt == 0) return;
  const char* rest = source + cutAt;
  if (*rest == ' ') {
    while (*rest == ' ') ++rest;
  }
  copyTerminated(args, rest, kScriptLineCapacity);  // a "/" split keeps the "/" in the arguments
  *hasArgs = true;
  target[cutAt] = 0;
}

void splitTempQuestion(const char* value, char* question, size_t questionCapacity, char* caption,
                       size_t captionCapacity) {
  question[0] = 0;
  caption[0] = 0;
  const char* at = std::strchr(value, '@');
  // The "@" form holds only when there is no comma at all: "Install?@Setup" asks "Install?" under
  // the caption "Setup". Otherwise the first two fields are used.
  if (std::strchr(value, ',') == nullptr && at != nullptr) {
    size_t n = static_cast<size_t>(at - value);
    if (n >= questionCapacity) n = questionCapacity - 1;
    std::memcpy(question, value, n);
    question[n] = 0;
    copyTerminated(caption, at + 1, captionCapacity);
  } else {
    char field[kScriptLineCapacity];
    const char* next = splitField(value, field, sizeof field);
    copyTerminated(question, field, questionCapacity);
    // With no second field the splitter leaves field empty, and so the caption.
    splitField(next, field, sizeof field);
    copyTerminated(caption, field, captionCapacity);
  }
  unescapeMessage(question);
  // Measured after unescaping, because each escape shortens the text.
  if (std::strlen(question) > kQuestionLimit) question[kQuestionLimit] = 0;
}

// One call handles one stage and reads the text from its start, so the caller runs it again for
// each later stage.
void applyScript(ScriptHost& host, RunState& state, void* window, const char* text, int stage) {
  if (text == nullptr) return;
  ScriptBuffers* b = static_cast<ScriptBuffers*>(std::malloc(sizeof(ScriptBuffers)));
  if (b == nullptr) {
    host.outOfMemory();
    return;
  }
  ScriptLine line;
  const char* p = text;
  while ((p = readScriptLine(p, b->name, b->value, &line, &host)) != nullptr) {
    const char* field = b->value;
    // All six fields are rewritten for each line, so a short value leaves no field of the line
    // before behind.
    for (int i = 0; i < kFieldCount; ++i)
      field = splitField(field, b->fields[i], kScriptLineCapacity);
    int command = 0;
    while (command < kCommandCount && !sameName(b->name, kCommandNames[command])) ++command;
    switch (command) {
      case kDelete:
        if (stage == kStageDelete) host.deleteMatching(b->value);
        break;
      case kText:
        if (stage != kStageDialogText) break;
        if (line.hadEquals) {
          appendScriptText(host, state, b->value);
        } else {
          // The block is read from a copy of the position, so the loop itself still walks over the
          // block's lines.
          char* block = readTextBlock(p);
          if (block == nullptr) {
            host.outOfMemory();
            break;
          }
          appendScriptText(host, state, block);
          std::free(block);
        }
        break;
      case kTitle:
        if (stage == kStageDialogText) host.setCaption(window, b->value);
        break;
      case kPath:
        if (stage == kStageDialogText) applyPath(host, state, window, b->value);
        break;
      // Silent, Overwrite and Update have no stage test and are applied again on every pass, so
      // they must set values and not toggle them.
      case kSilent: applySilent(state, b->value); break;
      case kOverwrite: applyOverwrite(state, b->value); break;
      case kSetup:
        // A command that is too long is skipped as a whole, since a cut one could run something
        // else.
        if (stage == kStageSetup && std::strlen(b->value) < kSetupCommandLimit)
          host.runSetupProgram(b->value, false);
        break;
      case kTempMode: applyTempMode(host, state, window, b->value, stage); break;
      case kLicense:
        if (stage != kStageLicense) break;
        if (b->value[0] != 0) host.setCaption(window, b->value);
        // Frees the text of an earlier License line, so the last one in the script counts.
        std::free(state.LicenseText);
        state.LicenseText = readTextBlock(p);
        if (state.LicenseText == nullptr) host.outOfMemory();
        break;
      case kPresetup:
        if (stage == kStagePresetup && std::strlen(b->value) < kSetupCommandLimit)
          host.runSetupProgram(b->value, true);
        break;
      case kShortcut:
        if (stage == kStageShortcut) applyShortcut(host, *b);
        break;
      case kSavePath:
        if (stage == kStageFlags) state.SaveDestination = true;
        break;
      case kUpdate: applyUpdate(state, b->value); break;
      default: break;
    }
  }
  std::free(b);
}
