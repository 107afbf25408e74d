#pragma once
// Result codes of the flat engine interface that more than one unit answers. Results are
// 16-bit: 0 or positive on success, one of these negative codes on failure.
#include <cstdint>

// A database cannot be created: the file already exists, its folder cannot be made or
// there is no write access.
inline constexpr int16_t kQdbErrCannotCreateDatabase = -54;
// An SQL command or a table operation of the catalogue could not be carried out (the engine
// error behind it is recorded).
inline constexpr int16_t kQdbErrCannotExecute = -60;
// An engine error is recorded as the session's last error.
inline constexpr int16_t kQdbErrEngine = -100;
// The caller's buffer cannot hold what the call must return.
inline constexpr int16_t kQdbErrBufferTooSmall = -103;
// The server did not answer in time, or the connection to it failed.
inline constexpr int16_t kQdbErrTimeout = -106;
// The remote server does not serve this call, or an argument does not fit its request.
inline constexpr int16_t kQdbErrNotSupported = -107;
// A reply does not belong to the request that was sent.
inline constexpr int16_t kQdbErrCommunication = -108;
