// Where the front end meets the archive reader and the extraction.
#pragma once

struct RunState;

// Opens the module as an archive and reads its comment into CommentText (zero-terminated,
// CommentLength bytes); no comment leaves it null. A module that is no archive is reported
// in the message log by the archive reader. Then walks the archive's headers (no data is
// decoded): a damaged header or a package cut short is reported in the log, with the exit
// code the extraction would end with, and sets PackageDamaged.
void readModuleComment(RunState& state);

// One extraction run over the module: command "X", mask "*", the module as the only archive,
// the script's update modes.
void runExtraction(RunState& state);
