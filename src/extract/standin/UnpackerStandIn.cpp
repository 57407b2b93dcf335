// Temporary stand-in for the LZ decoder while its implementation is not in the tree: it keeps
// the extraction linking and decodes nothing. Removed by the build once Unpacker.cpp exists.
#include "unpack/Unpacker.h"

Unpacker::Unpacker(UnpackIo& pipe) : pipe_(pipe) {}
Unpacker::~Unpacker() = default;
void Unpacker::init() {}
void Unpacker::setVmWorkAccount(VmWorkAccount*) {}
void Unpacker::unpack(int, bool) {}
