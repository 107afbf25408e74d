#pragma once
// The wire layer under the remote session: the formatter that writes and reads the typed
// fields of a message, the client end of the server's named pipe, and the request/reply
// exchange over both.
//
// Field encoding (little-endian, unaligned, fields directly after one another):
//   Bool          1 byte, 1 true / 0 false (any non-zero byte reads as true)
//   Byte          1 byte
//   Int16, Word   2 bytes, signed / unsigned
//   Int32, Int64  4 / 8 bytes, signed
//   Data          the bytes as they are, their length known to both sides
//   LP data       Int32 byte count n, then n bytes
//   LPA           Int32 byte count n, then n bytes of 8-bit (code page 1252) text
//   LPW           Int32 character count n, then n UTF-16 code units
//   ZT wide       UTF-16 code units, then one 0 code unit
//   ZT ANSI       8-bit bytes, then one 0 byte
// Every read is bounded by the bytes left in the message: a field that does not fit raises
// EQdbCommError "Formatter found end of stream", and so does a count beyond the bytes there
// are or a terminator that never comes. A length-prefixed read that keeps fewer items than
// the count states skips the rest, so the next field is read from where the sender put it.
//
// Messages. Request (client to server): Int16 1, Int16 request number, then the request's
// fields. Reply (server to client): Int16 kind, Int16 number of the request answered, then
// the reply's fields. Kind 2 is the final reply of a request, its first field the request's
// result; kind 4 is a progress reply (Int32 records done, Int32 records in all) that the
// final reply follows. Each message is one pipe message.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/TvnMemoryStream.h"
#include "platform/os/PipeClient.h"
#include "platform/rtl/Exceptions.h"

// A failure of the pipe or of reading a message.
VOLUMICA_EXCEPTION(EQdbCommError, Exception);
// No reply came within the read time-out.
VOLUMICA_EXCEPTION(EQdbCommTimeout, EQdbCommError);

class TQdbFormatter {
public:
  explicit TQdbFormatter(TvnMemoryStream& Stream) : FStream(&Stream) {}

  // The bytes from the position to the end of the stream.
  std::span<const uint8_t> DataPointer() const;

  void WriteBool(bool Value) { WriteByte(Value ? 1 : 0); }
  void WriteByte(uint8_t Value);
  void WriteInt16(int16_t Value) { WriteWord(static_cast<uint16_t>(Value)); }
  void WriteWord(uint16_t Value);
  void WriteInt32(int32_t Value);
  void WriteInt64(int64_t Value);
  bool ReadBool() { return ReadByte() != 0; }
  uint8_t ReadByte();
  int16_t ReadInt16() { return static_cast<int16_t>(ReadWord()); }
  uint16_t ReadWord();
  int32_t ReadInt32();
  int64_t ReadInt64();

  void WriteData(std::span<const uint8_t> Value);
  // Fills Value exactly.
  void ReadData(std::span<uint8_t> Value);
  void WriteLPData(std::span<const uint8_t> Value);
  // Reads the count n and keeps min(n, Value.size()) bytes at the start of Value; answers
  // that number. A negative count reads as 0.
  int32_t ReadLPData(std::span<uint8_t> Value);

  void WriteLPAnsiString(std::string_view Value);
  std::string ReadLPAnsiString(int32_t MaxLen);
  void WriteLPWideString(std::u16string_view Value);
  std::u16string ReadLPWideString(int32_t MaxLen);
  // Int32 count, then all of its bytes or code units (empty for a count of 0 or less).
  std::string ReadAnsiString() { return ReadLPAnsiString(INT32_MAX); }
  std::u16string ReadWideString() { return ReadLPWideString(INT32_MAX); }

  // Zero-terminated texts; a text is written up to its first 0 character.
  void WriteZTWideString(std::u16string_view Value);
  // The text up to the terminator, of which at most MaxLen characters are kept.
  std::u16string ReadZTWideString(int32_t MaxLen = INT32_MAX);
  // A list of zero-terminated texts ended by an empty one or by the end of the message: the
  // texts each followed by a 0 and one more 0 at the end. At most MaxLen characters are kept;
  // a list cut short keeps a 0 as its last character.
  std::u16string ReadZTWideStringList(int32_t MaxLen);
  void WritePAnsiChar(std::string_view Value);
  std::string GetPAnsiChar();

  // Moves the position Size bytes on (never past the end).
  void Skip(int32_t Size);

private:
  // Checks that Count bytes are left and answers where they start.
  const uint8_t* Take(int64_t Count);
  // The item count of a length-prefixed field, checked against the bytes that follow.
  int32_t ReadCount(int32_t ItemSize);

  TvnMemoryStream* FStream;
};

// The client end of the server's pipe "<server>/<pipe name>".
class TQdbClientNamedPipe {
public:
  static constexpr int32_t kDefaultReadTimeout = 30000;

  TQdbClientNamedPipe(std::u16string ServerName, std::u16string PipeName);

  // The socket path of the pipe.
  std::u16string PipeName() const;
  int32_t ReadTimeout() const { return FReadTimeOut; }
  void SetReadTimeout(int32_t Value) { FReadTimeOut = Value; }

  // Raises EQdbCommError with the system's text of the failure.
  void Connect();
  void Disconnect() { FPipe.Disconnect(); }
  // One message; raises EQdbCommError when it cannot be sent whole.
  void SendBuffer(std::span<const uint8_t> Data);
  // The next whole message; EQdbCommTimeout when none comes within the read time-out,
  // EQdbCommError when the pipe fails.
  void ReceiveBuffer(std::vector<uint8_t>& Data);

private:
  std::u16string FServerName;
  std::u16string FPipeName;
  int32_t FReadTimeOut = kDefaultReadTimeout;
  os::PipeClient FPipe;
};

// One request and its replies at a time over a pipe, with the message in a memory stream.
// The caller writes the request's fields through Formatter() after BeginRequest, calls
// Transmit, reads the reply's fields and calls FinishReply.
//
// A request whose reply timed out is still answered by the server later. The transport
// remembers it and, before it takes the reply of a later request, drops the late messages
// (the progress and final replies, and the raw messages that follow some final replies), so
// a late answer is never read as the answer to another request.
class TQdbRequestTransport {
public:
  static constexpr int32_t kInitialCapacity = 8192;
  static constexpr int16_t kRequestKind = 1;
  static constexpr int16_t kFinalReplyKind = 2;
  static constexpr int16_t kProgressReplyKind = 4;

  TQdbRequestTransport(std::u16string ServerName, std::u16string PipeName);

  TQdbClientNamedPipe& Pipe() { return FPipe; }
  TQdbFormatter& Formatter() { return FFormatter; }
  int32_t CountRequests() const { return FCountRequests; }

  // Empties the stream and writes the request header.
  void BeginRequest(int16_t RequestNo);
  // Sends the request and reads its first reply: 0 final, 1 progress, -106 for any failure
  // of the pipe or a time-out, -108 for a reply of another kind or to another request.
  // RawFollowers is the number of raw messages the server sends after the final reply.
  int16_t Transmit(int RawFollowers = 0);
  // Transmit, then each progress reply handed to Progress (records done, records in all) until
  // the final reply: 0 or the negative transport result. A pipe that fails or falls silent
  // after a progress reply gives -106 as before the first one (the final reply still owed is
  // dropped when it comes late).
  template <typename ProgressFunc>
  int16_t TransmitWithProgress(ProgressFunc&& Progress) {
    int16_t result = Transmit();
    while (result == 1) {
      const int32_t done = FFormatter.ReadInt32();
      const int32_t total = FFormatter.ReadInt32();
      FinishReply();
      Progress(done, total);
      try {
        result = ReceiveReply();
      } catch (const EQdbCommError&) {
        return kQdbErrTimeout;
      }
    }
    return result;
  }
  // Reads the next reply of the request in progress: 0 final, 1 progress, -108 for a reply of
  // another request or of no known kind (the final reply of the request in progress is then
  // still owed, and dropped when it comes). Raises EQdbCommError when the pipe fails or no
  // reply comes.
  int16_t ReceiveReply();
  // The request in progress is left before its final reply came (a progress reply where none
  // was expected): the final reply is owed and dropped when it comes.
  void LeaveReply() { OweReplies(true); }
  // Reads one of the raw messages that follow a final reply into Data (cut to its size,
  // answers the bytes taken). Raises like ReceiveRaw.
  int32_t ReceiveRaw(std::span<uint8_t> Data);
  // Ends the reading of a reply.
  void FinishReply();
  // The final reply could not be read (too short for its fields): the raw messages it
  // announces are not owed, since a reply that cannot be read says nothing reliable about
  // what follows; those already arriving are read and dropped, each waited for at most
  // kDropWaitMs, so the next request finds the pipe in step.
  void AbandonReply();
  static constexpr int32_t kDropWaitMs = 20;

private:
  // Replies the server still sends for a request that timed out.
  struct TOwedReplies {
    int16_t RequestNo;
    bool FinalPending;  // its final reply (and any progress replies before it)
    int RawFollowers;   // raw messages after the final reply
  };

  // The request in progress timed out (or was left): the server still sends its remaining
  // replies.
  void OweReplies(bool FinalPending);
  // Drops the late replies of requests that timed out; a drain that times out gives them up.
  // A reply to the request in progress met while a final reply is owed ends the drain: the
  // server answers in order, so what is owed before it will never come. True when FMessage
  // then holds that reply.
  bool DrainLateReplies();
  // The reply in progress was read whole: its announced raw messages are owed from now on.
  void TakeAnnouncedRaw();

  TQdbClientNamedPipe FPipe;
  TvnMemoryStream FStream;
  TQdbFormatter FFormatter{FStream};
  std::vector<uint8_t> FMessage;
  int16_t FLastRequestNo = 0;
  int32_t FCountRequests = 0;
  // Raw messages the request in progress expects after its final reply; they count as owed
  // (FRawFollowers) only once that reply was read whole.
  int FRawAnnounced = 0;
  // Raw messages still to come after the final reply of the request in progress.
  int FRawFollowers = 0;
  // Requests that timed out, oldest first. The server answers every request in order, so
  // their replies come before those of the request in progress.
  std::deque<TOwedReplies> FOwed;
};
