#pragma once
// The engine's assertions: checks of what the code itself keeps true (a component's state
// between its operations), not of input. They run in the checked builds (the sanitizer
// build and debug builds define VOLUMICA_ASSERTIONS) and are compiled out of a release
// build, where the condition is not evaluated (only compiled, so that it cannot rot).
//
// QDB_ASSERT(Condition): a false condition prints the condition, file and line and aborts.
// QDB_ASSERT_STATE(Check): Check gives nullptr when a component's state is consistent, else
// the text of the invariant broken (a state check, e.g. TvnCompoundFileImpl::LockStateFault);
// a broken one prints the check, that text, file and line and aborts. State checks are
// called at a component's public entries and exits; they are ordinary functions, so tests
// call them in every build.
// QDB_ASSERT_STATE_IN_SCOPE(Check): QDB_ASSERT_STATE now and again when the scope ends, however
// it ends.

[[noreturn]] void QdbAssertionFailed(const char* Condition, const char* Fault, const char* File, int Line) noexcept;

#if defined(VOLUMICA_ASSERTIONS)

// A scope's state check at its end (QDB_ASSERT_STATE_IN_SCOPE).
template <class Check>
class TQdbStateCheckAtExit {
public:
  TQdbStateCheckAtExit(Check Fault, const char* Text, const char* File, int Line)
      : FFault(Fault), FText(Text), FFile(File), FLine(Line) {}
  ~TQdbStateCheckAtExit() {
    if (const char* fault = FFault()) QdbAssertionFailed(FText, fault, FFile, FLine);
  }
  TQdbStateCheckAtExit(const TQdbStateCheckAtExit&) = delete;
  TQdbStateCheckAtExit& operator=(const TQdbStateCheckAtExit&) = delete;

private:
  Check FFault;
  const char* FText;
  const char* FFile;
  int FLine;
};

#define QDB_ASSERT(Condition) \
  ((Condition) ? static_cast<void>(0) : QdbAssertionFailed(#Condition, nullptr, __FILE__, __LINE__))
#define QDB_ASSERT_STATE(Check)                                                       \
  do {                                                                                \
    if (const char* qdbFault = (Check)) QdbAssertionFailed(#Check, qdbFault, __FILE__, __LINE__); \
  } while (false)
#define QDB_ASSERT_STATE_IN_SCOPE(Check)                                                  \
  QDB_ASSERT_STATE(Check);                                                                \
  const TQdbStateCheckAtExit qdbStateCheckAtExit([&]() -> const char* { return (Check); }, \
                                                 #Check, __FILE__, __LINE__)

#else

#define QDB_ASSERT(Condition) static_cast<void>(sizeof(!(Condition)))
#define QDB_ASSERT_STATE(Check) static_cast<void>(sizeof(Check))
#define QDB_ASSERT_STATE_IN_SCOPE(Check) static_cast<void>(sizeof(Check))

#endif
