#pragma once
// The engine language's built-in classes, enumerations, procedures and dot procedures,
// registered once per process into the library. Classes get the ids 1 to 13 in this order:
// Object, Cursor, Database, File, System, String, IO and the six array classes. A procedure
// with an English and a German name is registered twice under the same id, once per
// language. Each built-in is dispatched by its id.
#include "engine/query/language/QplBase.h"
#include "engine/query/language/QplLibrary.h"

// The process-wide library with the built-ins registered (on first use).
TQplBuiltInLibrary& GetSystemLibrary();
// Registers the built-ins into an empty library.
void RegisterSystemProcedures(TQplBuiltInLibrary& Library);

// Members of System, String, IO and Database: static; the call finds [result slot,
// arguments...] on the stack and leaves [result].
class TQplSystemProcedure : public TQplBuiltInProcedure {
public:
  using TQplBuiltInProcedure::TQplBuiltInProcedure;
  void ExecuteStatic(TQplEvalContext& Context, const TQplLanguageClass* Class,
                     TQplValueStack& Arguments) override;
};

// Members of File: the call finds [result slot, file object, arguments...] and leaves
// [result].
class TQplFileProcedure : public TQplBuiltInProcedure {
public:
  using TQplBuiltInProcedure::TQplBuiltInProcedure;
  void ExecuteNonStatic(TQplEvalContext& Context, TQplValueStack& Arguments) override;
};

// The margins of the printout being printed; the argument is consumed. Outside printing
// EQdbEngine 135.
class TQplDotProcedure : public TQplBuiltInProcedure {
public:
  using TQplBuiltInProcedure::TQplBuiltInProcedure;
  void ExecuteStatic(TQplEvalContext& Context, const TQplLanguageClass* Class,
                     TQplValueStack& Arguments) override;
};
