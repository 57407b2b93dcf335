// Runs the extraction loop over one test archive into a fresh folder, with a scripted
// interface, the way the module and vokx run it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "ScriptedUserInterface.h"
#include "TestArchive.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorReporter.h"

// Gives each test a work folder holding the archive and, beneath it, a separate output folder, so
// that files escaping the output can be noticed. A test writes its archive with archive(), passes
// the path to extract(), then inspects the result through out(), outExists(), fileCount and ui.
class ExtractFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    errorReporter().resetErrors();
    work = testarchive::freshDir("ext");
    dest = work + "/out";
    ::mkdir(dest.c_str(), 0755);
  }
  void TearDown() override { testarchive::removeTree(work); }

  std::string archive(const testarchive::Builder& b, const std::string& name = "t.vok") {
    return b.write(work + "/" + name);
  }

  // Extracts and returns the exit code.
  int extract(const std::string& path, const std::function<void(ExtractOptions&)>& configure = {}) {
    ExtractOptions options;
    options.fileMasks.add("*");
    options.restoreSecurity = true;
    // The trailing slash marks the path as a folder to extract into.
    std::string prefix = dest + "/";
    copyTerminated(options.extractPath, prefix.c_str(), NameBufferSize);
    options.addArchiveName(path.c_str(), nullptr);
    // Runs after the defaults are set, so a test can override any of them.
    if (configure) configure(options);
    Extractor extractor;
    extractor.extractAll(options);
    fileCount = extractor.totalFileCount;
    // The reporter is not reset here, so a test that extracts twice must call resetErrors() in
    // between to judge the second run alone.
    return errorReporter().exitCode();
  }

  std::string out(const std::string& relative, bool* exists = nullptr) {
    return testarchive::readFile(dest + "/" + relative, exists);
  }
  bool outExists(const std::string& relative) {
    struct stat st;
    // stat follows links, so a dangling link counts as absent.
    return ::stat((dest + "/" + relative).c_str(), &st) == 0;
  }

  ScriptedUserInterface ui;
  std::string work;
  std::string dest;
  uint32_t fileCount = 0;
};
