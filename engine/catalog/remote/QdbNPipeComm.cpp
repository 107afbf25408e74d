/*
 * Carries requests and replies as binary messages over a named pipe. The formatter writes and
 * reads values, low byte first, at the current position of a memory stream, and the pipe class
 * turns failed calls into exceptions. The transport uses one stream for both directions:
 * BeginRequest empties it and writes the header, the parameters follow, Transmit sends it and the
 * reply then replaces its content. Raw messages announced with the request are fetched after the
 * final reply. Messages that did not come in time are kept in a queue of owed replies and are read
 * and dropped before the next reply is taken.
 */
#include "engine/catalog/remote/QdbNPipeComm.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/support/QdbResultCodes.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Unicode.h"

namespace {
const char16_t kEndOfStream[] = u"Formatter found end of stream";
}  // namespace

// --- TQdbFormatter ---

std::span<const uint8_t> TQdbFormatter::DataPointer() const {
  // A position beyond the end is drawn back to it, so the rest is empty and its length never
  // negative: size 10 and position 12 give 0 bytes.
  const int64_t size = FStream->GetSize();
  const int64_t position = std::min<int64_t>(FStream->Position(), size);
  return {FStream->Memory() + position, static_cast<size_t>(size - position)};
}

// Returns the address the position had before the move. It points into the stream's own memory, so
// it must be used before the stream is written or resized. A negative count is caught before the
// unsigned comparison, and a refused count leaves the position where it was.
const uint8_t* TQdbFormatter::Take(int64_t Count) {
  const std::span<const uint8_t> rest = DataPointer();
  if (Count < 0 || static_cast<uint64_t>(Count) > rest.size()) throw EQdbCommError(kEndOfStream);
  FStream->Seek(static_cast<int32_t>(Count), 1);
  return rest.data();
}

void TQdbFormatter::WriteByte(uint8_t Value) { FStream->WriteBuffer(&Value, 1); }

void TQdbFormatter::WriteWord(uint16_t Value) {
  // Splitting by shifts fixes the byte order whatever the machine's own is: 0x1234 is written as
  // 34 12.
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  FStream->WriteBuffer(bytes, 2);
}

void TQdbFormatter::WriteInt32(int32_t Value) {
  const auto v = static_cast<uint32_t>(Value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  FStream->WriteBuffer(bytes, 4);
}

void TQdbFormatter::WriteInt64(int64_t Value) {
  const auto v = static_cast<uint64_t>(Value);
  // Low half first, so that the eight bytes as a whole also run from low to high.
  WriteInt32(static_cast<int32_t>(v & 0xFFFFFFFFu));
  WriteInt32(static_cast<int32_t>(v >> 32));
}

uint8_t TQdbFormatter::ReadByte() { return *Take(1); }

uint16_t TQdbFormatter::ReadWord() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

int32_t TQdbFormatter::ReadInt32() {
  const uint8_t* p = Take(4);
  // The bytes are widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int64_t TQdbFormatter::ReadInt64() {
  // Two statements fix the order of the reads, which operands of one expression would not. Going
  // through uint32_t keeps a low half such as 0xFFFFFFFF from being sign-extended over the high
  // half.
  const auto low = static_cast<uint32_t>(ReadInt32());
  const auto high = static_cast<uint32_t>(ReadInt32());
  return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

void TQdbFormatter::WriteData(std::span<const uint8_t> Value) {
  if (!Value.empty()) FStream->WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
}

void TQdbFormatter::ReadData(std::span<uint8_t> Value) {
  if (Value.empty()) return;
  std::memcpy(Value.data(), Take(static_cast<int64_t>(Value.size())), Value.size());
}

void TQdbFormatter::WriteLPData(std::span<const uint8_t> Value) {
  WriteInt32(static_cast<int32_t>(Value.size()));
  WriteData(Value);
}

// Checks a count against the bytes that are left before a caller allocates or copies by it: 5
// items of 2 bytes with 8 bytes left raise. A negative count is read as 0, and the product is
// formed in 64 bits so that it cannot wrap.
int32_t TQdbFormatter::ReadCount(int32_t ItemSize) {
  const int32_t count = std::max(ReadInt32(), 0);
  if (static_cast<uint64_t>(count) * static_cast<uint64_t>(ItemSize) > DataPointer().size())
    throw EQdbCommError(kEndOfStream);
  return count;
}

int32_t TQdbFormatter::ReadLPData(std::span<uint8_t> Value) {
  const int32_t count = ReadCount(1);
  const auto kept = static_cast<int32_t>(std::min<size_t>(count, Value.size()));
  // The whole field is consumed even when the buffer is smaller, so the next read starts at the
  // next field: 10 bytes sent into a buffer of 4 copy 4, move on by 10 and return 4.
  const uint8_t* p = Take(count);
  if (kept > 0) std::memcpy(Value.data(), p, static_cast<size_t>(kept));
  return kept;
}

void TQdbFormatter::WriteLPAnsiString(std::string_view Value) {
  WriteLPData({reinterpret_cast<const uint8_t*>(Value.data()), Value.size()});
}

std::string TQdbFormatter::ReadLPAnsiString(int32_t MaxLen) {
  const int32_t count = ReadCount(1);
  const auto* p = reinterpret_cast<const char*>(Take(count));
  return std::string(p, static_cast<size_t>(std::clamp(MaxLen, 0, count)));
}

void TQdbFormatter::WriteLPWideString(std::u16string_view Value) {
  // The count is in UTF-16 units, not bytes: "ab" is written as 2 followed by four bytes.
  // ReadLPWideString therefore checks it with an item size of 2.
  WriteInt32(static_cast<int32_t>(Value.size()));
  for (char16_t c : Value) WriteWord(c);
}

std::u16string TQdbFormatter::ReadLPWideString(int32_t MaxLen) {
  const int32_t count = ReadCount(2);
  const uint8_t* p = Take(static_cast<int64_t>(count) * 2);
  std::u16string text(static_cast<size_t>(std::clamp(MaxLen, 0, count)), u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
  return text;
}

void TQdbFormatter::WriteZTWideString(std::u16string_view Value) {
  // Text after an embedded zero is left out, because a reader would stop there and take the
  // remainder for the next field.
  for (char16_t c : Value.substr(0, Value.find(u'\0'))) WriteWord(c);
  WriteWord(0);
}

std::u16string TQdbFormatter::ReadZTWideString(int32_t MaxLen) {
  std::u16string text;
  for (;;) {
    const char16_t c = ReadWord();  // raises at the end of the message: the scan is bounded
    if (c == 0) return text;
    // Characters beyond MaxLen are read but not kept, so the position still ends up behind the
    // terminator.
    if (static_cast<int64_t>(text.size()) < MaxLen) text.push_back(c);
  }
}

std::u16string TQdbFormatter::ReadZTWideStringList(int32_t MaxLen) {
  std::u16string list;
  while (!DataPointer().empty()) {
    const std::u16string text = ReadZTWideString();
    if (text.empty()) break;
    list.append(text).push_back(u'\0');
  }
  list.push_back(u'\0');
  const size_t kept = static_cast<size_t>(std::max(MaxLen, 0));
  // The list "ab", "c" is held as ab0c00, with 0 for a zero character. Cut to 4 it is first ab0c,
  // and the last character is then overwritten, giving ab00.
  if (kept < list.size()) {
    list.resize(kept);
    if (!list.empty()) list.back() = u'\0';
  }
  return list;
}

void TQdbFormatter::WritePAnsiChar(std::string_view Value) {
  const std::string_view text = Value.substr(0, Value.find('\0'));
  WriteData({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  WriteByte(0);
}

std::string TQdbFormatter::GetPAnsiChar() {
  const std::span<const uint8_t> rest = DataPointer();
  const auto end = std::find(rest.begin(), rest.end(), 0);
  if (end == rest.end()) throw EQdbCommError(kEndOfStream);
  // The text is copied before the position moves on; the extra 1 steps over the zero byte. Without
  // a zero byte the call raises and the position stays.
  std::string text(rest.begin(), end);
  Take(static_cast<int64_t>(text.size()) + 1);
  return text;
}

// Moves forward only: Take refuses a negative size as well as one beyond the end.
void TQdbFormatter::Skip(int32_t Size) { Take(Size); }

// --- TQdbClientNamedPipe ---

TQdbClientNamedPipe::TQdbClientNamedPipe(std::u16string ServerName, std::u16string PipeName)
    : FServerName(std::move(ServerName)), FPipeName(std::move(PipeName)) {}

std::u16string TQdbClientNamedPipe::PipeName() const {
  return Utf8ToUtf16(os::PipePath(Utf16ToUtf8(FServerName), Utf16ToUtf8(FPipeName)));
}

void TQdbClientNamedPipe::Connect() {
  if (!FPipe.Connect(Utf16ToUtf8(FServerName), Utf16ToUtf8(FPipeName)))
    throw EQdbCommError(os::SysErrorMessage(os::GetLastOsError()));
}

void TQdbClientNamedPipe::SendBuffer(std::span<const uint8_t> Data) {
  if (FPipe.Send(Data)) return;
  // An oversized message gets a text of its own; other failures are reported in the system's
  // words.
  if (os::GetLastOsError() == os::ERROR_INSUFFICIENT_BUFFER)
    throw EQdbCommError(u"Could not send the pipe message. Probably because it is too long.");
  throw EQdbCommError(os::SysErrorMessage(os::GetLastOsError()));
}

void TQdbClientNamedPipe::ReceiveBuffer(std::vector<uint8_t>& Data) {
  // A negative time-out is passed on as 0, since the cast to unsigned would turn it into a very
  // long wait. A time-out has its own exception type because the transport records the missing
  // reply as owed in that case.
  switch (FPipe.Receive(Data, static_cast<uint32_t>(std::max(FReadTimeOut, 0)))) {
    case os::PipeReceive::Message:
      return;
    case os::PipeReceive::TimedOut:
      throw EQdbCommTimeout(u"Timeout while waiting for response");
    case os::PipeReceive::Failed:
      break;
  }
  throw EQdbCommError(os::SysErrorMessage(os::GetLastOsError()));
}

// --- TQdbRequestTransport ---

TQdbRequestTransport::TQdbRequestTransport(std::u16string ServerName, std::u16string PipeName)
    : FPipe(std::move(ServerName), std::move(PipeName)) {
  FStream.SetCapacity(kInitialCapacity);
}

void TQdbRequestTransport::BeginRequest(int16_t RequestNo) {
  FStream.SetSize(0);
  FStream.Seek(0, 0);
  FFormatter.WriteInt16(kRequestKind);
  FFormatter.WriteInt16(RequestNo);
  FLastRequestNo = RequestNo;
  // The entry made here already carries the new request's number. That does no harm, as the number
  // is compared only while a final reply is pending, and here none is.
  OweReplies(false);  // raw messages of the previous request that nobody read
  ++FCountRequests;
}

int16_t TQdbRequestTransport::Transmit(int RawFollowers) {
  try {
    FPipe.SendBuffer({FStream.Memory(), static_cast<size_t>(FStream.GetSize())});
    // Set after the send, so a request that never left announces no raw messages. Exceptions from
    // sending or receiving come back to the caller as a code.
    FRawAnnounced = RawFollowers;
    return ReceiveReply();
  } catch (const Exception&) {
    return kQdbErrTimeout;
  }
}

void TQdbRequestTransport::OweReplies(bool FinalPending) {
  // A final reply still owed brings its raw messages with it.
  const int raw = FRawFollowers + (FinalPending ? FRawAnnounced : 0);
  // With 1 raw message outstanding and 2 announced, a pending final reply makes an entry of 3,
  // otherwise of 1. An entry owing nothing must not be queued, because DrainLateReplies waits for
  // a message before it looks at the counts.
  if (FinalPending || raw > 0) FOwed.push_back({FLastRequestNo, FinalPending, raw});
  FRawFollowers = 0;
  FRawAnnounced = 0;
}

void TQdbRequestTransport::TakeAnnouncedRaw() {
  // Announced messages count as outstanding once the final reply is in. Clearing the announcement
  // lets ReceiveRaw call this for every message: 3 announced become 3, and later calls add 0.
  FRawFollowers += FRawAnnounced;
  FRawAnnounced = 0;
}

void TQdbRequestTransport::AbandonReply() {
  const int announced = FRawAnnounced;
  FRawAnnounced = 0;
  const int32_t timeout = FPipe.ReadTimeout();
  // The announced messages may or may not come, so they are fetched with a short wait, and the
  // first failure ends the loop.
  FPipe.SetReadTimeout(kDropWaitMs);
  try {
    for (int i = 0; i < announced; ++i) FPipe.ReceiveBuffer(FMessage);
  } catch (const EQdbCommError&) {
    // Nothing more is arriving: nothing is owed.
  }
  // Reached after a caught failure too, so the short wait does not stay in force for later
  // requests.
  FPipe.SetReadTimeout(timeout);
}

// Works through the owed replies from the oldest. An entry with a pending final reply and 2 raw
// messages takes at least three receives. Returns true when the reply to the current request
// turned up meanwhile; it is then in FMessage and must not be received again.
bool TQdbRequestTransport::DrainLateReplies() {
  while (!FOwed.empty()) {
    try {
      FPipe.ReceiveBuffer(FMessage);
    } catch (const EQdbCommTimeout&) {
      // A whole time-out without them: they are given up, not waited for again at every
      // later request (a peer that never sends them would keep the session failing).
      FOwed.clear();
      throw;
    }
    TOwedReplies& owed = FOwed.front();
    if (owed.FinalPending) {
      const auto field = [&](size_t at) {
        return FMessage.size() >= at + 2 ? int16_t(FMessage[at] | FMessage[at + 1] << 8) : int16_t(0);
      };
      const int16_t kind = field(0);
      // A missing number becomes -1, so that a short message is not taken for one of request 0.
      const int16_t requestNo = FMessage.size() >= 4 ? field(2) : int16_t(-1);
      const bool reply = kind == kFinalReplyKind || kind == kProgressReplyKind;
      // Tested before the current request: if the same request number is sent again after a
      // time-out, the first final reply settles the late request and the second one is the answer.
      if (kind == kFinalReplyKind && requestNo == owed.RequestNo) {
        owed.FinalPending = false;
      } else if (reply && requestNo == FLastRequestNo) {
        FOwed.clear();
        return true;
      }
      // Otherwise a progress reply of the late request, or no reply at all: dropped.
    } else {
      // Raw messages carry no header to check; they follow their final reply and are simply
      // counted off.
      --owed.RawFollowers;
    }
    if (!owed.FinalPending && owed.RawFollowers == 0) FOwed.pop_front();
  }
  return false;
}

int16_t TQdbRequestTransport::ReceiveReply() {
  bool drained = false;
  try {
    drained = DrainLateReplies();
  } catch (const EQdbCommTimeout&) {
    // The time-out went on the late replies: the reply in progress is given up with them.
    FRawAnnounced = 0;
    throw;
  }
  if (!drained) {
    try {
      FPipe.ReceiveBuffer(FMessage);
    } catch (const EQdbCommTimeout&) {
      // The final reply and its raw messages may still arrive, so they are put down as owed before
      // the caller hears of the time-out.
      OweReplies(true);
      throw;
    }
  }
  // The stream takes the whole message, however long it is.
  FStream.SetSize(static_cast<int32_t>(FMessage.size()));
  if (!FMessage.empty()) std::memcpy(FStream.Memory(), FMessage.data(), FMessage.size());
  FStream.Seek(0, 0);
  // The header is two 16-bit values. Reading them leaves the position at 4, where the reply's own
  // fields begin; a shorter message counts as kind 0 instead of raising.
  const bool header = FMessage.size() >= 4;
  const int16_t kind = header ? FFormatter.ReadInt16() : int16_t(0);
  const int16_t requestNo = header ? FFormatter.ReadInt16() : int16_t(0);
  // A progress reply returns 1 and leaves the announced raw messages alone, since the final reply
  // is still to come; the final reply returns 0.
  if (requestNo == FLastRequestNo && kind == kProgressReplyKind) return 1;
  if (requestNo == FLastRequestNo && kind == kFinalReplyKind) return 0;
  // A message that is not the reply in progress (a surplus one, a reply of an earlier
  // request, one too short for a header): the reply in progress is still to come, and the
  // next request drops it.
  OweReplies(true);
  return kQdbErrCommunication;
}

int32_t TQdbRequestTransport::ReceiveRaw(std::span<uint8_t> Data) {
  TakeAnnouncedRaw();
  try {
    FPipe.ReceiveBuffer(FMessage);
  } catch (const EQdbCommTimeout&) {
    OweReplies(false);
    throw;
  }
  // Counted off only after a successful receive. On a time-out the missing message is therefore
  // still in the count that OweReplies queues.
  --FRawFollowers;
  const size_t kept = std::min(Data.size(), FMessage.size());
  if (kept > 0) std::memcpy(Data.data(), FMessage.data(), kept);
  return static_cast<int32_t>(kept);
}

void TQdbRequestTransport::FinishReply() {
  // Raw messages nobody fetched become outstanding here: with 2 announced, the next BeginRequest
  // queues 2 as owed, and they are dropped before its reply is read.
  TakeAnnouncedRaw();
  if (FStream.Position() < FStream.GetSize()) FStream.Seek(0, 0);
}
