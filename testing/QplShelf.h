#pragma once
// A Database object "Shelf" with one Cursor object "Books" over a record link, in a library of
// its own that holds the built-ins, with the context (the shelf standing for self), compile
// environment, compiler and interpreter that run code written for the Shelf class.
// Header-only: a test binary that uses it links engine_query_language.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplDatabase.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplSystem.h"

namespace testing_support {

class TestShelf {
public:
  TestShelf(const std::vector<TQplCursorClass::TColumn>& columns, TQplCursorLink& link) {
    RegisterSystemProcedures(library);
    auto booksClass = std::make_unique<TQplCursorClass>(
        u"Books", *library.GetClass(library.FindClass(u"Cursor", kQplEnglish)), columns);
    const TQplCursorClass* books = booksClass.get();
    library.AddClass(std::move(booksClass));
    shelfId = library.AddClass(std::make_unique<TQplDatabaseClass>(u"Shelf", std::vector{books}));
    cursor = std::make_unique<TQplCursorObject>(books, link);
    shelf = std::make_unique<TQplDatabaseObject>(library.GetClass(shelfId));
    shelf->AddCursorObject(*cursor);
    context.SetActiveObject(shelf.get());
  }

  // Compiles a block of statements for the Shelf class and runs it.
  void Run(std::u16string_view block) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    compiler.CompileBlock(shelfId, block, used, tokens, nullptr, &environment);
    interpreter.EvaluateStatements(0, tokens, context);
  }
  // The integer value of an expression written for the Shelf class.
  int64_t Evaluate(std::u16string_view expression) {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    compiler.CompileScalarExpression(shelfId, expression, used, tokens, nullptr, &environment);
    TQdbDataValue result;
    const TQdbDataType* type = interpreter.EvaluateScalarExpression(0, tokens, nullptr, result, context);
    const int64_t number = type->GetInteger(result);
    type->DoneValue(result);
    return number;
  }

  TQplBuiltInLibrary library;
  int shelfId = 0;
  std::unique_ptr<TQplCursorObject> cursor;
  std::unique_ptr<TQplDatabaseObject> shelf;
  TQplEvalContext context{library, nullptr};
  TQplCompileEnvironment environment{library, nullptr};
  TQplSourceCompiler compiler{&environment};
  TQplCodeInterpreter interpreter;
};

}  // namespace testing_support
