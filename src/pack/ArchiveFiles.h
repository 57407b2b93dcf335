// The archive's files on disk: one, or a volume set, each written under a temporary name that
// is given its real name only when the whole archive is complete. Until then an existing file
// of the archive's name stays as it was, and a failed or stopped run deletes what it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pack/ArchiveWriter.h"
#include "platform/DiskFile.h"

class ArchiveFiles : public PackOutput, public VolumeSwitcher {
 public:
  ArchiveFiles(const std::string& firstName, bool oldNumbering);
  ~ArchiveFiles() override;
  ArchiveFiles(const ArchiveFiles&) = delete;
  ArchiveFiles& operator=(const ArchiveFiles&) = delete;

  // The name a file of the archive is written under until the archive is complete.
  static std::string temporaryName(const std::string& name) { return name + ".tmp~"; }

  bool openFirst() { return openCurrent(); }
  bool write(const void* data, size_t size) override;
  int64_t tell() override { return file_->tell(); }
  bool seek(int64_t position) override { return file_->seek(position, 0); }
  // Finished volumes stay open until the end: a fatal exit (a failed write, Ctrl+C) then
  // deletes every one of them with the files it closes.
  bool nextVolume() override;
  // Cuts the current file at its position (an abandoned entry may have left bytes behind).
  void cutHere();
  // Gives every volume its real name; false (and nothing renamed) is reported by name.
  bool commit();
  // Deletes every file written, unless committed.
  void discard();
  size_t count() const { return names_.size(); }

 private:
  std::string tempName(size_t i) const { return temporaryName(names_[i]); }
  bool openCurrent();

  bool oldNumbering_;
  std::vector<std::string> names_;
  std::unique_ptr<DiskFile> file_;
  std::vector<std::unique_ptr<DiskFile>> done_;
  bool committed_ = false;
};

// Volume names count up the number before the extension when the name has one, as in
// setup.part1.exe; otherwise the extension itself counts (setup.exe, setup.v00, setup.v01).
bool usesNewNumbering(const std::string& name);
