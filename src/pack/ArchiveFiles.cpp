/*
 * Keeps a list of volume names beside the files open under their temporary names. The last name
 * belongs to file_, the earlier ones to done_ in the same order. openFirst must come before the
 * first write, as file_ is null until then; nextVolume adds a name and a file, and the run ends in
 * commit or discard.
 */
#include "pack/ArchiveFiles.h"

#include <cstring>

#include "archive/VolumeName.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/UserInterface.h"

ArchiveFiles::ArchiveFiles(const std::string& firstName, bool oldNumbering)
    : oldNumbering_(oldNumbering) {
  names_.push_back(firstName);
}

ArchiveFiles::~ArchiveFiles() { discard(); }

bool ArchiveFiles::write(const void* data, size_t size) {
  file_->write(data, size);
  return true;
}

bool ArchiveFiles::nextVolume() {
  // The move leaves file_ null until openCurrent sets it, which is why discard tests the pointer
  // first.
  done_.push_back(std::move(file_));
  char name[NameBufferSize];
  WideChar wide[NameBufferSize] = {0};
  std::strncpy(name, names_.back().c_str(), NameBufferSize - 1);
  name[NameBufferSize - 1] = 0;
  nextVolumeName(name, wide, NameBufferSize, oldNumbering_);
  names_.push_back(name);
  return openCurrent();
}

void ArchiveFiles::cutHere() {
  const int64_t end = file_->tell();
  file_->setLengthAndRewind(end);
}

bool ArchiveFiles::commit() {
  if (!file_->close()) return false;
  for (auto& f : done_)
    if (!f->close()) return false;
  for (size_t i = 0; i < names_.size(); ++i) {
    const std::string temp = tempName(i);
    const char* name = names_[i].c_str();
    // In one step, so that a crash here leaves the old archive rather than neither.
    if (!replaceFile(temp.c_str(), nullptr, name, nullptr)) {
      if (fileExists(name, nullptr))
        logError("cannot replace %s", name);
      else
        logError("cannot rename %s to %s", temp.c_str(), name);
      return false;
    }
  }
  committed_ = true;
  return true;
}

void ArchiveFiles::discard() {
  // Runs again from the destructor, so the flag set at the end also makes a second call do
  // nothing.
  if (committed_) return;
  if (file_ && file_->isOpen()) file_->closeAndDelete();
  for (auto& f : done_)
    if (f->isOpen()) f->closeAndDelete();
  // Catches files that commit had closed but not yet renamed.
  for (size_t i = 0; i < names_.size(); ++i) deleteFile(tempName(i).c_str(), nullptr);
  committed_ = true;
}

bool ArchiveFiles::openCurrent() {
  file_.reset(new DiskFile);
  return file_->createOrReport(tempName(names_.size() - 1).c_str(), nullptr, false);
}

bool usesNewNumbering(const std::string& name) {
  // In setup.part1.exe the character before the last dot is "1", so the result is true; in
  // setup.exe it is "p", so false. An empty base name gives false.
  const char* base = pointToName(name.c_str());
  const char* dot = std::strrchr(base, '.');
  const char* end = dot ? dot : base + std::strlen(base);
  return end > base && end[-1] >= '0' && end[-1] <= '9';
}
