// The stop signals of the command-line tools. Ctrl+C, a closed terminal (hang-up) and a
// termination request each become a stop request, as do Ctrl+C, Ctrl+Break and a closed
// console window on Windows: the run's next wait point ends it through the fatal exit, which
// deletes the files it was writing, with exit code 255. A write past a file-size limit fails
// as a write error (exit code 5, the file removed) instead of killing the process and leaving
// the file behind.
#pragma once

void installStopSignals();
