// Where the front end meets the archive reader and the extraction.
#pragma once

struct RunState;

// Opens the module as an archive and reads its comment into CommentText (zero-terminated,
// CommentLength bytes); no comment leaves it null. A module that is no archive is reported
// in the message log by the archive reader.
void readModuleComment(RunState& state);

// One extraction run over the module: command "X", mask "*", the module as the only archive,
// the script's update modes.
void runExtraction(RunState& state);
