/*
 * Lists the entries of an archive or prints its comment. Both commands open the archive with the
 * password buffer from the options and identify it before reading further; a failure there raises
 * the exit code in the shared error reporter and ends the command. Listing then walks the headers
 * one by one, turning each file header into a row through the helpers for names and attributes.
 * Results go to standard output.
 */
#include "Commands.h"

#include "TerminalText.h"

#include <cstdio>
#include <cstring>

#include "archive/Archive.h"
#include "archive/FileAttributes.h"
#include "extract/SubBlockData.h"
#include "platform/ErrorReporter.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/Texts.h"
#include "platform/UserInterface.h"

namespace {

// Attributes as letters: directory, read-only, hidden, system, archive.
void attributeText(const FileHeader& h, char* text) {
  // text needs room for five letters and the terminator. A hidden, read-only file gives ".RH..".
  uint32_t a = h.fileAttr;
  text[0] = h.isDirectory() || (a & FileAttrDirectory) ? 'D' : '.';
  text[1] = (a & FileAttrReadOnly) ? 'R' : '.';
  text[2] = (a & FileAttrHidden) ? 'H' : '.';
  text[3] = (a & FileAttrSystem) ? 'S' : '.';
  text[4] = (a & FileAttrArchive) ? 'A' : '.';
  text[5] = 0;
}

// The Unicode name is preferred, but it must be flagged, not empty and convertible; otherwise the
// OEM name is converted instead. name must hold NameBufferSize bytes.
void displayName(const FileHeader& h, char* name) {
  if ((h.flags & FileUnicodeName) && h.fileNameW[0] != 0 &&
      wideToAnsi(h.fileNameW, name, NameBufferSize))
    return;
  oemToAnsi(h.fileName, name, NameBufferSize);
}

}  // namespace

void listArchive(ExtractOptions& options, const char* archiveName) {
  Archive archive(&options.password);
  if (!archive.openOrReport(archiveName, nullptr)) {
    errorReporter().raiseExitCode(OpenError);
    return;
  }
  if (!archive.identify(true)) {
    reportError(resourceText(TextUnknownFormat));
    errorReporter().raiseExitCode(FatalError);
    return;
  }
  // A successful identify does not by itself mean the archive is still open; this exit raises no
  // code of its own.
  if (!archive.isOpen()) return;
  // The widths match the row format below: date and time take 10 + 1 + 8 = 19 columns.
  std::printf("%14s %14s %-19s %-5s %-8s %-7s %s\n", "size", "packed", "modified", "attr", "crc",
              "method", "name");
  while (archive.readHeader() != 0) {
    if (archive.curHeaderType == EndArcHeadType) break;
    if (archive.curHeaderType == FileHeadType) {
      const FileHeader& h = archive.fileHeader;
      char name[NameBufferSize];
      displayName(h, name);
      char attributes[8];
      attributeText(h, attributes);
      const CalendarTime& t = h.mtime;
      char method[16];
      // Packed entries show the method's distance from MethodStored and the version needed: a
      // distance of 3 with version 29 gives "m3:v29".
      if (h.method == MethodStored)
        formatText(method, sizeof method, "stored");
      else
        formatText(method, sizeof method, "m%d:v%d", h.method - MethodStored, h.unpVer);
      // Each mark has a fixed place, so an encrypted entry that continues in the next volume shows
      // "* >" right after its name. With no mark set an empty string is printed, which avoids
      // trailing blanks.
      char flags[4] = {(h.flags & FileEncrypted) ? '*' : ' ',
                       (h.flags & FileContinuedFromPrevious) ? '<' : ' ',
                       (h.flags & FileContinuesInNext) ? '>' : ' ', 0};
      std::printf("%14lld %14lld %04d-%02d-%02d %02d:%02d:%02d %-5s %08X %-7s %s%s\n",
                  (long long)h.fullUnpSize, (long long)h.fullPackSize, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, attributes, unsigned(h.fileCrc), method,
                  escapedForTerminal(name).c_str(),
                  flags[0] == ' ' && flags[1] == ' ' && flags[2] == ' ' ? "" : flags);
    }
    // Stands outside the type test so that headers of other kinds are stepped over too.
    archive.seekToNext();
  }
  archive.reportMissingEnd();
  std::fflush(stdout);
}

void printComment(ExtractOptions& options, const char* archiveName) {
  Archive archive(&options.password);
  if (!archive.openOrReport(archiveName, nullptr)) {
    errorReporter().raiseExitCode(OpenError);
    return;
  }
  if (!archive.identify(false)) {
    reportError(resourceText(TextUnknownFormat));
    errorReporter().raiseExitCode(FatalError);
    return;
  }
  if (!archive.isOpen()) return;
  GrowArray<char> text;
  // Written by count, so zero bytes in the comment do not cut it short, and no line feed is added.
  if (readComment(archive, text)) std::fwrite(text.data(), 1, text.count(), stdout);
  std::fflush(stdout);
}
