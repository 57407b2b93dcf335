// Moving from one volume of a set to the next, during the header walk (after an end header
// that announces another volume) and while a split entry's packed data is read.
#pragma once

class Archive;
class DataPipe;

// Closes the current volume and opens and prepares the next, asking for it when it is missing.
// False (the previous volume reopened at its old position) when the user gives up.
bool switchVolume(Archive& archive, DataPipe& pipe);
