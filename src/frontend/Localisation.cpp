#include "frontend/Localisation.h"

// Without a block there is nothing to translate, scale or mirror.
void loadMessageBlock(const char*) {}

void dialogHook(HWND, UINT, const char*) {}
