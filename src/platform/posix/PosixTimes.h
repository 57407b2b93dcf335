// File times (100-ns units since 1601 UTC) and the system's timespec (since 1970 UTC).
#pragma once

#include <ctime>

#include "platform/CalendarTime.h"

FileTime fileTimeFromTimespec(const timespec& t);
// Exact to the 100 ns; a time before 1970 gets a negative tv_sec and a tv_nsec in 0..999999999.
timespec timespecFromFileTime(FileTime time);
