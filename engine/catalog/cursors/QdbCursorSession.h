#pragma once
// What a cursor needs of the local session that owns it: the session's handle, services and
// catalogue, the engine-language objects that compile and run its conditions and statement
// blocks, and the user-break flag. The local session implements it; cursors hold it by
// reference and never outlive it.
#include <cstdint>

#include "engine/storage/sessions/QdbServices.h"

class TQdbCatalog;
class TQplCompiler;
class TQplContext;
class TQplDbEnvironment;
class TQplInterpreter;

class IQdbCursorSession {
public:
  virtual ~IQdbCursorSession() = default;

  virtual int16_t Handle() const = 0;
  virtual TQdbServices& Services() const = 0;
  virtual TQdbCatalog& Catalog() const = 0;
  // The compile environment over the catalogue and the evaluation context over the
  // catalogue's accessor set (both exist while a database is open), the compiler and the
  // interpreter.
  virtual TQplDbEnvironment& DbEnvironment() const = 0;
  virtual TQplContext& Context() const = 0;
  virtual TQplCompiler& Compiler() const = 0;
  virtual TQplInterpreter& Interpreter() const = 0;

  // The session's break flag: set when the user pressed Ctrl+U or a progress callback asked
  // to stop; long operations clear it when they end.
  virtual bool CtrlU() const = 0;
  virtual void SetCtrlU(bool Value) = 0;

  // Whether long engine work should stop: the break flag, or the process-wide user-break
  // check the window layer installs.
  bool UserBreak() const { return CtrlU() || TQdbServices::UserBreakRequested(); }
};
