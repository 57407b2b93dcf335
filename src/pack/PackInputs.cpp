#include "pack/PackInputs.h"

#include <algorithm>
#include <cstring>

#include "pack/ArchiveFiles.h"
#include "pack/HeaderBuilder.h"
#include "platform/CalendarTime.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

#ifdef VOK_WIN32
constexpr char HostSeparator = '\\';
#else
constexpr char HostSeparator = '/';
#endif

std::u16string wideOf(const char* ansi, const WideChar* wide) {
  if (wide && wide[0]) return std::u16string(wide);
  WideChar buffer[NameBufferSize];
  if (!ansiToWide(ansi, buffer, NameBufferSize)) return std::u16string();
  return std::u16string(buffer);
}

void stripTrailingSeparators(std::string& s) {
  while (s.size() > 1 && isPathSeparator(s.back())) s.pop_back();
}

PackInput inputFromFound(const FoundEntry& fe, const std::string& storedName,
                         const std::u16string& storedWide) {
  PackInput in;
  in.hostName = fe.name;
  in.hostWide = fe.wideName;
  in.storedName = storedName;
  in.storedWide = storedWide;
  in.isDirectory = fe.isDirectory;
  in.size = fe.isDirectory ? 0 : fe.size;
  // Only the bits the extractor restores; the rest mean nothing to another system.
  in.attributes = fe.attributes & 0x27;
  if (fe.isDirectory) in.attributes |= FileAttrDirectory;
  const CalendarTime& t = fe.modificationTime;
  if (t.isSet()) {
    CalendarTime dos = t;
    // The DOS form starts in 1980 and ends in 2107; times outside are clamped into it.
    if (dos.year < 1980) dos = CalendarTime{1980, 1, 1, 0, 0, 0, 0, 0, 0};
    if (dos.year > 2107) dos = CalendarTime{2107, 12, 31, 23, 59, 58, 0, 0, 0};
    in.dosTime = dos.asDosTime();
    in.oddSecond = (dos.second & 1) != 0;
    in.remainder = static_cast<uint32_t>(dos.remainder);
  } else {
    in.dosTime = fe.dosTime;
  }
  return in;
}

bool samePath(const std::string& a, const std::string& b) {
#ifdef VOK_WIN32
  return compareNoCase(a.c_str(), b.c_str()) == 0;
#else
  return a == b;
#endif
}

struct Collector {
  const PackOptions& options;
  std::vector<PackInput>& out;
  std::vector<std::string> excluded;  // full paths never to pack: the archive being written
  bool ok = true;

  bool isExcluded(const char* hostName) const {
    char full[NameBufferSize];
    getFullPath(hostName, full);
    for (const std::string& e : excluded)
      if (samePath(e, full)) return true;
    return false;
  }

  void addDirectoryContents(const std::string& hostDir, const std::string& prefix,
                            const std::u16string& prefixW) {
    std::string mask = hostDir;
    if (!mask.empty() && !isPathSeparator(mask.back())) mask += HostSeparator;
    mask += '*';
    std::vector<FoundEntry*> found;
    DirScanner scanner;
    scanner.setMask(mask.c_str());
    for (;;) {
      auto* fe = new FoundEntry;
      if (!scanner.next(fe)) {
        delete fe;
        break;
      }
      found.push_back(fe);
    }
    // Name order keeps archives reproducible whatever order the system lists in.
    // By the wide names where the system gave them: the narrow ones may be approximations.
    std::sort(found.begin(), found.end(), [](const FoundEntry* a, const FoundEntry* b) {
      return wideOf(a->name, a->wideName) < wideOf(b->name, b->wideName);
    });
    for (FoundEntry* fe : found) {
      const char* part = pointToName(fe->name);
      std::string stored = prefix.empty() ? std::string(part) : prefix + '\\' + part;
      std::u16string partW = wideOf(part, pointToName(fe->wideName));
      std::u16string storedW = prefixW.empty() && prefix.empty() ? partW : prefixW + u'\\' + partW;
      addEntry(*fe, stored, storedW);
      delete fe;
    }
  }

  void addEntry(const FoundEntry& fe, const std::string& stored, const std::u16string& storedW) {
    if (isExcluded(fe.name)) return;
    if (stored.size() > MaxStoredNameLength || storedW.size() > MaxStoredNameLength) {
      logError("name too long for the archive: %s", fe.name);
      ok = false;
      return;
    }
    out.push_back(inputFromFound(fe, stored, storedW));
    if (fe.isDirectory) addDirectoryContents(fe.name, stored, storedW);
  }

  void addArgument(const std::string& argument) {
    std::string host = argument;
    stripTrailingSeparators(host);
    FoundEntry fe;
    if (!findOne(host.c_str(), nullptr, &fe)) {
      logError("cannot find %s", argument.c_str());
      ok = false;
      return;
    }
    // A relative argument keeps its path in the archive; an absolute one (or -ep1) is stored
    // by its own name, since a setup package has no use for the packing machine's folders.
    const bool absolute = isPathSeparator(host[0]) || (host.size() > 1 && host[1] == ':');
    std::string stored;
    if (options.namesWithoutPath || absolute)
      stored = pointToName(host.c_str());
    else
      stored = cleanArchivePath(host.c_str());
    for (char& c : stored)
      if (c == '/') c = '\\';
    if (stored == "." || stored == "..") stored.clear();
    std::u16string storedW = wideOf(stored.c_str(), nullptr);
    if (stored.empty()) {
      if (fe.isDirectory) addDirectoryContents(host, std::string(), std::u16string());
      return;
    }
    // The found name is the one given; keep the host name as typed.
    std::strncpy(fe.name, host.c_str(), NameBufferSize - 1);
    fe.name[NameBufferSize - 1] = 0;
    addEntry(fe, stored, storedW);
  }
};

}  // namespace

bool collectInputs(const PackOptions& options, std::vector<PackInput>& out) {
  Collector c{options, out, {}};
  char full[NameBufferSize];
  getFullPath(options.archiveName.c_str(), full);
  c.excluded.push_back(full);
  getFullPath(ArchiveFiles::temporaryName(options.archiveName).c_str(), full);
  c.excluded.push_back(full);
  for (const std::string& input : options.inputs) c.addArgument(input);
  return c.ok;
}
