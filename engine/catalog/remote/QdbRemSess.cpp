/*
 * Carries out the calls of a database session by remote request: a method encodes its arguments
 * under a fixed request number, sends them over the session's pipe, waits for the answer and
 * decodes the result and any outputs. Initialize creates the transport, connects it and obtains
 * the remote session handle that later requests send or build relation handles from; Uninitialize
 * drops both. The methods share one transport with one message stream, so a request must be
 * finished before the next begins. Handles are translated between local and remote numbering on
 * the way out and back. Transport failures come back as negative codes, except from the server
 * settings, which raise, while a reply too short for its fields raises in either case.
 */
#include "engine/catalog/remote/QdbRemSess.h"

#include <algorithm>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {
// The fields of a request, each named by its encoding (QdbNPipeComm.h): Encode(I16(a),
// ZT(b)) is the writer of the request fields "i16 a; ZT b".
template <typename T, void (TQdbFormatter::*Write)(T)>
struct Field {
  // The alias chosen (I16, ZT, LPW and so on) fixes the bytes on the wire, not the type of the
  // argument. Construction with parentheses converts silently, so I16 of a wider number would lose
  // its high bits; a caller with such a number has to check its range first, as
  // QdbTableCreateLinkedTable does.
  explicit Field(T Value) : v(Value) {}
  // Calls the formatter method given as template argument, so a new encoding needs only another
  // alias and no new code here.
  void Put(TQdbFormatter& f) const { (f.*Write)(v); }
  // For the text and byte encodings this is a view and not a copy: the characters must stay alive
  // until the request has been written.
  T v;
};
using I16 = Field<int16_t, &TQdbFormatter::WriteInt16>;
using U16 = Field<uint16_t, &TQdbFormatter::WriteWord>;
using I32 = Field<int32_t, &TQdbFormatter::WriteInt32>;
using U8 = Field<uint8_t, &TQdbFormatter::WriteByte>;
using Bool = Field<bool, &TQdbFormatter::WriteBool>;
using ZT = Field<std::u16string_view, &TQdbFormatter::WriteZTWideString>;
using LPW = Field<std::u16string_view, &TQdbFormatter::WriteLPWideString>;
using LPA = Field<std::string_view, &TQdbFormatter::WriteLPAnsiString>;
using LP = Field<std::span<const uint8_t>, &TQdbFormatter::WriteLPData>;

// Builds a writer that is run later, once the request header is in the stream. The order of the
// arguments is the order on the wire, and fields carry no tags, so swapping two or changing the
// width of one shifts what the server reads after it. Encode() without arguments gives a request
// that is only its header.
template <typename... Fields>
auto Encode(Fields... fields) {
  // The fold over the comma operator runs the Put calls strictly from left to right. The fields
  // are captured by value, but a ZT, LPW, LPA or LP among them still refers to the caller's
  // memory. A temporary text inside the argument list is fine, since it lives until the whole
  // statement, sending included, has ended.
  return [fields...](TQdbFormatter& f) { (fields.Put(f), ...); };
}

// An output text bounded by a caller's maximum (a negative one keeps nothing).
int32_t Bound(int32_t MaxLen) { return std::max(MaxLen, 0); }

// A record image read from a length-prefixed field (at most Size bytes kept).
std::vector<uint8_t> ReadImage(TQdbFormatter& f, size_t Size) {
  // The buffer has the full image size before the read, because ReadLPData keeps no more bytes
  // than the span it is given can hold.
  std::vector<uint8_t> image(Size);
  // Shrinks the vector to the bytes that really came, so that a shorter image is not padded with
  // zeros. With Size 100, a field of 60 bytes gives a vector of 60; a field of 120 gives 100, and
  // the remaining 20 are skipped so that the next field is still read from its start.
  image.resize(static_cast<size_t>(std::max(f.ReadLPData(image), 0)));
  return image;
}

// Reads the reply "i16 result; LPW text" keeping at most MaxLen characters of the text.
auto ResultAndWideText(std::u16string& Text, int32_t MaxLen) {
  // Text is captured by reference and assigned while Exchange runs, so it must outlive that call.
  // It is replaced for a negative result too, since the text field is read whatever the result
  // says. If the text cannot be read, the exception leaves Text as it was.
  return [&Text, MaxLen](TQdbFormatter& f) {
    // The result has to be taken into a local first: it precedes the text in the message, and
    // reading is strictly sequential.
    const int16_t result = f.ReadInt16();
    Text = f.ReadLPWideString(Bound(MaxLen));
    return result;
  };
}
}  // namespace

// Only the location is stored here; no connection is made. Until Initialize has created the
// transport, a request answers kQdbErrTimeout and a server setting raises.
TQdbRemoteSession::TQdbRemoteSession(std::u16string Location) : FLocation(std::move(Location)) {
  SetConnectionId(-1);
}

TQdbRemoteSession::~TQdbRemoteSession() = default;

// The value is kept as well as applied, because the transport may not exist yet or may be
// replaced: Initialize gives the stored value to each new pipe. An open pipe takes it at once, so
// it holds from the next wait for a reply.
void TQdbRemoteSession::SetServerTimeout(int32_t Value) {
  FServerTimeout = Value;
  if (FTransport) FTransport->Pipe().SetReadTimeout(Value);
}

// --- handles (16-bit arithmetic) ---

int16_t TQdbRemoteSession::ToRemoteTableHdl(int16_t h) const { return static_cast<int16_t>(h % 256); }

// A relation handle is a session part and a low byte, the session part counting from 0: (session -
// 1) * 256 + number. Only the low byte of the local handle is kept and the remote session put in
// front. With remote session 5, local handle 263 (256 + 7) becomes 4 * 256 + 7 = 1031. The result
// fits 16 bits for session numbers up to 128.
int16_t TQdbRemoteSession::ToRemoteRltnHdl(int16_t h) const {
  return static_cast<int16_t>((FRemoteSessHdl - 1) * 256 + h % 256);
}

// Table handles use the session number itself and not one less: in local session 2 the server's 7
// becomes 2 * 256 + 7 = 519, and ToRemoteTableHdl turns 519 back into 7. Zero and negative answers
// are no handles but results, so they pass unchanged and the caller still sees the error code.
// Statement handles go the same way.
int16_t TQdbRemoteSession::ToLocalTableHdl(int16_t h) const {
  return h <= 0 ? h : static_cast<int16_t>(FLocalSessHdl * 256 + h % 256);
}

// The way back for relations: in local session 2 the server's 1031 gives the low byte 7 and so 1 *
// 256 + 7 = 263. As with tables, an answer of 0 or less is passed on untouched, or an error code
// would be turned into something that looks like a handle.
int16_t TQdbRemoteSession::ToLocalRltnHdl(int16_t h) const {
  return h <= 0 ? h : static_cast<int16_t>((FLocalSessHdl - 1) * 256 + h % 256);
}

int16_t TQdbRemoteSession::NotYetImplemented() { return kQdbErrNotSupported; }

// --- request frame ---

template <typename Write, typename Read>
auto TQdbRemoteSession::Exchange(int16_t RequestNo, Write&& WriteFields, Read&& ReadReply, int RawFollowers) {
  using Result = decltype(ReadReply(F()));
  // The frame of a plain request: header, fields, sending, first reply, decoding. The return type
  // is that of ReadReply, so the same frame serves 16-bit and 32-bit results, and the error codes
  // are cast to it. Without a transport nothing is written, as F() would have no formatter to
  // give.
  if (!FTransport) return static_cast<Result>(kQdbErrTimeout);
  // Must come before the fields: it empties the stream, which still holds the previous message,
  // and writes the request header.
  FTransport->BeginRequest(RequestNo);
  WriteFields(F());
  // RawFollowers is the number of untyped messages expected behind the final reply. The transport
  // has to know it before it waits, so that after a time-out it can drop those messages along with
  // the late reply.
  const int16_t sent = FTransport->Transmit(RawFollowers);
  // A progress reply to a request that expects none is out of step too; its final reply is
  // still to come.
  if (sent == 1) FTransport->LeaveReply();
  // A negative transport code is returned as it is, for example -106 after a time-out. The only
  // other non-zero value is 1, a progress reply, which is no error code and must not reach the
  // caller as a result; it becomes kQdbErrCommunication.
  if (sent != 0) return static_cast<Result>(sent < 0 ? sent : kQdbErrCommunication);
  try {
    // The reader works on the message in the transport's stream, so it has to take out whatever it
    // needs before FinishReply ends the reply.
    const Result result = ReadReply(F());
    FTransport->FinishReply();
    return result;
  } catch (const EQdbCommError&) {
    // A reply too short for its fields ends the call with that error; the pipe is put back
    // in step for the next call.
    FTransport->AbandonReply();
    // The caller therefore meets two kinds of failure: a code when no usable reply came, and this
    // exception when the reply came but could not be read to its last field. Outputs assigned
    // before the failing field keep their new values.
    throw;
  }
}

// For requests whose reply is a single Int16 result. The value is passed on unchanged, so this is
// not the helper for a reply that holds a handle.
template <typename Write>
int16_t TQdbRemoteSession::Request16(int16_t RequestNo, Write&& WriteFields) {
  return Exchange(RequestNo, WriteFields, [](TQdbFormatter& f) { return f.ReadInt16(); });
}

// For replies that are a single Int32, such as record numbers and counts. The width must match the
// reply: reading an Int32 from a 2-byte result would run past the end of the message and raise.
template <typename Write>
int32_t TQdbRemoteSession::Request32(int16_t RequestNo, Write&& WriteFields) {
  return Exchange(RequestNo, WriteFields, [](TQdbFormatter& f) { return f.ReadInt32(); });
}

// For requests answered with a table or statement handle. The server's handle is moved into the
// local numbering before anyone sees it; an error code goes through unchanged.
template <typename Write>
int16_t TQdbRemoteSession::RequestTable(int16_t RequestNo, Write&& WriteFields) {
  return Exchange(RequestNo, WriteFields,
                  [this](TQdbFormatter& f) { return ToLocalTableHdl(f.ReadInt16()); });
}

// The same for relation handles, whose session part is counted differently. Choosing the wrong one
// of the two helpers gives a handle that is off by 256: in local session 2 the remote number 7 is
// relation 263 but table 519.
template <typename Write>
int16_t TQdbRemoteSession::RequestRltn(int16_t RequestNo, Write&& WriteFields) {
  return Exchange(RequestNo, WriteFields, [this](TQdbFormatter& f) { return ToLocalRltnHdl(f.ReadInt16()); });
}

// For long operations that report on their way. The transport hands over each progress reply and
// goes on until the final one, so the time-out applies to each wait for a reply and not to the
// whole operation.
template <typename Write>
int16_t TQdbRemoteSession::RequestWithProgress(int16_t RequestNo, Write&& WriteFields, TProgress Progress) {
  if (!FTransport) return kQdbErrTimeout;
  FTransport->BeginRequest(RequestNo);
  WriteFields(F());
  const int16_t sent = FTransport->TransmitWithProgress([Progress](int32_t Done, int32_t Total) {
    // The callback may be empty. The progress replies still have to be received in that case,
    // since they stand in the pipe before the final reply.
    if (Progress) Progress(Done, Total);
  });
  // Here only 0 or a negative code can arrive: the loop in TransmitWithProgress has already used
  // up the progress replies that Transmit reports as 1.
  if (sent != 0) return sent;
  const int16_t result = F().ReadInt16();
  FTransport->FinishReply();
  return result;
}

// The frame for server settings. It differs from Exchange in turning transport trouble into an
// EQdbCommError with the caller's text, because the getters return the setting itself and the
// setters nothing, so most of them have no place for a code.
template <typename Write, typename Read>
auto TQdbRemoteSession::Setting(int16_t RequestNo, Write&& WriteFields, Read&& ReadReply,
                                const char16_t* CommError) {
  if (!FTransport) throw EQdbCommError(CommError);
  FTransport->BeginRequest(RequestNo);
  WriteFields(F());
  const int16_t sent = FTransport->Transmit();
  // A progress reply is not expected here. Its final reply must be marked as owed before the
  // exception leaves, otherwise the next request would find it first in the pipe.
  if (sent == 1) FTransport->LeaveReply();
  if (sent != 0) throw EQdbCommError(CommError);
  auto result = ReadReply(F());
  FTransport->FinishReply();
  return result;
}

// --- session set-up ---

TQdbInterfaceResult TQdbRemoteSession::Initialize(int16_t SessionHdl) {
  // Opens the connection and the remote session in one go. The order matters: transport, time-out,
  // connection, then request 1, whose answer is the remote session handle.
  SetConnectionId(-1);
  FLocalSessHdl = SessionHdl;
  // Assigning a new transport destroys an earlier one together with its pipe and its list of owed
  // replies, so a second Initialize starts with a clean exchange.
  FTransport = std::make_unique<TQdbRequestTransport>(ExtractServerName(FLocation), kPipeName);
  // Set before connecting, so that request 1 already waits for the session's own time-out and not
  // for the pipe's default.
  FTransport->Pipe().SetReadTimeout(FServerTimeout);
  int16_t answer;
  try {
    FTransport->Pipe().Connect();
    // Kept in a named variable because ZT only refers to the text while the request is being
    // written.
    const std::u16string database = ExtractDatabaseName(FLocation);
    // Request 1 carries no session handle, since it is the one that obtains it. It names the
    // database and the client's version numbers.
    answer = Request16(1, Encode(ZT(database), I16(kClientVersion), I16(kClientMinorVersion)));
  } catch (const EQdbCommError&) {
    answer = kQdbErrTimeout;  // no server there, or an answer that is no session handle
  }
  if (answer > 0) {
    // The server's handle is needed from now on in two ways: as the first field of the session
    // requests and as the session part in ToRemoteRltnHdl.
    FRemoteSessHdl = answer;
    return TQdbInterfaceResult::Success(answer);
  }
  // Only the pipe is closed. The transport object stays until Uninitialize or another Initialize,
  // and FRemoteSessHdl is not touched on this path.
  FTransport->Pipe().Disconnect();
  // The server answers the interface's codes; a 0 opened no session all the same.
  return answer < 0 ? TQdbInterfaceResult::FromNumber(answer) : TQdbResultCode::CannotCreateSession;
}

// Purely local: no request goes to the server. QdbSessCloseDb and QdbSessDelete need the transport
// and the handle, so they have to be called before this.
void TQdbRemoteSession::Uninitialize() {
  FTransport.reset();
  FRemoteSessHdl = 0;
}

// --- server ---

int16_t TQdbRemoteSession::QdbGetVersion() { return Request16(2, Encode()); }

// MaxLen is used twice: the server is told the limit, and the reader applies it again, so a longer
// text is cut here and the rest of the field skipped. The request belongs to no session and sends
// no handle.
int16_t TQdbRemoteSession::QdbGetErrorMsg(int16_t QdbError, std::u16string& ErrorMsg, int16_t MaxLen) {
  return Exchange(3, Encode(I16(QdbError), I16(MaxLen)), ResultAndWideText(ErrorMsg, MaxLen));
}

namespace {
// Used where no usable reply came, as opposed to the next text, which stands for a reply that
// arrived with a negative result.
const char16_t kCommunicationError[] = u"Communication error";
const char16_t kServerError[] = u"QarnuDB error";

// ReadResult and ReadText are passed to Setting as its reader and thereby decide whether the
// setting is a number or a text.
int16_t ReadResult(TQdbFormatter& f) { return f.ReadInt16(); }
std::u16string ReadText(TQdbFormatter& f) { return f.ReadWideString(); }

// A server setting's answer: a negative one raises Message.
int16_t CheckSetting(int16_t Result, const char16_t* Message) {
  // Zero is an accepted answer and is returned; a getter can therefore answer 0 as a real value.
  if (Result < 0) throw EQdbCommError(Message);
  return Result;
}
}  // namespace

// The reply is the text alone, with no result in front, so a refusal by the server cannot be told
// from an ordinary text here. Only transport and format failures raise.
std::u16string TQdbRemoteSession::GetHomeDirectory() {
  return Setting(4, Encode(), ReadText, kCommunicationError);
}

// Two steps with two messages: Setting raises when no usable answer comes, CheckSetting when the
// server answers with a negative result. The other setters below follow the same pattern.
void TQdbRemoteSession::SetHomeDirectory(std::u16string_view Value) {
  CheckSetting(Setting(5, Encode(LPW(Value)), ReadResult, kCommunicationError),
               u"Cannot define home directory - value is invalid.");
}

int16_t TQdbRemoteSession::GetLogLevel() {
  return CheckSetting(Setting(6, Encode(), ReadResult, kCommunicationError), kServerError);
}

void TQdbRemoteSession::SetLogLevel(int16_t Value) {
  CheckSetting(Setting(7, Encode(I16(Value)), ReadResult, u"Cannot define log level."),
               u"Cannot define log level - value is invalid.");
}

int16_t TQdbRemoteSession::GetThreadCount() {
  return CheckSetting(Setting(8, Encode(), ReadResult, kCommunicationError), kServerError);
}

void TQdbRemoteSession::SetThreadCount(int16_t Value) {
  CheckSetting(
      Setting(9, Encode(I16(Value)), ReadResult, u"Cannot define thread count - communication problem."),
      u"Cannot define thread count - value is invalid.");
}

// Unlike GetHomeDirectory, this one does not let the failure out: an unreachable server or an
// unreadable reply gives an empty text. A caller cannot tell that from a server that has no names
// to give.
std::u16string TQdbRemoteSession::GetDatabaseNames() {
  try {
    return Setting(10, Encode(), ReadText, kCommunicationError);
  } catch (const EQdbCommError&) {
    return {};
  }
}

void TQdbRemoteSession::SetDatabaseNames(std::u16string_view Value) {
  CheckSetting(Setting(11, Encode(LPW(Value)), ReadResult, kCommunicationError),
               u"Cannot define database names - value is invalid.");
}

// --- sessions ---

int16_t TQdbRemoteSession::QdbSessCreateDatabase(int16_t DbType, std::u16string_view DbName,
                                                 int16_t ManagementLevel, int16_t SecurityLevel,
                                                 std::u16string_view Key) {
  return Request16(1000, Encode(I16(FRemoteSessHdl), I16(DbType), ZT(DbName), I16(ManagementLevel),
                                I16(SecurityLevel), ZT(Key)));
}

int16_t TQdbRemoteSession::QdbSessOpenDb(std::u16string_view Location, std::u16string_view UserName,
                                         std::u16string_view Password, uint16_t Attributes) {
  // Only the database part of the location is sent. The server part was used in Initialize to
  // choose the pipe, so a different server named here has no effect on where the request goes. The
  // extracted name is a temporary that lives until the reply has been read.
  return Request16(1001, Encode(I16(FRemoteSessHdl), ZT(ExtractDatabaseName(Location)), ZT(UserName),
                                ZT(Password), U16(Attributes)));
}

int16_t TQdbRemoteSession::QdbSessCloseDb() { return Request16(1002, Encode(I16(FRemoteSessHdl))); }
int16_t TQdbRemoteSession::QdbSessDelete() { return Request16(1003, Encode(I16(FRemoteSessHdl))); }
int16_t TQdbRemoteSession::QdbSessIsSingleFile() { return Request16(1004, Encode(I16(FRemoteSessHdl))); }

// Has a reader of its own because the result is an Int32; ResultAndWideText would take only its
// first two bytes and then read the text's length from the wrong place.
int32_t TQdbRemoteSession::QdbSessGetTableNames(std::u16string& Names, int32_t MaxLen) {
  return Exchange(1006, Encode(I16(FRemoteSessHdl), I32(MaxLen)), [&](TQdbFormatter& f) {
    const int32_t result = f.ReadInt32();
    Names = f.ReadLPWideString(Bound(MaxLen));
    return result;
  });
}

int16_t TQdbRemoteSession::QdbSessGetRltnHdl(int16_t Index) {
  return RequestRltn(1007, Encode(I16(FRemoteSessHdl), I16(Index)));
}

// The relation handle is translated although the session handle travels too: the server expects a
// handle in its own numbering, session part included.
int16_t TQdbRemoteSession::QdbSessSetPrimaryRltn(int16_t RltnHdl) {
  return Request16(1008, Encode(I16(FRemoteSessHdl), I16(ToRemoteRltnHdl(RltnHdl))));
}

// Returns the outcome of the query itself; the error asked for arrives in ErrCode. The three
// fields must be read in this order, and a negative result still needs both outputs in the reply.
int16_t TQdbRemoteSession::QdbSessGetLastError(int16_t& ErrCode, std::u16string& ErrMsg, int16_t MaxLen) {
  return Exchange(1009, Encode(I16(FRemoteSessHdl), I16(MaxLen)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    ErrCode = f.ReadInt16();
    ErrMsg = f.ReadLPWideString(Bound(MaxLen));
    return result;
  });
}

int16_t TQdbRemoteSession::QdbSessGetLastErrorPos(std::u16string& Text, int16_t MaxLen) {
  return Exchange(1010, Encode(I16(FRemoteSessHdl), I16(MaxLen)), ResultAndWideText(Text, MaxLen));
}

// The answer is a local relation handle, or an error code of 0 or less that passed through
// unchanged.
int16_t TQdbRemoteSession::QdbSessOpenTable(std::u16string_view TableName, std::u16string_view Key,
                                            uint16_t Rights, int16_t WithRelTables, int16_t Force) {
  return RequestRltn(
      1011, Encode(I16(FRemoteSessHdl), ZT(TableName), ZT(Key), U16(Rights), I16(WithRelTables), I16(Force)));
}

int16_t TQdbRemoteSession::QdbSessRenameTable(std::u16string_view OldTableName,
                                              std::u16string_view NewTableName, std::u16string_view Key) {
  return Request16(1012, Encode(I16(FRemoteSessHdl), ZT(OldTableName), ZT(NewTableName), ZT(Key)));
}

int16_t TQdbRemoteSession::QdbSessSetSystemSettings(int32_t IndPageSize, int32_t BlobBlockSize) {
  return Request16(1013, Encode(I16(FRemoteSessHdl), I32(IndPageSize), I32(BlobBlockSize)));
}

int16_t TQdbRemoteSession::QdbSessBeginTransaction() { return Request16(1015, Encode(I16(FRemoteSessHdl))); }
int16_t TQdbRemoteSession::QdbSessCancelTransaction() { return Request16(1016, Encode(I16(FRemoteSessHdl))); }
int16_t TQdbRemoteSession::QdbSessEndTransaction() { return Request16(1017, Encode(I16(FRemoteSessHdl))); }

int16_t TQdbRemoteSession::QdbSessAddTable(std::u16string_view TablePath) {
  return RequestRltn(1018, Encode(I16(FRemoteSessHdl), ZT(TablePath)));
}

// Sent with a length and not with a terminator, so a 0 character inside Source does not end the
// text as it would in a ZT field.
int16_t TQdbRemoteSession::QdbSessCheckStaticLink(std::u16string_view Source) {
  return Request16(1019, Encode(I16(FRemoteSessHdl), LPW(Source)));
}

int16_t TQdbRemoteSession::QdbSessCloseUnneededTables() {
  return Request16(1020, Encode(I16(FRemoteSessHdl)));
}

int16_t TQdbRemoteSession::QdbSessDeleteTable(std::u16string_view PathName, std::u16string_view Key) {
  return Request16(1021, Encode(I16(FRemoteSessHdl), ZT(PathName), ZT(Key)));
}

int16_t TQdbRemoteSession::QdbSessExistsTable(std::u16string_view TableName) {
  return Request16(1022, Encode(I16(FRemoteSessHdl), ZT(TableName)));
}

// A relation handle goes out and a table handle comes back, hence ToRemoteRltnHdl on the way there
// and the table helper for the reply.
int16_t TQdbRemoteSession::QdbSessCheckTable(int16_t RltnHdl) {
  return RequestTable(1023, Encode(I16(FRemoteSessHdl), I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbSessCompressDatabase() { return Request16(1024, Encode(I16(FRemoteSessHdl))); }

int16_t TQdbRemoteSession::QdbSessDeleteDatabase(std::u16string_view DbName, std::u16string_view Key) {
  return Request16(1025, Encode(I16(FRemoteSessHdl), ZT(DbName), ZT(Key)));
}

int16_t TQdbRemoteSession::QdbSessGetDbInfo(TQdbDatabaseInfo& DbInfo) {
  return Exchange(1026, Encode(I16(FRemoteSessHdl)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // The image field is read and loaded for a negative result as well, so an error reply must
    // contain it too; a count of 0 is enough.
    DbInfo.LoadImage(ReadImage(f, TQdbDatabaseInfo::kImageSize));
    return result;
  });
}

// MaxLen is not among the fields sent. The server may answer with a longer text, which is then cut
// on this side, with the rest of the field skipped.
int16_t TQdbRemoteSession::QdbSessGetStaticLinks(std::u16string& Links, int16_t MaxLen) {
  return Exchange(1027, Encode(I16(FRemoteSessHdl)), ResultAndWideText(Links, MaxLen));
}

int16_t TQdbRemoteSession::QdbSessRemoveTable(std::u16string_view TableName) {
  return Request16(1028, Encode(I16(FRemoteSessHdl), ZT(TableName)));
}

int16_t TQdbRemoteSession::QdbSessCopyStructure(std::u16string_view OldName, std::u16string_view NewName,
                                                std::u16string_view Key) {
  return Request16(1029, Encode(I16(FRemoteSessHdl), ZT(OldName), ZT(NewName), ZT(Key)));
}

namespace {
// The list lengths travel as Int16. A list of 40000 entries would be announced as -25536, and the
// server could not find the end of it. The limit of 32767 is tested for each of the four lists
// before anything is written.
bool ListsFit(const TQdbRemoteSession::TTableDefinition& Table) {
  constexpr size_t kMax = INT16_MAX;
  return Table.Fields.size() <= kMax && Table.Keys.size() <= kMax && Table.Checks.size() <= kMax &&
         Table.Rules.size() <= kMax;
}
}  // namespace

// The part that creating and restructuring a table have in common: fields, keys, checks and rules,
// each list as an Int16 count and then its entries. An empty list is just the count 0. The caller
// must have passed ListsFit, because the casts here do not check. The entries carry no lengths of
// their own, so the order within each loop is part of the protocol.
void TQdbRemoteSession::WriteSpecLists(TQdbFormatter& f, const TTableDefinition& Table) {
  f.WriteInt16(static_cast<int16_t>(Table.Fields.size()));
  // These nine values stand in the order in which QdbTableGetFieldSpec reads them from its reply;
  // a change in one place needs a look at the other.
  for (const TQdbFieldSpec& field : Table.Fields) {
    f.WriteInt16(field.No);
    f.WriteZTWideString(SlotText(field.Name));
    f.WriteByte(field.Options);
    f.WriteZTWideString(SlotText(field.RangeOrFormula));
    f.WriteZTWideString(SlotText(field.SelectOrLink));
    f.WriteInt16(field.FldType);
    f.WriteInt32(field.Param);
    f.WriteInt16(field.InternalPosition);
    f.WriteInt16(field.InternalSize);
  }
  f.WriteInt16(static_cast<int16_t>(Table.Keys.size()));
  for (const TQdbKeySpec& key : Table.Keys) {
    // Sent as a 16-bit number and not as the one-byte Bool encoding, so WriteBool would not do
    // here.
    f.WriteInt16(key.IsPrimaryKey ? 1 : 0);
    f.WriteZTWideString(SlotText(key.Name));
    f.WriteZTWideString(SlotText(key.Fields));
  }
  f.WriteInt16(static_cast<int16_t>(Table.Checks.size()));
  for (const TQdbCheckSpec& check : Table.Checks) {
    f.WriteInt16(check.ConstraintType);
    f.WriteZTWideString(SlotText(check.Name));
    f.WriteZTWideString(SlotText(check.SearchCondition));
  }
  f.WriteInt16(static_cast<int16_t>(Table.Rules.size()));
  for (const TQdbIntegrityRuleSpec& rule : Table.Rules) {
    f.WriteZTWideString(SlotText(rule.Name));
    f.WriteZTWideString(SlotText(rule.MasterTable));
    f.WriteZTWideString(SlotText(rule.MasterIndexSpec));
    f.WriteZTWideString(SlotText(rule.IndexSpec));
    f.WriteInt16(rule.InsertAction);
    f.WriteInt16(rule.UpdateAction);
    f.WriteInt16(rule.DeleteAction);
  }
}

int16_t TQdbRemoteSession::QdbSessCreateTable(const TTableDefinition& Table, std::u16string_view Password) {
  // Tested before the request begins, so a definition that is too large costs no exchange and
  // leaves the stream alone.
  if (!ListsFit(Table)) return kQdbErrNotSupported;
  // The scalar part is prepared with Encode and run first inside the request's writer, with the
  // lists behind it. It holds views into Table and Password, which outlive the call. Language and
  // file name have a length prefix here and the encryption method takes two bytes, unlike in
  // QdbRltnRestructure.
  const auto info = Encode(I16(FRemoteSessHdl), LPW(Table.FileName), I16(Table.Level), LPW(Table.Language),
                           I16(Table.EncryptionMethod), I32(Table.Capacity), ZT(Password));
  return Request16(1031, [&](TQdbFormatter& f) {
    info(f);
    WriteSpecLists(f, Table);
  });
}

int16_t TQdbRemoteSession::QdbSessTokenizeSelection(std::span<const int16_t> TableHdls,
                                                    int16_t ContextClassId, std::u16string_view Source,
                                                    std::string& Tokens, int32_t BufferSize) {
  // The handles follow their count directly, with no byte count between, which is where the layout
  // differs from QdbSessTokenize. BufferSize is told to the server and also limits the tokens kept
  // on this side.
  return Exchange(
      1030,
      [&](TQdbFormatter& f) {
        f.WriteInt16(FRemoteSessHdl);
        f.WriteInt32(static_cast<int32_t>(TableHdls.size()));
        for (int16_t h : TableHdls) f.WriteInt16(ToRemoteTableHdl(h));
        f.WriteInt16(ContextClassId);
        f.WriteZTWideString(Source);
        f.WriteInt32(BufferSize);
      },
      [&](TQdbFormatter& f) {
        const int16_t result = f.ReadInt16();
        Tokens = f.ReadLPAnsiString(Bound(BufferSize));
        return result;
      });
}

int16_t TQdbRemoteSession::QdbCheckIndexDescription(int16_t RltnHdl, std::u16string_view Source) {
  return Request16(1032, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Source)));
}

int16_t TQdbRemoteSession::QdbIndexGetInfo(int16_t RltnHdl, std::u16string_view IndexName,
                                           std::u16string& Name, uint16_t& KeySize, uint16_t& Order,
                                           uint16_t& Height, int64_t& Cap, int32_t& PageSize) {
  return Exchange(1033, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(IndexName)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // The details are expected only in a successful reply. Reading them from an error reply would
    // find the message at its end and raise, hiding the error code. On a negative result the
    // outputs keep their old values.
    if (result >= 0) {
      Name = f.ReadZTWideString(44);
      KeySize = f.ReadWord();
      Order = f.ReadWord();
      Height = f.ReadWord();
      Cap = f.ReadInt64();
      PageSize = f.ReadInt32();
    }
    return result;
  });
}

int16_t TQdbRemoteSession::QdbSessSetNetParams(std::u16string_view NetDirs, std::u16string_view PrivateDir,
                                               int32_t StationNo, std::u16string_view StationName,
                                               std::u16string_view ReadOnlyDirs, int32_t ServerTimeout) {
  // ServerTimeout is just a field for the server here. It does not change how long this client
  // waits for replies; SetServerTimeout does that.
  return Request16(1039, Encode(I16(FRemoteSessHdl), ZT(NetDirs), ZT(PrivateDir), I32(StationNo),
                                ZT(StationName), ZT(ReadOnlyDirs), I32(ServerTimeout)));
}

int16_t TQdbRemoteSession::QdbSessFindRltnHdl(std::u16string_view Name) {
  return RequestRltn(1040, Encode(I16(FRemoteSessHdl), ZT(Name)));
}

int16_t TQdbRemoteSession::QdbSessSetSettings(int16_t CaseSensitive, int16_t CaretSwitch,
                                              int16_t AutoCreateIndexes, int32_t LockingTimeout) {
  return Request16(1041, Encode(I16(FRemoteSessHdl), I16(CaseSensitive), I16(CaretSwitch),
                                I16(AutoCreateIndexes), I32(LockingTimeout)));
}

int16_t TQdbRemoteSession::QdbSessCreateStatement() {
  return RequestTable(1042, Encode(I16(FRemoteSessHdl)));
}

int16_t TQdbRemoteSession::QdbSessTokenize(int16_t ContextClassId, std::span<const int16_t> TableHdls,
                                           std::string& Tokens, std::u16string_view Source, int32_t Size) {
  // The handle list goes out as item count, byte count and then the items: three tables give 3,
  // then 6, then three Int16 values. Each handle is reduced to its remote form on the way.
  return Exchange(
      1050,
      [&](TQdbFormatter& f) {
        f.WriteInt16(FRemoteSessHdl);
        f.WriteInt16(ContextClassId);
        f.WriteInt32(static_cast<int32_t>(TableHdls.size()));
        f.WriteInt32(static_cast<int32_t>(TableHdls.size() * 2));
        for (int16_t h : TableHdls) f.WriteInt16(ToRemoteTableHdl(h));
        f.WriteLPWideString(Source);
        f.WriteInt32(Size);
      },
      [&](TQdbFormatter& f) {
        const int16_t result = f.ReadInt16();
        Tokens = f.ReadLPAnsiString(Bound(Size));
        return result;
      });
}

int16_t TQdbRemoteSession::QdbEnableBreak(uint16_t Switch) {
  return Request16(1054, Encode(I16(FRemoteSessHdl), U16(Switch)));
}

int16_t TQdbRemoteSession::QdbSessGetDefaultNetParams(std::u16string& NetDirs, std::u16string& PrivateDir,
                                                      int32_t& StationNo, std::u16string& StationName,
                                                      std::u16string& ReadOnlyDirs, int32_t& ServerTimeout) {
  // The reply holds its five texts and numbers whatever the result, so there is no test before
  // reading. The numbers 255 and 40 limit what is kept; a longer text is read up to its terminator
  // and the surplus dropped, so the next field still starts in the right place.
  return Exchange(1055, Encode(I16(FRemoteSessHdl)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    NetDirs = f.ReadZTWideString(255);
    PrivateDir = f.ReadZTWideString(255);
    StationNo = f.ReadInt32();
    StationName = f.ReadZTWideString(40);
    ReadOnlyDirs = f.ReadZTWideString(255);
    ServerTimeout = f.ReadInt32();
    return result;
  });
}

int16_t TQdbRemoteSession::QdbSetProjectDir(std::u16string_view ProjectDir) {
  // Travels as 8-bit text, unlike the UTF-16 names around it, so a character outside the code page
  // cannot arrive as it was. The converted string is a temporary that lives until the request is
  // done.
  return Request16(1056, Encode(I16(FRemoteSessHdl), LPA(WideToAnsi(ProjectDir))));
}

int16_t TQdbRemoteSession::QdbSessBackupDatabase(int16_t DbType, std::u16string_view BackupPath) {
  return Request16(1057, Encode(I16(FRemoteSessHdl), I16(DbType), ZT(BackupPath)));
}

// --- relations ---

int16_t TQdbRemoteSession::QdbRltnGetName(int16_t RltnHdl, std::u16string& Name, int16_t TextLen,
                                          uint16_t FullName) {
  // The relation is sent by its low byte alone, as a table handle would be: local 263 goes out as
  // 7. Requests 2001, 2015, 2020, 2021 and 2030 do the same, while the remaining ones in this
  // group add the remote session part and, with remote session 5, send 1031.
  return Exchange(2000, Encode(I16(ToRemoteTableHdl(RltnHdl)), I16(TextLen), U16(FullName)),
                  ResultAndWideText(Name, TextLen));
}

int16_t TQdbRemoteSession::QdbRltnGetParentRltn(int16_t RltnHdl, std::u16string& ParentFields,
                                                int16_t ParentMaxLen, std::u16string& ChildFields,
                                                int16_t ChildMaxLen) {
  return Exchange(2001, Encode(I16(ToRemoteTableHdl(RltnHdl)), I16(ParentMaxLen), I16(ChildMaxLen)),
                  [&](TQdbFormatter& f) {
                    // The result is a handle followed by two texts, so RequestRltn cannot be used
                    // and the translation is done inside the reader. Both texts are
                    // zero-terminated in this reply.
                    const int16_t result = ToLocalRltnHdl(f.ReadInt16());
                    ParentFields = f.ReadZTWideString(Bound(ParentMaxLen));
                    ChildFields = f.ReadZTWideString(Bound(ChildMaxLen));
                    return result;
                  });
}

int16_t TQdbRemoteSession::QdbRltnRestructure(int16_t RltnHdl, const TTableDefinition& Table,
                                              std::u16string_view NewKey) {
  // The same limit as for creating a table, since the same list writer follows.
  if (!ListsFit(Table)) return kQdbErrNotSupported;
  // Compared with QdbSessCreateTable the names are zero-terminated, the encryption method is a
  // single byte, and the relation handle replaces the session handle. The two headers cannot be
  // shared for that reason; only the lists can.
  const auto info = Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Table.FileName), I16(Table.Level),
                           ZT(Table.Language), U8(Table.EncryptionMethod), I32(Table.Capacity), ZT(NewKey));
  return Request16(2004, [&](TQdbFormatter& f) {
    info(f);
    WriteSpecLists(f, Table);
  });
}

int16_t TQdbRemoteSession::QdbRltnGetCheckCount(int16_t RltnHdl) {
  return Request16(2005, Encode(I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TQdbCheckSpec& CheckSpec) {
  return Exchange(2006, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(Index)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    CheckSpec.LoadImage(ReadImage(f, TQdbCheckSpec::kImageSize));
    return result;
  });
}

int16_t TQdbRemoteSession::QdbRltnGetFullTextIndexCount(int16_t RltnHdl) {
  return Request16(2007, Encode(I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, std::u16string& Name,
                                                       std::u16string& Fields, std::u16string& Separators,
                                                       std::u16string& Dictionary) {
  return Exchange(2008, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(IndexNo)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // As with QdbIndexGetInfo, an error reply ends after the result, and the four texts then keep
    // their former contents.
    if (result >= 0) {
      Name = f.ReadZTWideString(40);
      Fields = f.ReadZTWideString(1023);
      Separators = f.ReadZTWideString(1023);
      Dictionary = f.ReadZTWideString(40);
    }
    return result;
  });
}

int16_t TQdbRemoteSession::QdbRltnGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen) {
  return Exchange(2009, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(MaxLen)), ResultAndWideText(Names, MaxLen));
}

int16_t TQdbRemoteSession::QdbRltnFullTextIndexGetIndexNames(int16_t RltnHdl, std::u16string& Names,
                                                             int16_t MaxLen) {
  return Exchange(2010, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(MaxLen)), ResultAndWideText(Names, MaxLen));
}

int16_t TQdbRemoteSession::QdbRltnGetIndexDesc(int16_t RltnHdl, std::u16string_view Name,
                                               std::u16string& Desc, int16_t MaxLen, int16_t Readable,
                                               int16_t IncludeLen) {
  return Exchange(
      2011, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Name), I16(MaxLen), I16(Readable), I16(IncludeLen)),
      ResultAndWideText(Desc, MaxLen));
}

int16_t TQdbRemoteSession::QdbRltnCreateIndex(int16_t RltnHdl, std::u16string_view Name,
                                              std::u16string_view Desc, int16_t MustBeUnique) {
  return Request16(2012, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Name), ZT(Desc), I16(MustBeUnique)));
}

int16_t TQdbRemoteSession::QdbRltnDeleteIndex(int16_t RltnHdl, std::u16string_view Name) {
  return Request16(2013, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Name)));
}

int16_t TQdbRemoteSession::QdbRltnGetTableInfo(int16_t RltnHdl, std::u16string& FileName, int16_t& Level,
                                               std::u16string& Language, uint8_t& EncryptionMethod,
                                               int32_t& Capacity) {
  // No test of the result here: the five fields are expected in each reply, and the outputs are
  // overwritten even when the result is negative.
  return Exchange(2015, Encode(I16(ToRemoteTableHdl(RltnHdl))), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    FileName = f.ReadZTWideString(255);
    Level = f.ReadInt16();
    Language = f.ReadZTWideString(40);
    EncryptionMethod = f.ReadByte();
    Capacity = f.ReadInt32();
    return result;
  });
}

int16_t TQdbRemoteSession::QdbRltnDeleteFulltextIndex(int16_t RltnHdl, std::u16string_view IndexName) {
  return Request16(2016, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(IndexName)));
}

int16_t TQdbRemoteSession::QdbRltnGetIntegrityRuleCount(int16_t RltnHdl) {
  return Request16(2017, Encode(I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, std::u16string& Name,
                                                       std::u16string& MasterTable,
                                                       std::u16string& MasterIndexSpec,
                                                       std::u16string& IndexSpec, int16_t& InsertAction,
                                                       int16_t& UpdateAction, int16_t& DeleteAction) {
  return Exchange(2018, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(Index)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // The rule's fields are read only for a result of 0 or more; otherwise the seven outputs stay
    // as they were. The order of the actions is insert, update, delete, the same as in
    // WriteSpecLists.
    if (result >= 0) {
      Name = f.ReadZTWideString(40);
      MasterTable = f.ReadZTWideString(44);
      MasterIndexSpec = f.ReadZTWideString(255);
      IndexSpec = f.ReadZTWideString(255);
      InsertAction = f.ReadInt16();
      UpdateAction = f.ReadInt16();
      DeleteAction = f.ReadInt16();
    }
    return result;
  });
}

int16_t TQdbRemoteSession::QdbRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl,
                                                std::u16string& ParentIndexDesc, int16_t ParentMaxLen,
                                                std::u16string& ChildIndexDesc, int16_t ChildMaxLen) {
  // Both relations are translated into the server's numbering. The two texts of this reply have a
  // length prefix, while those of QdbRltnGetParentRltn end with a 0.
  return Exchange(2019,
                  Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(ToRemoteRltnHdl(MasterRltnHdl)),
                         I16(ParentMaxLen), I16(ChildMaxLen)),
                  [&](TQdbFormatter& f) {
                    const int16_t result = f.ReadInt16();
                    ParentIndexDesc = f.ReadLPWideString(Bound(ParentMaxLen));
                    ChildIndexDesc = f.ReadLPWideString(Bound(ChildMaxLen));
                    return result;
                  });
}

int16_t TQdbRemoteSession::QdbRltnRefreshIndex(int16_t RltnHdl, std::u16string_view IndexName) {
  return Request16(2020, Encode(I16(ToRemoteTableHdl(RltnHdl)), ZT(IndexName)));
}

int16_t TQdbRemoteSession::QdbRltnIsAdlRltn(int16_t RltnHdl) {
  return Request16(2021, Encode(I16(ToRemoteTableHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnCreateFullTextIndex(int16_t RltnHdl, TQdbFullTextDefinition& Definition) {
  // Definition is both input and output: its members are sent one by one, and the reply brings a
  // complete image that is loaded back into it. The const reference keeps the writing half from
  // changing it by mistake.
  const TQdbFullTextDefinition& d = Definition;
  return Exchange(
      2022,
      [&](TQdbFormatter& f) {
        f.WriteInt16(ToRemoteRltnHdl(RltnHdl));
        f.WriteZTWideString(SlotText(d.IndexTable));
        f.WriteZTWideString(SlotText(d.Relation));
        for (const std::u16string& name : d.FieldNames()) f.WriteZTWideString(name);
        // Ends the field names with an empty text, since no count is sent. The names A and B go
        // out as 4100 0000 4200 0000 and then 0000. An empty name among them would end the list
        // early for the reader.
        f.WriteWord(0);
        f.WriteZTWideString(SlotText(d.ExtendedCharSet));
        f.WriteZTWideString(SlotText(d.ContraIndex));
        f.WriteBool(d.ContraIndexIsAnsi);
        f.WriteZTWideString(SlotText(d.MaskField));
        f.WriteInt32(d.MaxReference);
        f.WriteInt32(d.WorkStep);
        for (bool flag : {d.UseExistingIndexTable, d.IncludeNewWords, d.ScanHtml, d.ScanRTF, d.MinimalMode})
          f.WriteBool(flag);
        // These counters are sent too, although they look like results; leaving them out would
        // shorten the message the server reads.
        for (int32_t count : {d.RecordsRead, d.SizeOfIndexTable, d.SizeOfRelTable}) f.WriteInt32(count);
      },
      [&](TQdbFormatter& f) {
        const int16_t result = f.ReadInt16();
        Definition.LoadImage(ReadImage(f, TQdbFullTextDefinition::kImageSize));
        return result;
      });
}

int16_t TQdbRemoteSession::QdbRltnCreateFullTextIndex2(int16_t RltnHdl, std::u16string_view Name,
                                                       std::u16string_view Fields,
                                                       std::u16string_view Dictionary,
                                                       std::u16string_view Separators, TProgress Progress) {
  // The final reply holds only the Int16 result. Progress is called between the replies while this
  // method is still waiting, so a request on the same session from inside the callback would
  // disturb the exchange.
  return RequestWithProgress(
      2023, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Name), ZT(Fields), ZT(Dictionary), ZT(Separators)),
      Progress);
}

int16_t TQdbRemoteSession::QdbRltnRefreshFullTextIndex(int16_t RltnHdl, std::u16string_view IndexName,
                                                       TProgress Progress) {
  return RequestWithProgress(2024, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(IndexName)), Progress);
}

int32_t TQdbRemoteSession::QdbRltnRecordCount(int16_t RltnHdl) {
  return Request32(2025, Encode(I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t IndexHdl,
                                                                std::u16string& Names, int16_t MaxLen) {
  return Exchange(2026, Encode(I16(ToRemoteRltnHdl(RltnHdl)), I16(ToRemoteRltnHdl(IndexHdl)), I16(MaxLen)),
                  [&](TQdbFormatter& f) {
                    const int16_t result = f.ReadInt16();
                    // The list has no length in front: it ends at an empty text or at the end of
                    // the message, so it can only be the last field of a reply.
                    Names = f.ReadZTWideStringList(MaxLen);
                    return result;
                  });
}

int16_t TQdbRemoteSession::QdbRltnGetInfo(int16_t RltnHdl, std::span<uint8_t> Info) {
  return Exchange(2027, Encode(I16(ToRemoteRltnHdl(RltnHdl))), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // At most 20 bytes are stored, fewer if Info or the field is shorter. With a field of 32 bytes
    // the last 12 are skipped. Bytes of Info beyond the stored ones stay unchanged, and the caller
    // is not told how many were written.
    f.ReadLPData(Info.first(std::min<size_t>(Info.size(), 20)));
    return result;
  });
}

int16_t TQdbRemoteSession::QdbRltnClose(int16_t RltnHdl) {
  return Request16(2028, Encode(I16(ToRemoteRltnHdl(RltnHdl))));
}

int16_t TQdbRemoteSession::QdbRltnGetRelationTableName(int16_t RltnHdl, std::u16string_view FieldName,
                                                       std::u16string& TableName, int16_t MaxLen) {
  return Exchange(2030, Encode(I16(ToRemoteTableHdl(RltnHdl)), ZT(FieldName), I16(MaxLen)),
                  ResultAndWideText(TableName, MaxLen));
}

int16_t TQdbRemoteSession::QdbRltnActivateEditLocks(int16_t RltnHdl, uint8_t Value) {
  return Request16(2033, Encode(I16(ToRemoteRltnHdl(RltnHdl)), U8(Value)));
}

// --- cursors ---

int16_t TQdbRemoteSession::QdbGenericInt16(int16_t Request, int16_t TableHdl) {
  // Serves requests whose only field is the handle and whose reply is an Int16. It is also used
  // for statements, whose handles follow the table numbering.
  return Request16(Request, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int32_t TQdbRemoteSession::QdbGenericInt32(int16_t Request, int16_t TableHdl) {
  return Request32(Request, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int16_t TQdbRemoteSession::QdbTableCreate(int16_t RltnHdl, std::u16string_view Name) {
  return RequestTable(3000, Encode(I16(ToRemoteRltnHdl(RltnHdl)), ZT(Name)));
}

int16_t TQdbRemoteSession::QdbTableDelete(int16_t TableHdl) { return QdbGenericInt16(3001, TableHdl); }

int32_t TQdbRemoteSession::QdbTableFindLinkedRecordId(int16_t TableHdl, int16_t FieldNo,
                                                      std::u16string_view IdInfo, int16_t& MatchKind) {
  return Exchange(3009, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), ZT(IdInfo)),
                  [&](TQdbFormatter& f) {
                    const int32_t result = f.ReadInt32();
                    MatchKind = f.ReadInt16();
                    return result;
                  });
}

// TextLen is not sent, only applied to the reply, so a name that is too long arrives whole and is
// cut here.
int16_t TQdbRemoteSession::QdbTableGetAccess(int16_t TableHdl, std::u16string& AccessName, int16_t TextLen) {
  return Exchange(3010, Encode(I16(ToRemoteTableHdl(TableHdl))), ResultAndWideText(AccessName, TextLen));
}

int16_t TQdbRemoteSession::QdbTableGetAccessIndex(int16_t TableHdl) {
  return QdbGenericInt16(3011, TableHdl);
}
int16_t TQdbRemoteSession::QdbTableGetNumFields(int16_t TableHdl) { return QdbGenericInt16(3014, TableHdl); }

int32_t TQdbRemoteSession::QdbTableMoveBy(int16_t TableHdl, int32_t Delta) {
  return Request32(3021, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(Delta)));
}

int32_t TQdbRemoteSession::QdbTableMark(int16_t TableHdl, std::u16string_view Expression, int16_t Mode) {
  return Request32(3023, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(Expression), I16(Mode)));
}

int32_t TQdbRemoteSession::QdbTableSetRecNo(int16_t TableHdl, int32_t RecNo) {
  return Request32(3024, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(RecNo)));
}

int16_t TQdbRemoteSession::QdbTableGetFieldSpec(int16_t TableHdl, int16_t Index, TQdbFieldSpec& FieldSpec) {
  // Reads the specification in the order in which WriteSpecLists sends it. The whole of FieldSpec
  // is overwritten even for a negative result, since the fields are read without looking at it.
  return Exchange(3025, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(Index)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    FieldSpec.No = f.ReadInt16();
    TQdbFieldSpec::SetText(FieldSpec.Name, f.ReadZTWideString(40));
    FieldSpec.Options = f.ReadByte();
    TQdbFieldSpec::SetText(FieldSpec.RangeOrFormula, f.ReadZTWideString(255));
    TQdbFieldSpec::SetText(FieldSpec.SelectOrLink, f.ReadZTWideString(2000));
    FieldSpec.FldType = f.ReadInt16();
    FieldSpec.Param = f.ReadInt32();
    FieldSpec.InternalPosition = f.ReadInt16();
    FieldSpec.InternalSize = f.ReadInt16();
    return result;
  });
}

int16_t TQdbRemoteSession::QdbTableAppendWithIDInfo(int16_t TableHdl, std::u16string_view IdInfo) {
  return Request16(3027, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(IdInfo)));
}

int16_t TQdbRemoteSession::QdbTableAppendLinked(int16_t LinkedHdl, int16_t PrimaryHdl) {
  // Both handles shrink to their low byte, so a table of another local session could not be told
  // from one of this session: 519 and 775 both become 7.
  return Request16(3028, Encode(I16(ToRemoteTableHdl(LinkedHdl)), I16(ToRemoteTableHdl(PrimaryHdl))));
}

namespace {
// Int32 n, then LP of the n 16-bit numbers.
void WriteInt16List(TQdbFormatter& f, std::span<const int16_t> Values) {
  f.WriteInt32(static_cast<int32_t>(Values.size()));
  // The byte count repeats the length in another unit, making the rest an ordinary length-prefixed
  // field: for 5, 6 and 7 the numbers written are 3, 6, 5, 6, 7. An empty list is two zeros.
  f.WriteInt32(static_cast<int32_t>(Values.size() * 2));
  for (int16_t v : Values) f.WriteInt16(v);
}
}  // namespace

int16_t TQdbRemoteSession::QdbTableBatchMove(int16_t TableHdl, int16_t SourceTableHdl,
                                             std::u16string_view Selection, std::span<const int16_t> FieldMap,
                                             int16_t Mode, uint16_t Transaction) {
  return Request16(3029, [&](TQdbFormatter& f) {
    f.WriteInt16(ToRemoteTableHdl(TableHdl));
    f.WriteInt16(ToRemoteTableHdl(SourceTableHdl));
    f.WriteZTWideString(Selection);
    WriteInt16List(f, FieldMap);
    f.WriteInt16(Mode);
    f.WriteWord(Transaction);
  });
}

int16_t TQdbRemoteSession::QdbTableRecalc(int16_t TableHdl) { return QdbGenericInt16(3030, TableHdl); }
int16_t TQdbRemoteSession::QdbTableClearRange(int16_t TableHdl) { return QdbGenericInt16(3031, TableHdl); }

int16_t TQdbRemoteSession::QdbTableClone(int16_t TableHdl) {
  return RequestTable(3032, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int16_t TQdbRemoteSession::QdbTableCompareBookmarks(int16_t TableHdl, std::u16string_view IndexName,
                                                    int32_t Bookmark1, int32_t Bookmark2) {
  return Request16(3033,
                   Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(IndexName), I32(Bookmark1), I32(Bookmark2)));
}

int16_t TQdbRemoteSession::QdbTableSetMarks(int16_t TableHdl, std::span<const int32_t> Marks) {
  return Request16(3034, [&](TQdbFormatter& f) {
    f.WriteInt16(ToRemoteTableHdl(TableHdl));
    // Here the byte count comes first and the number of marks last, the reverse of WriteInt16List.
    // Two marks are sent as 8, the two numbers, then 2.
    f.WriteInt32(static_cast<int32_t>(Marks.size() * 4));
    for (int32_t mark : Marks) f.WriteInt32(mark);
    f.WriteInt32(static_cast<int32_t>(Marks.size()));
  });
}

int16_t TQdbRemoteSession::QdbTableSetRange(int16_t TableHdl, std::span<const uint8_t> RangeLower,
                                            std::span<const uint8_t> RangeUpper, int32_t BufferSize,
                                            int16_t FieldCountStart, int16_t FieldCountEnd) {
  // BufferSize applies to both buffers, so each must hold at least that many bytes; longer ones
  // are cut to it. A shorter one is refused before anything is sent, because taking the first
  // BufferSize bytes of it would read beyond its end.
  if (BufferSize < 0 || RangeLower.size() < static_cast<size_t>(BufferSize) ||
      RangeUpper.size() < static_cast<size_t>(BufferSize))
    return kQdbErrBufferTooSmall;
  return Request16(3035, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(BufferSize),
                                LP(RangeLower.first(static_cast<size_t>(BufferSize))),
                                LP(RangeUpper.first(static_cast<size_t>(BufferSize))), I16(FieldCountStart),
                                I16(FieldCountEnd)));
}

int16_t TQdbRemoteSession::QdbTableSetWideBlob(int16_t TableHdl, int16_t FieldNo, std::u16string_view Text) {
  // The server takes a memo in one message of limited size: a longer one is refused rather
  // than stored empty or cut.
  if (Text.size() * 2 > static_cast<size_t>(kMaxWideBlobBytes)) return kQdbErrNotSupported;
  return Request16(3036, [&](TQdbFormatter& f) {
    f.WriteInt16(ToRemoteTableHdl(TableHdl));
    f.WriteInt16(FieldNo);
    // The length is in bytes and no terminator follows: the text Hi is sent as 4 and then 4800
    // 6900. The size limit above also keeps the doubled length within Int32.
    f.WriteInt32(static_cast<int32_t>(Text.size() * 2));
    for (char16_t c : Text) f.WriteWord(c);
  });
}

int16_t TQdbRemoteSession::QdbTableSetWordFilter(int16_t TableHdl, std::u16string_view FulltextIndexName,
                                                 std::u16string_view Words, int16_t Mode) {
  return Request16(3037,
                   Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(FulltextIndexName), ZT(Words), I16(Mode)));
}

int32_t TQdbRemoteSession::QdbTableGetMarks(int16_t TableHdl, std::span<int32_t> Marks) {
  // Limited to a quarter of the Int32 range so that the byte length, four times this number, still
  // fits in 32 bits.
  const auto capacity = static_cast<int32_t>(std::min<size_t>(Marks.size(), INT32_MAX / 4));
  return Exchange(3038, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(capacity)), [&](TQdbFormatter& f) {
    const int32_t result = f.ReadInt32();
    // The marks are read only after success. The result is handed back as the server gave it, so
    // it can be larger than the number of marks stored when Marks is too small.
    if (result >= 0) {
      std::vector<uint8_t> bytes(static_cast<size_t>(capacity) * 4);
      // The division drops an incomplete number at the end. If 10 bytes came, two marks are stored
      // and the last 2 bytes ignored; places in Marks beyond that are left alone.
      const int32_t kept = f.ReadLPData(bytes) / 4;
      for (int32_t i = 0; i < kept; ++i) {
        const uint8_t* p = &bytes[static_cast<size_t>(i) * 4];
        // Builds the number from its little-endian bytes, which works whatever the byte order or
        // alignment of the machine: 10 27 00 00 gives 0x2710, which is 10000. The bytes are
        // widened to unsigned first, since shifting a signed value into the top bit could
        // overflow.
        Marks[static_cast<size_t>(i)] =
            static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
      }
    }
    return result;
  });
}

int16_t TQdbRemoteSession::QdbTableGetMaxStrLen(int16_t TableHdl, uint16_t Field) {
  return Request16(3039, Encode(I16(ToRemoteTableHdl(TableHdl)), U16(Field)));
}

int16_t TQdbRemoteSession::QdbTableLock(int16_t TableHdl, int16_t LockType, int16_t TimeOut) {
  return Request16(3040, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(LockType), I16(TimeOut)));
}

int32_t TQdbRemoteSession::QdbTableGotoAutoNo(int16_t TableHdl, int32_t AutoNo) {
  return Request32(3041, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(AutoNo)));
}

int32_t TQdbRemoteSession::QdbTableGotoMark(int16_t TableHdl, int32_t Delta, int16_t Restart) {
  return Request32(3042, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(Delta), I16(Restart)));
}

int32_t TQdbRemoteSession::QdbTableExportToQdb(int16_t TableHdl, std::u16string_view PathName,
                                               std::span<const int16_t> Columns,
                                               std::u16string_view Condition) {
  return Request32(3043, [&](TQdbFormatter& f) {
    f.WriteInt16(ToRemoteTableHdl(TableHdl));
    f.WriteZTWideString(PathName);
    WriteInt16List(f, Columns);
    f.WriteZTWideString(Condition);
  });
}

int16_t TQdbRemoteSession::QdbTableGetFieldName(int16_t TableHdl, int16_t FieldNo, std::u16string& Name,
                                                int16_t MaxLen) {
  return Exchange(3045, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I16(MaxLen)),
                  [&](TQdbFormatter& f) {
                    const int16_t result = f.ReadInt16();
                    Name = f.ReadZTWideString(Bound(MaxLen));
                    return result;
                  });
}

int16_t TQdbRemoteSession::QdbTableGetBaseField(int16_t TableHdl, int16_t FieldNo, std::u16string& TableName,
                                                int16_t TableNameMaxLen, std::u16string& ColumnName,
                                                int16_t ColumnNameMaxLen) {
  return Exchange(
      3046,
      Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I16(TableNameMaxLen), I16(ColumnNameMaxLen)),
      [&](TQdbFormatter& f) {
        const int16_t result = f.ReadInt16();
        TableName = f.ReadLPWideString(Bound(TableNameMaxLen));
        ColumnName = f.ReadLPWideString(Bound(ColumnNameMaxLen));
        return result;
      });
}

int16_t TQdbRemoteSession::QdbTableDeleteMarkedRecs(int16_t TableHdl, uint16_t DoTrans) {
  return Request16(3049, Encode(I16(ToRemoteTableHdl(TableHdl)), U16(DoTrans)));
}

int16_t TQdbRemoteSession::QdbTableSetAccess(int16_t TableHdl, std::u16string_view Name,
                                             int16_t SwitchMarks) {
  return Request16(3050, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(Name), I16(SwitchMarks)));
}

int32_t TQdbRemoteSession::QdbTableGetWideBlob(int16_t TableHdl, int16_t FieldNo, std::span<uint8_t> Buffer) {
  const auto maxLen = static_cast<int32_t>(std::min<size_t>(Buffer.size(), INT32_MAX));
  // The final reply holds just the Int32 result; the text comes after it as separate raw messages.
  // The 2 passed at the end announces them, so that a time-out makes the transport drop them with
  // the late reply instead of taking them for the answer to another request.
  return Exchange(
      3051, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I32(maxLen)),
      [&](TQdbFormatter& f) {
        const int32_t result = f.ReadInt32();
        uint8_t dropped[4];
        // The first raw message is taken only to reach the second and its contents are not used.
        // Both are received whatever the result is; leaving one in the pipe would put the next
        // request out of step. A text longer than Buffer is cut, and the method returns the
        // server's number, not the bytes copied.
        FTransport->ReceiveRaw(dropped);
        FTransport->ReceiveRaw(Buffer);
        return result;
      },
      2);
}

int16_t TQdbRemoteSession::QdbTableGetRltnHdl(int16_t TableHdl) {
  return RequestRltn(3052, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int16_t TQdbRemoteSession::QdbTableGetIdInfo(int16_t TableHdl, std::u16string& IdInfo, int16_t AMaxLen) {
  return Exchange(3053, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(AMaxLen)),
                  ResultAndWideText(IdInfo, AMaxLen));
}

int32_t TQdbRemoteSession::QdbTableGetAutoNo(int16_t TableHdl) {
  return Request32(3054, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int16_t TQdbRemoteSession::QdbTableCheckReplacement(int16_t TableHdl, std::u16string_view Replacement) {
  return Request16(3055, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(Replacement)));
}

int32_t TQdbRemoteSession::QdbTableReplace(int16_t TableHdl, std::u16string_view Selection,
                                           std::u16string_view Replacement, int16_t DoTrans) {
  return Request32(3056,
                   Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(Selection), ZT(Replacement), I16(DoTrans)));
}

int32_t TQdbRemoteSession::QdbTableGetNumMarks(int16_t TableHdl) {
  return Request32(3057, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int32_t TQdbRemoteSession::QdbTableLocateRec1(int16_t TableHdl, std::u16string_view IndexName,
                                              std::u16string_view IndexStr, int16_t IndexItemCount,
                                              bool& ExactMatch) {
  return Exchange(3058,
                  Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(IndexName), ZT(IndexStr), I16(IndexItemCount)),
                  [&](TQdbFormatter& f) {
                    const int32_t result = f.ReadInt32();
                    // The match flag is an Int16 in this reply but a one-byte Bool in
                    // QdbTableLocateRec2; any non-zero value counts as a match in both.
                    ExactMatch = f.ReadInt16() != 0;
                    return result;
                  });
}

int32_t TQdbRemoteSession::QdbTableLocateRec2(int16_t TableHdl, std::u16string_view IndexName,
                                              std::span<const uint8_t> RecordBuffer, int16_t IndexItemCount,
                                              bool& ExactMatch) {
  // Determined before the exchange begins. The session has a single message stream, so any request
  // made while the fields are being written would empty it. A negative size is an error code and
  // is returned as the result.
  const int16_t size = RecordSize(TableHdl);
  if (size < 0) return size;
  // The record sent is exactly the table's record size, so a smaller buffer is refused and the
  // surplus of a larger one left out. The size travels twice, once as a field and once as the
  // prefix of the data.
  if (RecordBuffer.size() < static_cast<size_t>(size)) return kQdbErrBufferTooSmall;
  return Exchange(
      3059,
      Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(IndexName), I32(size),
             LP(RecordBuffer.first(static_cast<size_t>(size))), I16(IndexItemCount), Bool(ExactMatch)),
      [&](TQdbFormatter& f) {
        const int32_t result = f.ReadInt32();
        ExactMatch = f.ReadBool();
        return result;
      });
}

int16_t TQdbRemoteSession::QdbTableGetUsage(int16_t TableHdl, std::span<uint8_t> TableUsage) {
  return Exchange(3060, Encode(I16(ToRemoteTableHdl(TableHdl))), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // The reply states a length n and then the data with a prefix of its own. What is stored is
    // limited by n, by the room in TableUsage and by that prefix: with n = 50, room for 30 and 50
    // bytes sent, 30 are kept and 20 skipped. A negative n counts as 0.
    const int32_t n = std::max(f.ReadInt32(), 0);
    f.ReadLPData(TableUsage.first(std::min<size_t>(TableUsage.size(), static_cast<size_t>(n))));
    return result;
  });
}

int16_t TQdbRemoteSession::QdbTableToggleMark(int16_t TableHdl) { return QdbGenericInt16(3061, TableHdl); }

int16_t TQdbRemoteSession::QdbTableUnlock(int16_t TableHdl, int16_t LockType) {
  return Request16(3062, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(LockType)));
}

int16_t TQdbRemoteSession::QdbTableUnmark(int16_t TableHdl) { return QdbGenericInt16(3063, TableHdl); }

int16_t TQdbRemoteSession::QdbTableGetRltnName(int16_t TableHdl, std::u16string& RltnName, int16_t MaxLen,
                                               uint16_t FullName) {
  return Exchange(3064, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(MaxLen), U16(FullName)),
                  ResultAndWideText(RltnName, MaxLen));
}

int16_t TQdbRemoteSession::QdbTableIsMarked(int16_t TableHdl, int32_t RecNo) {
  return Request16(3065, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(RecNo)));
}

int16_t TQdbRemoteSession::QdbTableGetFieldNo(int16_t TableHdl, std::u16string_view Name) {
  return Request16(3066, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(Name)));
}

int16_t TQdbRemoteSession::QdbTableCreateRelTable(int16_t TableHdl, std::span<const uint8_t> RecordBuf,
                                                  std::u16string_view FieldName) {
  // The record is checked as in QdbTableLocateRec2: the size is fetched before the request begins,
  // an error code in its place is returned, and a buffer that is too small is refused.
  const int16_t size = RecordSize(TableHdl);
  if (size < 0) return size;
  if (RecordBuf.size() < static_cast<size_t>(size)) return kQdbErrBufferTooSmall;
  return RequestTable(3067, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(size),
                                   LP(RecordBuf.first(static_cast<size_t>(size))), ZT(FieldName)));
}

int16_t TQdbRemoteSession::QdbTableCreateLinkedTable(int16_t TableHdl, int16_t RltnHdl, int32_t RecNo,
                                                     std::u16string_view StaticLink,
                                                     std::u16string_view SortBy) {
  // The record number travels in 16 bits: one that does not fit is refused, not cut.
  if (RecNo < INT16_MIN || RecNo > INT16_MAX) return kQdbErrNotSupported;
  // The reply is a table handle for the new linked table, given in local numbering. After the
  // range test the cast cannot change the number; record 40000 has already been refused, though
  // QdbTableLink could send it.
  return RequestTable(3068, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(ToRemoteRltnHdl(RltnHdl)),
                                   I16(static_cast<int16_t>(RecNo)), ZT(StaticLink), ZT(SortBy)));
}

int16_t TQdbRemoteSession::QdbTableTokenize(int16_t TableHdl, std::string_view Tokens,
                                            std::u16string_view Source, int32_t Size) {
  return Request16(3069, Encode(I16(ToRemoteTableHdl(TableHdl)), LPA(Tokens), LPW(Source), I32(Size)));
}

int16_t TQdbRemoteSession::QdbTableChangeRelEntry(int16_t TableHdl, int32_t PrimAutoNo, int32_t OldAutoNo,
                                                  int32_t NewAutoNo) {
  return Request16(3070,
                   Encode(I16(ToRemoteTableHdl(TableHdl)), I32(PrimAutoNo), I32(OldAutoNo), I32(NewAutoNo)));
}

int32_t TQdbRemoteSession::QdbTableMarkDoubles(int16_t TableHdl) {
  return Request32(3071, Encode(I16(ToRemoteTableHdl(TableHdl))));
}

int32_t TQdbRemoteSession::QdbTableMarkFullText(int16_t TableHdl, const TQdbFullTextSearch& FullTextSearch,
                                                uint16_t AndMarks) {
  // LP refers to these bytes without copying them, so the vector has to exist until Request32 has
  // sent them.
  const std::vector<uint8_t> image = FullTextSearch.Image();
  return Request32(3072, Encode(I16(ToRemoteTableHdl(TableHdl)), LP(image), U16(AndMarks)));
}

int16_t TQdbRemoteSession::QdbTableLink(int16_t TableHdl, int16_t MasterTableHdl, int32_t RecNo,
                                        std::u16string_view StaticLink, std::u16string_view SortBy) {
  // The record number has its full 32 bits here, so no range test is needed. Both handles are
  // table handles, where QdbTableCreateLinkedTable sends a relation as its second.
  return RequestTable(3073, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(ToRemoteTableHdl(MasterTableHdl)),
                                   I32(RecNo), ZT(StaticLink), ZT(SortBy)));
}

int16_t TQdbRemoteSession::QdbTableSetNextRecordId(int16_t TableHdl, int16_t FieldNo, int32_t RecordId) {
  return Request16(3074, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I32(RecordId)));
}

int16_t TQdbRemoteSession::QdbTableAppendDuplicate(int16_t TableHdl) {
  return QdbGenericInt16(3075, TableHdl);
}

int16_t TQdbRemoteSession::QdbTableGetRecord(int16_t TableHdl, std::span<uint8_t> Buffer) {
  const auto size = static_cast<int32_t>(std::min<size_t>(Buffer.size(), INT32_MAX));
  return Exchange(3086, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(size)), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    // Fills Buffer from its start with as many bytes as came, at most its size. After a shorter
    // record the tail of Buffer still holds its old bytes, so the caller must not take it for
    // record data.
    f.ReadLPData(Buffer);
    return result;
  });
}

int16_t TQdbRemoteSession::QdbTableSetRecord(int16_t TableHdl, std::span<const uint8_t> Buffer) {
  // The length is sent twice: as a field and as the prefix that LP writes. A record of 10 bytes
  // goes out as 10, 10 and then the data.
  return Request16(
      3088, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(static_cast<int32_t>(Buffer.size())), LP(Buffer)));
}

int16_t TQdbRemoteSession::QdbTableEmpty(int16_t TableHdl) { return QdbGenericInt16(3089, TableHdl); }

int16_t TQdbRemoteSession::QdbTableGetEnumValue(int16_t TableHdl, int16_t FieldNo,
                                                std::u16string_view EnumStr) {
  return Request16(3090, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), ZT(EnumStr)));
}

int16_t TQdbRemoteSession::QdbTableGetDataType(int16_t TableHdl, int16_t FieldNo) {
  return Request16(3094, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo)));
}

int16_t TQdbRemoteSession::QdbTableSetAutoNo(int16_t TableHdl, int32_t AutoNo) {
  return Request16(3096, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(AutoNo)));
}

int16_t TQdbRemoteSession::QdbTableActivateFilter(int16_t TableHdl, int16_t Active) {
  return Request16(3100, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(Active)));
}

int16_t TQdbRemoteSession::QdbTableSetIndex(int16_t TableHdl, std::u16string_view IndexName,
                                            int16_t Reverse) {
  return Request16(3108, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(IndexName), I16(Reverse)));
}

int16_t TQdbRemoteSession::QdbTableSetSQLFilter(int16_t TableHdl, std::u16string_view SQLFilter, int16_t Mode,
                                                int16_t Background) {
  return Request16(3109, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(SQLFilter), I16(Mode), I16(Background)));
}

int32_t TQdbRemoteSession::QdbTableSetSequenceNo(int16_t TableHdl, int32_t SequenceNo) {
  return Request32(3111, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(SequenceNo)));
}

int16_t TQdbRemoteSession::QdbTableSortMarkedRecs(int16_t TableHdl, std::u16string_view IndexDesc) {
  return Request16(3112, Encode(I16(ToRemoteTableHdl(TableHdl)), LPW(IndexDesc)));
}

int16_t TQdbRemoteSession::QdbTableGetRltnVersion(int16_t TableHdl) {
  return QdbGenericInt16(3115, TableHdl);
}

int16_t TQdbRemoteSession::QdbTableGetLinkInfo1(int16_t TableHdl, int16_t FieldNo, int32_t RecordId,
                                                std::u16string& LinkInfo, int16_t MaxLen) {
  return Exchange(3116, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I32(RecordId), I16(MaxLen)),
                  ResultAndWideText(LinkInfo, MaxLen));
}

int16_t TQdbRemoteSession::QdbTableRefresh(int16_t TableHdl, int16_t CheckNet) {
  return Request16(3117, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(CheckNet)));
}

int16_t TQdbRemoteSession::QdbTableLocateRec3(int16_t TableHdl, std::u16string_view SearchCondition,
                                              int16_t Mode) {
  return Request16(3118, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(SearchCondition), I16(Mode)));
}

int16_t TQdbRemoteSession::QdbTableSetSortOrder(int16_t TableHdl, std::u16string_view SortOrder) {
  return Request16(3119, Encode(I16(ToRemoteTableHdl(TableHdl)), ZT(SortOrder)));
}

// --- blobs ---

int32_t TQdbRemoteSession::QdbTableInitGetBlob(int16_t TableHdl, int16_t FieldNo, int32_t MaxSize,
                                               uint16_t& BlobType) {
  // First step of reading a blob: the server is told the field and answers the size and type. The
  // chunk requests of QdbTablePerformGetBlob name only the table, so this call has to come before
  // it, and its result tells the caller how large a buffer to provide.
  return Exchange(3500, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I32(MaxSize)),
                  [&](TQdbFormatter& f) {
                    const int32_t size = f.ReadInt32();
                    BlobType = f.ReadWord();
                    return size;
                  });
}

// Second step of reading a blob: fills the buffer chunk by chunk with request 3501 and closes the
// transfer with 3502. The size of BlobBuffer decides how much is asked for; two and a half chunks
// make three requests, the last for half a chunk.
int16_t TQdbRemoteSession::QdbTablePerformGetBlob(int16_t TableHdl, std::span<uint8_t> BlobBuffer) {
  int16_t failure = 0;
  for (size_t offset = 0; offset < BlobBuffer.size() && failure == 0; offset += kGetBlobChunk) {
    const std::span<uint8_t> chunk =
        BlobBuffer.subspan(offset, std::min<size_t>(kGetBlobChunk, BlobBuffer.size() - offset));
    const auto readChunk = [&](TQdbFormatter& f) {
      const int16_t result = f.ReadInt16();
      // The data has no length prefix: the server must send exactly the bytes asked for. A refused
      // chunk carries none, and reading anyway would raise and hide its code.
      if (result >= 0) f.ReadData(chunk);
      return result;
    };
    // A chunk the server refuses ends the read with its result, as a failed transfer does.
    const int16_t result = Exchange(3501,
                                    Encode(I16(ToRemoteTableHdl(TableHdl)), I32(static_cast<int32_t>(offset)),
                                           I32(static_cast<int32_t>(chunk.size()))),
                                    readChunk);
    // Keeps only failures. A positive result becomes 0, or the loop condition would take it for
    // the end of the transfer.
    failure = std::min<int16_t>(result, 0);
  }
  // Sent after a refused chunk and for an empty buffer as well, so that the read started on the
  // server is ended there.
  const int16_t done = Request16(3502, Encode(I16(ToRemoteTableHdl(TableHdl))));
  // The chunk's error comes first, since it is the cause; the answer to the closing request counts
  // only when the data was complete. Success is reported as 0, whatever positive number the server
  // gave.
  if (failure < 0) return failure;
  return done >= 0 ? 0 : done;
}

// Writes a blob in three phases: 3503 announces field and size, 3504 sends the pieces with their
// offsets, 3505 closes. The pieces name neither field nor size, so they rely on the announcement.
int16_t TQdbRemoteSession::QdbTableSetBlob(int16_t TableHdl, int16_t FieldNo, std::span<const uint8_t> Blob) {
  const auto size = static_cast<int32_t>(std::min<size_t>(Blob.size(), INT32_MAX));
  int16_t result = Request16(3503, Encode(I16(ToRemoteTableHdl(TableHdl)), I16(FieldNo), I32(size)));
  // A refused announcement has opened nothing that needs closing. An empty blob is complete with
  // the announcement of size 0, so neither pieces nor the closing request follow.
  if (result < 0 || size <= 0) return result;
  // Stops at the first piece that is refused. The last piece is whatever remains, so a blob one
  // byte longer than a chunk takes two requests, the second at offset kSetBlobChunk with a single
  // byte.
  for (int32_t start = 0; start < size && result >= 0; start += kSetBlobChunk) {
    const std::span<const uint8_t> chunk =
        Blob.subspan(static_cast<size_t>(start), static_cast<size_t>(std::min(kSetBlobChunk, size - start)));
    result = Request16(3504, Encode(I16(ToRemoteTableHdl(TableHdl)), I32(start), LP(chunk)));
  }
  // Closes the transfer even when a piece failed. The piece's error is then returned in preference
  // to this answer; if both went well, the result of the last piece is returned and not
  // necessarily 0.
  const int16_t done = Request16(3505, Encode(I16(ToRemoteTableHdl(TableHdl))));
  if (result < 0) return result;
  return done < 0 ? done : result;
}

// --- statements ---

int16_t TQdbRemoteSession::QdbStmtGetErrorPos(int16_t StmtHdl, int32_t& Row, int32_t& Col) {
  // Row and Col are taken from the reply whatever the result, so test the result before using
  // them. The handle is reduced as for a table, because QdbSessCreateStatement gave it out in the
  // table numbering.
  return Exchange(4000, Encode(I16(ToRemoteTableHdl(StmtHdl))), [&](TQdbFormatter& f) {
    const int16_t result = f.ReadInt16();
    Row = f.ReadInt32();
    Col = f.ReadInt32();
    return result;
  });
}

int16_t TQdbRemoteSession::QdbStmtIsPrepared(int16_t StmtHdl) { return QdbGenericInt16(4001, StmtHdl); }

int16_t TQdbRemoteSession::QdbStmtSetCompat(int16_t StmtHdl, int16_t Compat) {
  return Request16(4002, Encode(I16(ToRemoteTableHdl(StmtHdl)), I16(Compat)));
}

int16_t TQdbRemoteSession::QdbStmtUnprepare(int16_t StmtHdl) { return QdbGenericInt16(4003, StmtHdl); }

int16_t TQdbRemoteSession::QdbStmtSetSqlText(int16_t StmtHdl, std::u16string_view SqlText) {
  // The statement has a length prefix and is therefore sent whole, including any 0 character,
  // while parameter names and values end at their first one.
  return Request16(4004, Encode(I16(ToRemoteTableHdl(StmtHdl)), LPW(SqlText)));
}

int16_t TQdbRemoteSession::QdbStmtAddParam(int16_t StmtHdl, std::u16string_view ParamName, int16_t ParamType,
                                           int16_t ParamSpec) {
  return Request16(4005,
                   Encode(I16(ToRemoteTableHdl(StmtHdl)), ZT(ParamName), I16(ParamType), I16(ParamSpec)));
}

int16_t TQdbRemoteSession::QdbStmtSetParam(int16_t StmtHdl, std::u16string_view ParamName,
                                           std::u16string_view ParamValue, int32_t ParamSize) {
  // ParamSize is passed on as given and is not compared with the length of ParamValue. The value
  // always travels as text.
  return Request16(4006,
                   Encode(I16(ToRemoteTableHdl(StmtHdl)), ZT(ParamName), ZT(ParamValue), I32(ParamSize)));
}

int16_t TQdbRemoteSession::QdbStmtPrepare(int16_t StmtHdl, int16_t CursorType) {
  return Request16(4007, Encode(I16(ToRemoteTableHdl(StmtHdl)), I16(CursorType)));
}

// The answer is an Int32, so it goes through the 32-bit helper; the neighbouring statement calls
// answer 16 bits.
int32_t TQdbRemoteSession::QdbStmtExecute(int16_t StmtHdl) { return QdbGenericInt32(4008, StmtHdl); }

// The result is a table handle in local numbering, ready for the cursor methods above; an error
// code of 0 or less comes through unchanged.
int16_t TQdbRemoteSession::QdbStmtCreateResultTableHdl(int16_t StmtHdl) {
  return RequestTable(4009, Encode(I16(ToRemoteTableHdl(StmtHdl))));
}

int16_t TQdbRemoteSession::QdbStmtDelete(int16_t StmtHdl) { return QdbGenericInt16(4010, StmtHdl); }
int16_t TQdbRemoteSession::QdbStmtClearParams(int16_t StmtHdl) { return QdbGenericInt16(4011, StmtHdl); }
