// Small questions to the operating system that the core needs without including its headers.
#pragma once

#include <cstdint>

// The major version on an NT-family system, 0 otherwise (asked once). The wide-name rule tests it:
// wide-character calls with the wide name when this is non-zero and the wide name is not empty.
// POSIX builds behave as an NT-family system of version 10.
int ntMajorVersion();

// Milliseconds since some fixed start; wraps like the system's 32-bit tick count.
uint32_t tickCount();

// The system's last-error value of the calling thread (GetLastError / errno), and setting it.
// Win32 error numbers are used on every platform for the ones the core tests:
constexpr uint32_t SystemErrorFileNotFound = 2;
constexpr uint32_t SystemErrorPathNotFound = 3;
constexpr uint32_t SystemErrorAccessDenied = 5;
constexpr uint32_t SystemErrorNoMoreFiles = 18;
constexpr uint32_t SystemErrorAlreadyExists = 183;
uint32_t lastSystemError();
void setLastSystemError(uint32_t error);

// Ends the process with code (ExitProcess / exit).
[[noreturn]] void exitProcess(int code);
