// Portable interface of the platform layer's errors: only operating-system independent
// declarations live here.
//
// The platform layer's own error is the Windows error code that the system-error ring and
// NELO$_SYSTEM_ERROR expect. The POSIX implementation converts errno into it once, at the
// system call (see syscall_posix.h); errno never leaves the platform layer. Every routine
// of the layer that fails stores its error as the calling thread's last error, the
// stand-in for GetLastError/SetLastError.
#ifndef SQL_NELO_PLATFORM_ERROR_H
#define SQL_NELO_PLATFORM_ERROR_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace nelo::platform {

// Windows error codes the layer produces (the usual Windows values).
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidFunction = 1;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorBadEnvironment = 10;
inline constexpr uint32_t kErrorInvalidAccess = 12;
inline constexpr uint32_t kErrorOutOfMemory = 14;
inline constexpr uint32_t kErrorNotSameDevice = 17;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorBadUnit = 20;
inline constexpr uint32_t kErrorSeek = 25;
inline constexpr uint32_t kErrorWriteFault = 29;
inline constexpr uint32_t kErrorReadFault = 30;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorDevNotExist = 55;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorBrokenPipe = 109;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorWaitNoChildren = 128;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorBusy = 170;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorBadExeFormat = 193;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorFileTooLarge = 223;
inline constexpr uint32_t kErrorWaitTimeout = 258;  // WAIT_TIMEOUT
inline constexpr uint32_t kErrorStillActive = 259;  // STILL_ACTIVE: exit code of a live thread or process
inline constexpr uint32_t kErrorInvalidAddress = 487;
inline constexpr uint32_t kErrorNoaccess = 998;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoDevice = 1117;
inline constexpr uint32_t kErrorPossibleDeadlock = 1131;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorCantResolveFilename = 1921;
inline constexpr uint32_t kErrorNoSystemResources = 1450;
inline constexpr uint32_t kErrorTimeout = 1460;
inline constexpr uint32_t kErrorPrivilegeNotHeld = 1314;
inline constexpr uint32_t kWsaEInProgress = 10036;
inline constexpr uint32_t kWsaEAlready = 10037;
inline constexpr uint32_t kWsaENotSock = 10038;
inline constexpr uint32_t kWsaEDestAddrReq = 10039;
inline constexpr uint32_t kWsaEMsgSize = 10040;
inline constexpr uint32_t kWsaEProtoType = 10041;
inline constexpr uint32_t kWsaEProtoNoSupport = 10043;
inline constexpr uint32_t kWsaEAfNoSupport = 10047;
inline constexpr uint32_t kWsaEAddrInUse = 10048;
inline constexpr uint32_t kWsaEAddrNotAvail = 10049;
inline constexpr uint32_t kWsaENetDown = 10050;
inline constexpr uint32_t kWsaENetUnreach = 10051;
inline constexpr uint32_t kWsaEConnAborted = 10053;
inline constexpr uint32_t kWsaEConnReset = 10054;
inline constexpr uint32_t kWsaENoBufs = 10055;
inline constexpr uint32_t kWsaEIsConn = 10056;
inline constexpr uint32_t kWsaENotConn = 10057;
inline constexpr uint32_t kWsaETimedOut = 10060;
inline constexpr uint32_t kWsaEConnRefused = 10061;
inline constexpr uint32_t kWsaEHostDown = 10064;
inline constexpr uint32_t kWsaEHostUnreach = 10065;
inline constexpr uint32_t kWsaHostNotFound = 11001;
inline constexpr uint32_t kErrorBadNetPath = 53;

// An errno value that has no Windows counterpart travels as this bit (the "application
// defined" bit of Windows error codes) OR the errno value, so no information is lost.
inline constexpr uint32_t kErrorFromErrnoBit = 0x20000000u;

// Returns the calling thread's last error: the error of the last failing routine of the
// layer called on this thread, or whatever set_last_error stored since. Thread-safe.
uint32_t last_error();

// Stores `code` as the calling thread's last error. Thread-safe.
void set_last_error(uint32_t code);

// Writes the platform's message text for Windows error `code` into `text` (NUL-terminated,
// cut to the buffer; at most text.size()-1 characters) and returns its length. Returns 0
// and writes an empty text (when text is not empty) if the platform has no text for the
// code; the caller then uses its own fallback. Thread-safe.
std::size_t error_message_text(uint32_t code, std::span<char> text);

}  // namespace nelo::platform

#endif
