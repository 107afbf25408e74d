/*
 * Reads SQL text by recursive descent and builds a tree of command, query, condition and
 * expression objects. The scanner holds one token that has been read but not yet consumed; methods
 * test it, copy its text and then step on with NextToken. CheckToken only tests that token, while
 * ExpectToken also steps past it. Parsing starts with a call that runs InitParsing, and later
 * statements go on from the token left behind the semicolon. Where one token cannot decide between
 * two forms, the scanner state is saved and restored.
 */
#include "engine/query/sql/parsing/QdbSqlParser.h"

#include <algorithm>

#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

constexpr std::u16string_view kNameExpected = u"<name of table, index, column etc.>";
constexpr std::u16string_view kIdentifierExpected = u"<identifier>";

// A column reference's first part: without a leading path and without a ".dat" extension.
std::u16string TableOfColumnReference(std::u16string Name) {
  // Cuts the path first and the extension second: "lib/Books.dat" becomes "Books.dat" and then
  // "Books". A name without a slash skips the first step.
  const size_t slash = Name.find_last_of(u'/');
  if (slash != std::u16string::npos) Name.erase(0, slash + 1);
  // The size has to exceed 4, so a name that is nothing but ".dat" stays as it is instead of
  // becoming empty.
  if (Name.size() > 4 && CompareTextBuiltIn(std::u16string_view(Name).substr(Name.size() - 4), u".dat") == 0)
    Name.resize(Name.size() - 4);
  return Name;
}

}  // namespace

// ----- Scanner state and tokens -----

TSqlParser::TScannerState TSqlParser::SaveState() const {
  // The snapshot needs the current token as well as the position, because the position alone says
  // only where scanning goes on, not which token is waiting. The parameter count goes with them,
  // so tokens that are read twice leave it as if they had been read once.
  return TScannerState{FStatementPos, FLastTokenType, FLastTokenString, FLastTokenPos,
                       FParameterCount};
}

void TSqlParser::RestoreState(const TScannerState& State) {
  FStatementPos = State.StatementPos;
  FLastTokenType = State.TokenType;
  FLastTokenString = State.TokenString;
  FLastTokenPos = State.TokenPos;
  FParameterCount = State.ParameterCount;
}

// Steps on only when the token matches; on false nothing has moved, so callers can chain Accept
// calls to try one alternative after another.
bool TSqlParser::Accept(TSqlTokenType TokenType) {
  if (!Is(TokenType)) return false;
  NextToken();
  return true;
}

// Takes the same tokens as ParseTableName and differs from it only in the text reported on
// failure. The name is copied first because NextToken replaces FLastTokenString.
std::u16string TSqlParser::ParseName() {
  if (!IsName()) RaiseUnexpectedText(kNameExpected);
  std::u16string name = FLastTokenString;
  NextToken();
  return name;
}

std::u16string TSqlParser::ParseTableName() {
  if (!IsName()) RaiseUnexpectedText(kIdentifierExpected);
  std::u16string name = FLastTokenString;
  NextToken();
  return name;
}

// Narrower than ParseName: the token has to pass IsPlainName. It is used where a broader name
// could be mistaken for what follows, and for the members of name lists.
std::u16string TSqlParser::ParsePlainName() {
  if (!IsPlainName()) RaiseUnexpectedText(kIdentifierExpected);
  std::u16string name = FLastTokenString;
  NextToken();
  return name;
}

// Converts in 64 bits and then checks the 32-bit range, so 3000000000 is refused with ErrorCode
// instead of wrapping in the cast. The token is consumed only after the check, which keeps its
// text available for the error.
int TSqlParser::ParseInteger(int16_t ErrorCode) {
  CheckToken(sqltNumber);
  int64_t value = 0;
  if (!TryStrToInt64W(FLastTokenString, value) || value < INT32_MIN || value > INT32_MAX)
    RaiseSqlError(ErrorCode, FLastTokenString);
  NextToken();
  return static_cast<int>(value);
}

// ----- Entry points -----

void TSqlParser::InitParsing(TQdbSqlCatalog* Catalog) {
  FCatalog = Catalog;
  // Positions in the statement count from 1. The position has to be set before NextToken, which
  // loads the first token that the parse methods expect to find waiting.
  SetStatementPos(1);
  FParameterCount = 0;
  NextToken();
}

// Resets position and parameter count, so it has to come before ParseNextStatement. Empty text is
// not answered with nullptr here: it falls through to ParseQuery, which requires a table
// expression.
std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseFirstStatement(TQdbSqlCatalog* Catalog) {
  InitParsing(Catalog);
  return ParseStatement();
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseNextStatement(TQdbSqlCatalog* Catalog) {
  // Does not call InitParsing, since the first token of this statement was already loaded when the
  // previous semicolon was accepted. The parameter count therefore runs on from the statements
  // before. Answers nullptr at the end of the text, which is how a caller's loop over a script
  // stops.
  FCatalog = Catalog;
  if (Is(sqltEndOfStatement)) return nullptr;
  return ParseStatement();
}

// Stops at the first token that does not belong to the condition and does not check for the end of
// the text; a caller that wants nothing to follow has to call ParseEnd.
std::unique_ptr<TQdbSearchCondition> TSqlParser::ParseCondition(TQdbSqlCatalog* Catalog) {
  InitParsing(Catalog);
  return ParseSearchCondition();
}

void TSqlParser::ParseEnd() const {
  if (!Is(sqltEndOfStatement)) RaiseUnexpectedText(kEndOfStatementText);
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseStatement() {
  std::unique_ptr<TQdbSqlCommand> command;
  if (Accept(sqltAlter)) {
    // Only checked and not consumed, because ParseAlterTable expects the TABLE token itself. The
    // CREATE branches below consume their keyword before the call.
    CheckToken(sqltTable);
    command = ParseAlterTable();
  } else if (Accept(sqltCreate)) {
    if (Accept(sqltFulltextIndex)) command = ParseCreateFulltextIndex();
    else if (Accept(sqltIndex)) command = ParseCreateIndex(false);
    else if (Accept(sqltUnique)) {
      ExpectToken(sqltIndex);
      command = ParseCreateIndex(true);
    } else {
      ExpectToken(sqltTable);
      command = ParseCreateTable();
    }
  } else if (Accept(sqltDelete)) {
    command = ParseDelete();
  } else if (Accept(sqltDrop)) {
    command = ParseDrop();
  } else if (Accept(sqltInsert)) {
    command = ParseInsert();
  } else if (Accept(sqltUpdate)) {
    // The INDEX token is left in place, because ParseUpdateIndex reads from it whether a fulltext
    // index is meant.
    command = Is(sqltIndex) || Is(sqltFulltextIndex) ? ParseUpdateIndex() : ParseUpdate();
  } else {
    // Whatever starts with no known command word is read as a query, so a wrong first word is
    // reported by ParseTablePrimitive as a missing SELECT.
    command = ParseQuery();
  }
  // A semicolon is optional after the last statement. Accepting it loads the next token, which
  // ParseNextStatement relies on; without one, the text has to end here.
  if (!Accept(sqltSemicolon)) ParseEnd();
  return command;
}

// ----- Queries -----

std::unique_ptr<TQdbSqlQuery> TSqlParser::ParseQuery() {
  // ORDER BY is read here and not with the SELECT, so it applies to the whole table expression: in
  // SELECT ... UNION SELECT ... ORDER BY Name the combined rows are sorted, not those of the
  // second SELECT.
  auto query = std::make_unique<TQdbSqlQuery>(FCatalog, nullptr, ParseTableExpression());
  if (Accept(sqltOrder)) {
    ExpectToken(sqltBy);
    do {
      query->SortOrder().Add(ParseSortSpecification());
    } while (Accept(sqltComma));
  }
  return query;
}

void TSqlParser::ParseCorresponding(bool& All, TQdbCorrespondingFields& Fields) {
  All = Accept(sqltAll);
  if (!Accept(sqltCorresponding) || !Accept(sqltBy)) return;
  // Fields is set only when a BY list follows; otherwise it stays empty, which lets the caller
  // tell that no columns were named.
  Fields.emplace();
  ExpectToken(sqltLeftParenthesis);
  do {
    std::u16string name = ParseName();
    // For a qualified name only the part behind the dot is kept, so Books.Title adds Title. The
    // columns are matched across two tables, where a table prefix would not fit both.
    if (Accept(sqltDot)) {
      name = FLastTokenString;
      NextToken();
    }
    Fields->push_back(std::move(name));
  } while (Accept(sqltComma));
  ExpectToken(sqltRightParenthesis);
}

// UNION and EXCEPT are handled here and INTERSECT one level below in ParseTableTerm, which makes
// INTERSECT bind tighter: A UNION B INTERSECT C is read as A UNION (B INTERSECT C).
std::unique_ptr<TQdbSqlTableExpression> TSqlParser::ParseTableExpression() {
  // The guard lives as long as this call, so guards pile up with the depth of the recursion. The
  // other methods that call themselves hold one for the same reason.
  TQdbNestingGuard guard;
  auto expression = std::make_unique<TQdbSqlTableExpression>(ParseTableTerm());
  if (Is(sqltUnion) || Is(sqltExcept)) {
    // The kind has to be noted before NextToken, as it is needed again only after the right-hand
    // side has been read.
    const bool isUnion = Is(sqltUnion);
    NextToken();
    bool all = false;
    ParseCorresponding(all, expression->CorrespondingFields());
    expression->SetWithDuplicates(all);
    expression->SetTableExpression(ParseTableExpression(), isUnion);
  }
  return expression;
}

std::unique_ptr<TQdbSqlTableTerm> TSqlParser::ParseTableTerm() {
  TQdbNestingGuard guard;
  auto term = std::make_unique<TQdbSqlTableTerm>(ParseTablePrimitive());
  if (Accept(sqltIntersect)) {
    bool all = false;
    ParseCorresponding(all, term->CorrespondingFields());
    term->SetWithDuplicates(all);
    term->SetTableTerm(ParseTableTerm());
  }
  return term;
}

// A primitive is a bracketed table expression, TABLE with a name, or a SELECT. SELECT is only
// checked here, because ParseSelectExpression consumes it itself.
std::unique_ptr<TQdbSqlTablePrimitive> TSqlParser::ParseTablePrimitive() {
  if (Accept(sqltLeftParenthesis)) {
    auto primitive = std::make_unique<TQdbSqlTableSimplePrimitive>();
    primitive->SetTableExpression(ParseTableExpression());
    ExpectToken(sqltRightParenthesis);
    return primitive;
  }
  if (Accept(sqltTable)) {
    auto primitive = std::make_unique<TQdbSqlTableSimplePrimitive>(FLastTokenString);
    NextToken();
    return primitive;
  }
  CheckToken(sqltSelect);
  return ParseSelectExpression();
}

// Joins dotted parts into one label, so Total.Net is kept as the single text "Total.Net". It
// serves both column labels and table aliases.
std::u16string TSqlParser::ParseLabelName() {
  std::u16string label = ParseName();
  while (Accept(sqltDot)) {
    if (!IsName()) RaiseUnexpectedText(kIdentifierExpected);
    label += u"." + FLastTokenString;
    NextToken();
  }
  return label;
}

std::unique_ptr<TQdbSqlSelectExpression> TSqlParser::ParseSelectExpression() {
  // The clauses are tried in one fixed order: TOP, DISTINCT, elements, FROM, WHERE, GROUP BY,
  // HAVING. A clause in another place is not accepted here and surfaces as an unexpected token in
  // a later check.
  ExpectToken(sqltSelect);
  auto select = std::make_unique<TQdbSqlSelectExpression>();
  if (Accept(sqltTop)) select->SetTopCount(ParseInteger(25));
  select->SetDistinct(Accept(sqltDistinct));
  if (Accept(sqltAsterisk)) {
    select->AddSelectElement(std::make_unique<TQdbSqlSelectElement>());
  } else {
    do {
      std::unique_ptr<TQdbSqlSelectElement> element;
      if (IsPlainName()) {
        // Telling t.* from t.Title or a plain t takes three tokens. The state is saved before the
        // name; when no asterisk follows the dot, everything is rewound and the element is read as
        // an expression from its start.
        const TScannerState state = SaveState();
        std::u16string table = FLastTokenString;
        NextToken();
        if (Accept(sqltDot) && Accept(sqltAsterisk))
          element = std::make_unique<TQdbSqlSelectElement>(std::move(table));
        else
          RestoreState(state);
      }
      if (!element) element = std::make_unique<TQdbSqlSelectElement>(ParseExpression());
      std::u16string label;
      // A label may follow with or without AS. Without AS it has to start with a plain name, so
      // that the keyword or comma that ends the element is not taken as its label.
      if (Accept(sqltAs)) label = ParseLabelName();
      else if (IsPlainName()) label = ParseLabelName();
      // The reference is taken before the move, because element is null afterwards. Moving the
      // pointer does not move the object, so the label can still be tied to it, provided that
      // select keeps the element.
      const TQdbSqlSelectElement& added = *element;
      select->AddSelectElement(std::move(element));
      if (!label.empty()) select->AddLabelForSelectElement(std::move(label), added);
    } while (Accept(sqltComma));
  }
  ExpectToken(sqltFrom);
  do {
    select->AddTableReference(ParseTableReference());
  } while (Accept(sqltComma));
  if (Accept(sqltWhere)) select->SetSearchCondition(ParseSearchCondition());
  if (Accept(sqltGroup)) {
    ExpectToken(sqltBy);
    do {
      select->AddGroupByExpression(ParseExpression());
    } while (Accept(sqltComma));
  }
  if (Accept(sqltHaving)) select->SetHavingCondition(ParseSearchCondition());
  return select;
}

// Reads one table or bracketed join and then folds each following join around what has been read.
// For A JOIN B ON x JOIN C ON y the first pass builds (A JOIN B), and the second makes that the
// left side of the join with C.
std::unique_ptr<TQdbSqlTableReference> TSqlParser::ParseTableReference() {
  TQdbNestingGuard guard;
  std::unique_ptr<TQdbSqlTableReference> reference;
  if (Accept(sqltLeftParenthesis)) {
    reference = ParseTableReference();
    ExpectToken(sqltRightParenthesis);
  } else {
    reference = std::make_unique<TQdbSqlTableReference>(ParseTableName());
    Accept(sqltAs);
    if (IsName()) reference->SetTableAlias(ParseLabelName());
  }
  for (;;) {
    TQdbJoinType type;
    if (Accept(sqltCross)) {
      type = tjtCrossJoin;
    } else if (Accept(sqltInner)) {
      type = tjtInnerJoin;
    } else if (Is(sqltJoin)) {
      // A bare JOIN means an inner join. The token is not consumed, because the shared
      // ExpectToken(sqltJoin) below needs it.
      type = tjtInnerJoin;
    } else if (Is(sqltLeft) || Is(sqltRight) || Is(sqltFull)) {
      type = Is(sqltLeft) ? tjtLeftOuterJoin : Is(sqltRight) ? tjtRightOuterJoin : tjtFullOuterJoin;
      NextToken();
      Accept(sqltOuter);
    } else {
      return reference;
    }
    ExpectToken(sqltJoin);
    auto join = std::make_unique<TQdbSqlTableReference>();
    join->SetJoinType(type);
    join->SetTableReferenceLeft(std::move(reference));
    // The right side is read by the same method, so it may take further joins itself. With A JOIN
    // B ON x it stops at ON. A cross join has no ON to stop at, so A CROSS JOIN B JOIN C ON y
    // becomes A CROSS JOIN (B JOIN C ON y).
    join->SetTableReferenceRight(ParseTableReference());
    if (type != tjtCrossJoin) {
      ExpectToken(sqltOn);
      auto on = ParseSearchCondition();
      on->Optimize();
      join->SetJoinCondition(std::move(on));
    }
    reference = std::move(join);
  }
}

std::unique_ptr<TQdbSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  // The token's text is taken whatever its kind, so ORDER BY 2 hands on the column text "2".
  // Behind a dot the second part is appended, as in Books.Title.
  std::u16string column = FLastTokenString;
  NextToken();
  if (Accept(sqltDot)) {
    column += u"." + FLastTokenString;
    NextToken();
  }
  const bool descending = Accept(sqltDesc);
  // Ascending is the default, so ASC only has to be consumed and its result is not needed.
  Accept(sqltAsc);
  return std::make_unique<TQdbSqlSortSpecification>(std::move(column), !descending);
}

// ----- Data manipulation -----

std::unique_ptr<TQdbExpression> TSqlParser::ParseColumnReference() {
  // Reads a whole expression and then insists that it is nothing but a column name, which makes
  // columns here follow the same naming rules as in expressions. In SET a = 5 the expression ends
  // at the equal sign, since comparisons belong to predicates.
  auto column = ParseExpression();
  if (!column->IsColumnName()) RaiseUnexpectedText(kNameExpected);
  return column;
}

// Accepts a column list followed by VALUES or a SELECT, and both of these without a column list.
// The two lambdas keep the value list and the source query the same for each form.
std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseInsert() {
  ExpectToken(sqltInto);
  auto insert = std::make_unique<TQdbSqlInsertCommand>(FCatalog, ParseTableName());
  auto parseValues = [&] {
    ExpectToken(sqltLeftParenthesis);
    for (;;) {
      insert->AddValue(ParseExpression());
      if (!Is(sqltComma)) break;
      // Checked at the comma, before another value is read: with two columns, VALUES (1, 2, 3)
      // fails at the comma behind 2. Without a column list the column count is zero and no limit
      // applies here.
      if (insert->ColumnCount() > 0 && insert->ValueCount() == insert->ColumnCount())
        RaiseSqlError(TQdbEngineCode::TooManyValues, {});
      NextToken();
    }
    ExpectToken(sqltRightParenthesis);
  };
  auto parseSource = [&] {
    CheckToken(sqltSelect);
    auto query = ParseQuery();
    // The query gets a plain pointer to its parent. It stays valid when the method returns,
    // because returning the unique_ptr moves only the pointer and not the command.
    query->SetParentCommand(insert.get());
    insert->SetSourceQuery(std::move(query));
  };
  if (Accept(sqltLeftParenthesis)) {
    do {
      insert->AddColumn(ParseColumnReference());
    } while (Accept(sqltComma));
    ExpectToken(sqltRightParenthesis);
    if (Accept(sqltValues)) {
      if (Is(sqltLeftParenthesis)) parseValues();
      else if (Is(sqltSelect)) parseSource();
    } else if (Is(sqltSelect)) {
      parseSource();
    } else {
      RaiseUnexpectedToken(sqltValues);
    }
  } else if (Accept(sqltValues)) {
    if (Is(sqltSelect)) parseSource();
    else parseValues();
  } else {
    if (!Is(sqltSelect)) RaiseUnexpectedToken(sqltLeftParenthesis);
    parseSource();
  }
  return insert;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseUpdate() {
  auto update = std::make_unique<TQdbSqlUpdateCommand>(FCatalog, ParseTableName());
  ExpectToken(sqltSet);
  // Each pass adds one column and then exactly one subquery or expression, so columns and new
  // values match by order. A bracket right behind the equal sign is taken as a subquery and has to
  // open with SELECT.
  do {
    update->AddColumn(ParseColumnReference());
    ExpectToken(sqltEqual);
    if (Accept(sqltLeftParenthesis)) {
      CheckToken(sqltSelect);
      auto query = ParseQuery();
      query->SetParentCommand(update.get());
      update->AddSubQuery(std::move(query));
      ExpectToken(sqltRightParenthesis);
    } else {
      update->AddExpression(ParseExpression());
    }
  } while (Accept(sqltComma));
  if (Accept(sqltWhere)) update->SetSearchCondition(ParseSearchCondition());
  return update;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseDelete() {
  ExpectToken(sqltFrom);
  auto command = std::make_unique<TQdbSqlDeleteCommand>(FCatalog, ParseTableName());
  if (Accept(sqltWhere)) command->SetSearchCondition(ParseSearchCondition());
  return command;
}

// ----- Data definition -----

bool TSqlParser::ParseTableOptions(TQdbSqlTableDefinitionCommand& Table,
                                   TQdbEncryptionMethod& Method) {
  // Method comes in with the caller's default and is changed only by ENCRYPTION; the answer tells
  // whether that option was given. The options may come in any order, and a repeated one replaces
  // the earlier value.
  bool encryption = false;
  bool password = false;
  for (;;) {
    if (Accept(sqltCollate)) {
      CheckToken(sqltIdentifier);
      Table.SetLanguage(FLastTokenString);
      NextToken();
    } else if (Accept(sqltEncryption)) {
      if (!Is(sqltIdentifier) && !Is(sqltString)) RaiseUnexpectedToken(sqltString);
      if (!FindEncryptionName(FLastTokenString, Method))
        RaiseSqlError(TQdbEngineCode::UnknownIdentifier, FLastTokenString);
      encryption = true;
      NextToken();
    } else if (Accept(sqltLevel)) {
      Table.SetLevel(static_cast<int16_t>(ParseInteger(25)));
    } else if (Accept(sqltPassword)) {
      CheckToken(sqltString);
      Table.SetKey(FLastTokenString);
      password = true;
      NextToken();
    } else {
      break;
    }
  }
  // Checked after the loop, since PASSWORD may stand before or behind ENCRYPTION. A real method
  // needs a password, and a password needs a real method; either one alone is an error.
  const bool plain = Method == temDefault || Method == temNone;
  if (!plain && !password) RaiseUnexpectedToken(sqltPassword);
  if (plain && password) RaiseUnexpectedToken(sqltEncryption);
  return encryption;
}

// Answers the names as one text joined by commas, so (Id, Name) gives "Id,Name". At least one name
// is required.
std::u16string TSqlParser::ParseNameList() {
  ExpectToken(sqltLeftParenthesis);
  if (!IsPlainName()) RaiseUnexpectedText(kIdentifierExpected);
  std::u16string names;
  do {
    if (!names.empty()) names += u",";
    names += ParsePlainName();
  } while (Accept(sqltComma));
  ExpectToken(sqltRightParenthesis);
  return names;
}

// Answers false without consuming a token when no constraint starts here, so callers can go on to
// read a column definition or report their own error.
bool TSqlParser::ParseConstraint(TQdbSqlTableDefinitionCommand& Table, const std::u16string& Name) {
  if (Accept(sqltCheck)) {
    auto check = std::make_unique<TQdbSqlCheckConstraint>(Name);
    ExpectToken(sqltLeftParenthesis);
    check->SetSearchCondition(ParseSearchCondition());
    ExpectToken(sqltRightParenthesis);
    Table.AddCheck(std::move(check));
  } else if (Accept(sqltPrimary) || Is(sqltUnique)) {
    // PRIMARY was consumed by the condition above, while UNIQUE was only looked at. For PRIMARY
    // KEY the token is now KEY, so Accept fails and primary is true; for UNIQUE it succeeds and
    // primary is false.
    const bool primary = !Accept(sqltUnique);
    if (primary) ExpectToken(sqltKey);
    Table.AddCandidateKey(std::make_unique<TQdbCandidateKeyDef>(Name, ParseNameList(), primary));
  } else if (Accept(sqltForeign)) {
    ExpectToken(sqltKey);
    const std::u16string columns = ParseNameList();
    ExpectToken(sqltReferences);
    const std::u16string parent = ParsePlainName();
    // Without a bracket the list of parent columns is passed on as an empty text.
    const std::u16string parentColumns = Is(sqltLeftParenthesis) ? ParseNameList() : std::u16string();
    TQdbReferentialAction onDelete = traNone;
    TQdbReferentialAction onUpdate = traNone;
    // ON DELETE and ON UPDATE may come in either order, and one left out keeps traNone. The target
    // variable is chosen before NextToken, because afterwards the token no longer tells which of
    // the two was meant.
    while (Accept(sqltOn)) {
      if (!Is(sqltDelete) && !Is(sqltUpdate)) RaiseUnexpectedToken(sqltDelete);
      TQdbReferentialAction& action = Is(sqltDelete) ? onDelete : onUpdate;
      NextToken();
      if (Accept(sqltCascade)) {
        action = traCascade;
      } else if (Accept(sqltNo)) {
        ExpectToken(sqltAction);
        action = traNone;
      } else {
        RaiseUnexpectedToken(sqltCascade);
      }
    }
    // Both actions have the same type, so the compiler would not notice if they were swapped;
    // onUpdate goes before onDelete.
    Table.AddForeignKey(
        TQdbForeignKeyDef::CreateStr(Name, columns, parent, parentColumns, onUpdate, onDelete));
  } else {
    return false;
  }
  return true;
}

// Reads the type with its parameters for column definitions and also for CAST, which passes an
// empty column name. SetStringParam is one slot with a meaning that depends on the type: a
// collation, the name behind a link or relation, or the list of enum names.
std::unique_ptr<TQdbSqlColumnDefinition> TSqlParser::ParseDataType(std::u16string ColumnName) {
  if (!Is(sqltIdentifier)) RaiseUnexpectedText(kIdentifierExpected);
  TQdbSqlType type;
  if (!FindSqlTypeName(FLastTokenString, type)) RaiseUnexpectedToken(sqltDataType);
  NextToken();
  auto definition = std::make_unique<TQdbSqlColumnDefinition>(std::move(ColumnName), type);
  switch (type) {
    case sqlDouble:
      Accept(sqltPrecision);
      if (Accept(sqltLeftParenthesis)) {
        definition->SetPrecision(ParseInteger(25));
        ExpectToken(sqltRightParenthesis);
      }
      break;
    case sqlChar: case sqlVarChar: case sqlWChar: case sqlVarWChar:
      // Character types must state their size, while the brackets of double and time are optional.
      ExpectToken(sqltLeftParenthesis);
      definition->SetSize(ParseInteger(25));
      ExpectToken(sqltRightParenthesis);
      if (Accept(sqltCollate)) {
        CheckToken(sqltIdentifier);
        definition->SetStringParam(FLastTokenString);
        NextToken();
      }
      break;
    case sqlTime:
      if (Accept(sqltLeftParenthesis)) {
        definition->SetPrecision(ParseInteger(25));
        ExpectToken(sqltRightParenthesis);
      }
      break;
    case sqlAutoInc:
      if (Accept(sqltLeftParenthesis)) {
        // Three forms are accepted: a string, a string and a number, or a number alone. The string
        // goes to the string parameter and the number to the precision.
        if (Is(sqltString)) {
          definition->SetStringParam(FLastTokenString);
          NextToken();
          Accept(sqltComma);
          if (Is(sqltNumber)) definition->SetPrecision(ParseInteger(25));
        } else if (Is(sqltNumber)) {
          definition->SetPrecision(ParseInteger(25));
        } else {
          RaiseUnexpectedToken(sqltString);
        }
        ExpectToken(sqltRightParenthesis);
      }
      if (Accept(sqltNot)) ExpectToken(sqltNull);
      definition->SetMayBeNull(Accept(sqltUnique));
      return definition;
    case sqlLink: case sqlRelation:
      ExpectToken(sqltLeftParenthesis);
      definition->SetStringParam(ParsePlainName());
      ExpectToken(sqltRightParenthesis);
      break;
    case sqlEnum: {
      ExpectToken(sqltLeftParenthesis);
      std::u16string names;
      // Collects names up to the first token that is not a plain name, so (red, green) is stored
      // as "red,green". The closing bracket is checked only after the loop.
      while (IsPlainName()) {
        if (!names.empty()) names += u",";
        names += ParsePlainName();
        Accept(sqltComma);
      }
      ExpectToken(sqltRightParenthesis);
      definition->SetStringParam(std::move(names));
      break;
    }
    default:
      break;
  }
  if (Accept(sqltNot)) {
    ExpectToken(sqltNull);
    definition->SetMayBeNull(false);
  }
  return definition;
}

std::unique_ptr<TQdbSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
  auto definition = ParseDataType(ParseName());
  // DEFAULT and SET both take an expression and differ only in the flag passed with it, which has
  // to be read before the keyword is consumed.
  if (Is(sqltDefault) || Is(sqltSet)) {
    const bool isDefault = Is(sqltDefault);
    NextToken();
    definition->SetExpression(ParseExpression(), isDefault);
  }
  return definition;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseCreateTable() {
  auto create = std::make_unique<TQdbSqlCreateTableCommand>(FCatalog, ParseTableName());
  TQdbEncryptionMethod method = temDefault;
  ParseTableOptions(*create, method);
  // The method is set even when no ENCRYPTION was given; it is then still temDefault.
  create->SetSecurityLevel(method);
  ExpectToken(sqltLeftParenthesis);
  // A plain name starts a column; anything else has to be a constraint, with or without CONSTRAINT
  // and a name in front. Columns and constraints may be mixed.
  while (!Is(sqltRightParenthesis)) {
    if (IsPlainName()) {
      create->AddColumnDefinition(ParseColumnDefinition());
    } else {
      std::u16string name;
      const bool named = Accept(sqltConstraint);
      if (named) name = ParsePlainName();
      if (!ParseConstraint(*create, name))
        named ? RaiseUnexpectedToken(sqltPrimary) : RaiseUnexpectedText(kIdentifierExpected);
    }
    if (!Accept(sqltComma)) break;
  }
  ExpectToken(sqltRightParenthesis);
  return create;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseAlterTable() {
  ExpectToken(sqltTable);
  auto alter = std::make_unique<TQdbSqlAlterTableCommand>(FCatalog, FLastTokenString);
  NextToken();
  TQdbEncryptionMethod method = temNone;
  // Unlike CREATE TABLE, the method is passed on only when ENCRYPTION was written, so that leaving
  // it out is not taken as a request for temNone.
  if (ParseTableOptions(*alter, method)) alter->SetEncryptionMethod(method);
  // AddColumnAction encodes the kind of change in its two arguments. An empty name with a
  // definition adds a column, a name with nullptr drops it, and a name with a definition changes
  // it. The loop ends at the first token that starts no action, and ParseStatement then checks
  // that the statement ends there.
  for (;;) {
    if (Accept(sqltAdd)) {
      std::u16string name;
      if (Accept(sqltConstraint)) name = ParsePlainName();
      Accept(sqltColumn);
      if (!ParseConstraint(*alter, name)) {
        if (!IsName()) RaiseUnexpectedText(kIdentifierExpected);
        alter->AddColumnAction(u"", ParseColumnDefinition());
      }
    } else if (Accept(sqltDrop)) {
      if (Accept(sqltConstraint)) {
        alter->AddConstraintNameToDelete(ParsePlainName());
      } else {
        Accept(sqltColumn);
        alter->AddColumnAction(ParseName(), nullptr);
      }
    } else if (Accept(sqltModify)) {
      Accept(sqltColumn);
      auto definition = ParseColumnDefinition();
      // The name is copied out first. Reading it within the call could happen after the definition
      // has been moved, as the order in which arguments are evaluated is not fixed.
      std::u16string name = definition->ColumnName();
      alter->AddColumnAction(std::move(name), std::move(definition));
    } else if (Accept(sqltRename)) {
      Accept(sqltColumn);
      std::u16string oldName = ParseName();
      ExpectToken(sqltTo);
      // A rename is a definition that carries only the new name; sqlNone stands in place of a
      // type.
      alter->AddColumnAction(std::move(oldName),
                             std::make_unique<TQdbSqlColumnDefinition>(ParseName(), sqlNone));
    } else {
      return alter;
    }
    Accept(sqltComma);
  }
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseCreateIndex(bool Unique) {
  std::u16string index = ParseName();
  ExpectToken(sqltOn);
  auto create = std::make_unique<TQdbSqlCreateIndexCommand>(FCatalog, ParseName(), std::move(index),
                                                            Unique);
  ExpectToken(sqltLeftParenthesis);
  // Each entry is read like an ORDER BY item, so a column may carry ASC or DESC. The loop stops at
  // the first token that is not a name, and the bracket check then reports anything unexpected.
  while (IsName()) {
    create->AddSortSpecification(ParseSortSpecification());
    Accept(sqltComma);
  }
  ExpectToken(sqltRightParenthesis);
  return create;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseCreateFulltextIndex() {
  std::u16string index = ParseName();
  ExpectToken(sqltOn);
  auto create =
      std::make_unique<TQdbSqlCreateFulltextIndexCommand>(FCatalog, ParseName(), std::move(index));
  ExpectToken(sqltLeftParenthesis);
  while (Is(sqltIdentifier)) {
    create->FieldNames().push_back(FLastTokenString);
    NextToken();
    Accept(sqltComma);
  }
  ExpectToken(sqltRightParenthesis);
  ExpectToken(sqltDictionary);
  CheckToken(sqltIdentifier);
  create->SetDictionaryName(FLastTokenString);
  NextToken();
  // CREATE and UPDATE are optional but have to come in this order, since each is tried once.
  create->SetCreateDictionary(Accept(sqltCreate));
  create->SetUpdateDictionary(Accept(sqltUpdate));
  // "separators" is recognised by its text, as it arrives as an ordinary identifier and not as a
  // token type of its own.
  if (Is(sqltIdentifier) && CompareTextBuiltIn(FLastTokenString, u"separators") == 0) {
    NextToken();
    CheckToken(sqltString);
    create->SetSeparators(FLastTokenString);
    NextToken();
  }
  return create;
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseDrop() {
  // An empty index name tells the command that the table itself is to be dropped. For an index the
  // form is table.index, as in DROP INDEX Books.ByTitle.
  if (Accept(sqltTable)) return std::make_unique<TQdbSqlDropCommand>(FCatalog, ParseTableName(), u"");
  if (!Accept(sqltIndex) && !Accept(sqltFulltextIndex)) RaiseUnexpectedToken(sqltTable);
  std::u16string table = ParseTableName();
  ExpectToken(sqltDot);
  return std::make_unique<TQdbSqlDropCommand>(FCatalog, std::move(table), ParseName());
}

std::unique_ptr<TQdbSqlCommand> TSqlParser::ParseUpdateIndex() {
  const bool fulltext = Is(sqltFulltextIndex);
  NextToken();
  std::u16string table = ParseTableName();
  ExpectToken(sqltDot);
  // An asterisk is passed on as the index name "*" in place of a single index.
  std::u16string index = Accept(sqltAsterisk) ? u"*" : ParseName();
  return std::make_unique<TQdbSqlUpdateIndexCommand>(FCatalog, std::move(table), std::move(index),
                                                     fulltext);
}

// ----- Conditions -----

std::unique_ptr<TQdbSearchCondition> TSqlParser::ParseSearchCondition() {
  // OR is read here and AND one level down in ParseBooleanTerm, so a OR b AND c is read as a OR (b
  // AND c).
  TQdbNestingGuard guard;
  auto condition = std::make_unique<TQdbSearchCondition>(ParseBooleanTerm());
  if (Accept(sqltOr)) condition->SetSearchCondition(ParseSearchCondition());
  return condition;
}

std::unique_ptr<TQdbBooleanTerm> TSqlParser::ParseBooleanTerm() {
  TQdbNestingGuard guard;
  auto term = std::make_unique<TQdbBooleanTerm>(ParseBooleanFactor());
  if (Accept(sqltAnd)) term->SetBooleanTerm(ParseBooleanTerm());
  return term;
}

std::unique_ptr<TQdbBooleanFactor> TSqlParser::ParseBooleanFactor() {
  TQdbNestingGuard guard;
  // NOT is only noted here and applied at the end, so it covers a bracketed condition, EXISTS,
  // CONTAINS and a predicate alike.
  const bool isNot = Accept(sqltNot);
  std::unique_ptr<TQdbBooleanFactor> factor;
  if (Is(sqltLeftParenthesis)) {
    // A bracket may open a nested condition or an operand: try the condition first, with a
    // saved state of this attempt's own, and read a predicate when it does not fit.
    const TScannerState state = SaveState();
    // In (a + b) > 3 the attempt reads a + b, finds a bracket where a comparison should be and
    // raises an error. The state is then rewound to the opening bracket, and ParsePredicate reads
    // (a + b) as the left operand.
    try {
      NextToken();
      auto nested = ParseSearchCondition();
      ExpectToken(sqltRightParenthesis);
      factor = TQdbBooleanFactor::CreateSearchCondition(std::move(nested), false);
    } catch (const EQdbEngine& e) {
      // Text that is too deeply nested does not become readable as an operand. Swallowing this
      // error would make each enclosing bracket read its contents a second time and could hide the
      // real cause.
      if (e.Is(TQdbEngineCode::ExpressionTooLongOrNested)) throw;
      RestoreState(state);
    }
  } else if (Accept(sqltExists)) {
    auto exists = std::make_unique<TQdbSqlSubQueryComparison>();
    exists->SetComparisonOperator(tcoExists);
    exists->SetSubQuery(ParseSubQuery());
    factor = std::move(exists);
  } else if (Accept(sqltContains)) {
    factor = ParseContains();
  }
  if (!factor) factor = ParsePredicate();
  // Toggled and not just set, because the predicate may carry a NOT of its own: in NOT a NOT IN
  // (1, 2) the two cancel out.
  if (isNot) factor->SetIsNot(!factor->IsNot());
  return factor;
}

std::unique_ptr<TQdbBooleanFactor> TSqlParser::ParsePredicate() {
  auto factor = std::make_unique<TQdbBooleanFactor>();
  factor->SetExpressionLeft(ParseExpression());
  // This is the NOT between operand and operator, as in a NOT LIKE 'x'; a leading NOT was taken by
  // ParseBooleanFactor.
  if (Accept(sqltNot)) factor->SetIsNot(true);
  if (Accept(sqltBetween)) {
    factor->SetComparisonOperator(tcoBetween);
    // The lower bound goes to ExpressionRightEx and the upper one to ExpressionRight. The AND
    // between them is consumed here, so in a BETWEEN 1 AND 5 AND b = 2 only the second AND reaches
    // ParseBooleanTerm.
    factor->SetExpressionRightEx(ParseExpression());
    ExpectToken(sqltAnd);
    factor->SetExpressionRight(ParseExpression());
    return factor;
  }
  if (Accept(sqltIn)) {
    // Whether a subquery or a list of values follows shows only behind the bracket. For a SELECT
    // the state goes back to the bracket, because ParseSubQuery expects to read it itself.
    const TScannerState state = SaveState();
    ExpectToken(sqltLeftParenthesis);
    if (Is(sqltSelect)) {
      RestoreState(state);
      auto in = std::make_unique<TQdbSqlSubQueryComparison>();
      // The subquery form needs another class, so the left operand is moved over from factor. The
      // NOT flag has to be copied as well, or NOT IN would turn into IN.
      in->SetExpressionLeft(factor->ExtractExpressionLeft());
      in->SetIsNot(factor->IsNot());
      in->SetComparisonOperator(tcoIn);
      in->SetSubQuery(ParseSubQuery());
      return in;
    }
    auto values = std::make_unique<TQdbSqlValueSet>();
    do {
      values->AddExpression(ParseExpression());
    } while (Accept(sqltComma));
    ExpectToken(sqltRightParenthesis);
    factor->SetComparisonOperator(tcoIn);
    factor->SetValueSet(std::move(values));
    return factor;
  }
  if (Accept(sqltIs)) {
    // IS NOT NULL has an operator of its own and leaves the NOT flag alone.
    const bool isNotNull = Accept(sqltNot);
    ExpectToken(sqltNull);
    factor->SetComparisonOperator(isNotNull ? tcoIsNotNull : tcoIsNull);
    return factor;
  }
  TQdbComparisonOperator op = tcoNone;
  switch (FLastTokenType) {
    case sqltEqual: op = tcoEqual; break;
    case sqltEqualOrGreater: op = tcoGreaterOrEqual; break;
    case sqltEqualOrLess: op = tcoLessOrEqual; break;
    case sqltGreater: op = tcoGreater; break;
    case sqltHas: op = tcoHas; break;
    case sqltLess: op = tcoLess; break;
    case sqltLike: op = tcoLike; break;
    case sqltNotEqual: op = tcoUnequal; break;
    default: RaiseUnexpectedToken(sqltEqual);
  }
  NextToken();
  if (Is(sqltAll) || Is(sqltAny) || Is(sqltSome)) {
    auto quantified = std::make_unique<TQdbSqlSubQueryComparison>();
    // ANY and SOME mean the same and both leave the flag false. It has to be read before the word
    // is consumed.
    quantified->SetIsAll(Is(sqltAll));
    NextToken();
    quantified->SetExpressionLeft(factor->ExtractExpressionLeft());
    quantified->SetIsNot(factor->IsNot());
    quantified->SetComparisonOperator(op);
    quantified->SetSubQuery(ParseSubQuery());
    return quantified;
  }
  factor->SetComparisonOperator(op);
  factor->SetExpressionRight(ParseExpression());
  if (op == tcoLike && Accept(sqltEscape)) {
    CheckToken(sqltString);
    // The escape has to be exactly one UTF-16 unit; an empty string is refused too, which is what
    // makes reading index 0 below valid.
    if (FLastTokenString.size() != 1)
      RaiseSqlError(TQdbEngineCode::ExpressionSyntaxError, FLastTokenString);
    factor->SetLikeEscapeChar(FLastTokenString[0]);
    NextToken();
  }
  return factor;
}

std::unique_ptr<TQdbBooleanFactor> TSqlParser::ParseContains() {
  ExpectToken(sqltLeftParenthesis);
  if (!Is(sqltString) && !Is(sqltParameter)) RaiseUnexpectedToken(sqltString);
  auto predicate = std::make_unique<TQdbSqlFulltextPredicate>();
  predicate->SetExpressionLeft(ParseExpression());
  ExpectToken(sqltIn);
  if (Is(sqltRightParenthesis)) predicate->AddSearchColumn(u"", u"");
  while (!Is(sqltRightParenthesis)) {
    if (Accept(sqltAsterisk)) {
      predicate->AddSearchColumn(u"", u"");
    } else {
      const std::u16string name = ParsePlainName();
      if (!Accept(sqltDot)) {
        predicate->AddSearchColumn(u"", name);
      } else if (Accept(sqltAsterisk)) {
        predicate->AddSearchColumn(name, u"");
      } else {
        predicate->AddSearchColumn(name, FLastTokenString);
        NextToken();
      }
    }
    if (!Accept(sqltComma)) break;
  }
  ExpectToken(sqltRightParenthesis);
  return predicate;
}

std::shared_ptr<TQdbSqlQuery> TSqlParser::ParseSubQuery() {
  // Consumes both brackets itself, so callers must leave the opening one as the current token.
  ExpectToken(sqltLeftParenthesis);
  CheckToken(sqltSelect);
  std::shared_ptr<TQdbSqlQuery> query = ParseQuery();
  ExpectToken(sqltRightParenthesis);
  return query;
}

// ----- Expressions -----

std::unique_ptr<TQdbExpression> TSqlParser::ParseExpression() {
  // Plus and minus are read here, and the stronger operators in ParseTerm. The whole rest is read
  // before the operator is set: for 10 - 4 + 3 the rest is 4 + 3, which is inverted to 4 - 3, so
  // the result is 10 - 1 = 9.
  TQdbNestingGuard guard;
  auto expression = std::make_unique<TQdbExpression>(ParseTerm());
  if (Is(sqltPlus) || Is(sqltMinus)) {
    const bool minus = Is(sqltMinus);
    NextToken();
    auto rest = ParseExpression();
    // The chain nests to the right: a - b + c is read as a - (b - c).
    if (minus) rest->InvertOperation();
    expression->SetBinaryOperator(minus ? dboMinus : dboPlus);
    expression->SetExpression(std::move(rest));
  }
  return expression;
}

std::unique_ptr<TQdbTerm> TSqlParser::ParseTerm() {
  TQdbNestingGuard guard;
  auto term = std::make_unique<TQdbTerm>(ParseFactor());
  // Each pass adds one operator and one factor. For 24 / 4 * 2 the first pass builds 24 / 4; the
  // second puts that in a bracket and multiplies by 2, giving 12, where grouping to the right
  // would give 24 / 8 = 3.
  for (;;) {
    TQdbDataBinaryOperator op;
    switch (FLastTokenType) {
      case sqltAsterisk: op = dboMultiply; break;
      case sqltDivisor: op = dboDivide; break;
      case sqltDiv: op = dboDiv; break;
      case sqltMod: op = dboMod; break;
      default: return term;
    }
    NextToken();
    auto next = std::make_unique<TQdbTerm>(ParseFactor());
    // The chain of a term groups to the right when evaluated; a / b / c means (a / b) / c,
    // so what was read so far becomes a bracketed factor once it has two factors.
    if (term->Term() != nullptr) {
      auto bracket = TQdbSimpleFactor::CreateExpression(std::make_unique<TQdbExpression>(std::move(term)));
      term = std::make_unique<TQdbTerm>(std::move(bracket));
    }
    term->SetOp(op);
    term->SetTerm(std::move(next));
  }
}

std::unique_ptr<TQdbSimpleFactor> TSqlParser::ParseNumber() {
  std::u16string text = FLastTokenString;
  // With local formats allowed the decimal separator is turned into a point, so 4,5 becomes 4.5
  // where the separator is a comma. The tests below and the stored literal use this text.
  if (FAllowLocalFormats) std::replace(text.begin(), text.end(), FormatSettings().DecimalSeparator, u'.');
  int16_t columnType;
  // The order of the tests matters: a date with time such as 1.2.2020_12:30 also has two points
  // and a colon, so the underscore is looked for first. After that, 1.2.2020 is a date, 12:30 a
  // time, 42 an integer and 4.5 a float. Whole numbers beyond 64 bits become floats as well.
  if (text.find(u'_') != std::u16string::npos) columnType = ctDateTime;
  else if (std::count(text.begin(), text.end(), u'.') == 2) columnType = ctDate;
  else if (text.find(u':') != std::u16string::npos) columnType = ctTime;
  else {
    int64_t whole = 0;
    columnType = TryStrToInt64W(text, whole) ? int16_t(ctInt64) : int16_t(ctFloat);
  }
  // The value is converted only to see whether the text is valid, and the result is dropped, since
  // the literal keeps its text. Errors are raised again while the current token is still this
  // number, so its original text can be reported.
  try {
    TQdbDataValue value;
    const TQdbDataType* type = nullptr;
    LiteralTextToValue(text, columnType, value, false, type);
  } catch (const EQdbEngine& e) {
    RaiseSqlError(e.Code(), FLastTokenString);
  }
  NextToken();
  return TQdbSimpleFactor::CreateLiteral(std::move(text), columnType);
}

std::unique_ptr<TQdbSimpleFactor> TSqlParser::ParseColumnName(std::u16string FirstPart) {
  // The first part has already been consumed by the caller. Path and extension are removed only
  // when a dot follows and the part is thus a table: "lib/Books.dat".Title becomes Books.Title,
  // while a name on its own stays unchanged.
  if (!Accept(sqltDot)) return TQdbSimpleFactor::CreateColumnReference(std::move(FirstPart));
  if (!IsName()) RaiseUnexpectedText(kNameExpected);
  std::u16string name = TableOfColumnReference(std::move(FirstPart)) + u"." + FLastTokenString;
  NextToken();
  return TQdbSimpleFactor::CreateColumnReference(std::move(name));
}

std::unique_ptr<TQdbFactor> TSqlParser::ParseFactor() {
  TQdbNestingGuard guard;
  // One sign may stand before a factor. It is kept aside until the factor has been built and is
  // then set on it, whichever branch built it.
  TSqlFactorSign sign = sfsNone;
  if (Accept(sqltPlus)) sign = sfsPlus;
  else if (Accept(sqltMinus)) sign = sfsMinus;
  std::unique_ptr<TQdbFactor> factor;
  switch (FLastTokenType) {
    case sqltCase:
      factor = ParseCase();
      break;
    case sqltLeftParenthesis: {
      NextToken();
      auto inner = ParseExpression();
      ExpectToken(sqltRightParenthesis);
      factor = TQdbSimpleFactor::CreateExpression(std::move(inner));
      break;
    }
    case sqltTrue: case sqltFalse:
      factor = TQdbSimpleFactor::CreateLiteral(FLastTokenString, ctBoolean);
      NextToken();
      break;
    case sqltNull:
      factor = TQdbSimpleFactor::CreateLiteral(u"NULL", ctNull);
      NextToken();
      break;
    case sqltNumber:
      factor = ParseNumber();
      break;
    case sqltParameter: {
      auto parameter = std::make_unique<TQdbSimpleFactor>();
      parameter->SetParameterName(FLastTokenString);
      NextToken();
      factor = std::move(parameter);
      break;
    }
    case sqltString: {
      // One character above 255 is enough to make the literal a wide string; otherwise it is typed
      // ctString.
      const bool wide = std::any_of(FLastTokenString.begin(), FLastTokenString.end(),
                                    [](char16_t ch) { return ch > 255; });
      factor = TQdbSimpleFactor::CreateLiteral(FLastTokenString, wide ? ctWideString : ctString);
      NextToken();
      break;
    }
    // A name that arrives as this token type goes straight to the column reference, so it is not
    // compared with the literal keywords and function names as an identifier is.
    case sqltReference: {
      std::u16string name = FLastTokenString;
      NextToken();
      factor = ParseColumnName(std::move(name));
      break;
    }
    case sqltIdentifier: {
      std::u16string name = FLastTokenString;
      // Stays -1 unless the identifier is one of the three words. Each of them has to be followed
      // by a string, as in DATE '1.2.2020', and the literal takes its type from the word.
      int16_t dateType = -1;
      if (CompareTextBuiltIn(name, u"DATE") == 0) dateType = ctDate;
      else if (CompareTextBuiltIn(name, u"TIME") == 0) dateType = ctTime;
      else if (CompareTextBuiltIn(name, u"TIMESTAMP") == 0) dateType = ctDateTime;
      if (dateType >= 0) {
        NextToken();
        CheckToken(sqltString);
        factor = TQdbSimpleFactor::CreateLiteral(FLastTokenString, dateType);
        NextToken();
        break;
      }
      const TQdbDataFunc* dataFunc = nullptr;
      // The SQL functions are searched first, then the data functions, and only a name found in
      // neither is a column. A column that shares its name with a function is therefore read as
      // the function here.
      if (const int index = FindSqlFunctionName(name); index >= 0) {
        NextToken();
        auto call = std::make_unique<TQdbSimpleFactor>();
        call->SetSqlFunction(ParseSqlFunction(index));
        factor = std::move(call);
      } else if (TQdbDataFunc::FindDataFunc(name, dataFunc)) {
        NextToken();
        auto call = std::make_unique<TQdbSimpleFactor>();
        call->SetSqlFunction(ParseDataFunction(*dataFunc));
        factor = std::move(call);
      } else {
        NextToken();
        factor = ParseColumnName(std::move(name));
      }
      break;
    }
    default:
      RaiseUnexpectedText(kIdentifierExpected);
  }
  factor->SetSign(sign);
  return factor;
}

std::unique_ptr<TQdbFactor> TSqlParser::ParseCase() {
  ExpectToken(sqltCase);
  auto operation = std::make_unique<TQdbSqlCaseOperation>();
  std::unique_ptr<TQdbExpression> operand;
  // An expression before the first WHEN makes this the short form, CASE x WHEN 1 THEN ..., in
  // which the WHEN parts are values and not conditions.
  if (!Is(sqltWhen)) operand = ParseExpression();
  ExpectToken(sqltWhen);
  do {
    if (operand) {
      auto equal = std::make_unique<TQdbBooleanFactor>();
      // The operand is written once but needed in each WHEN, and each factor owns its operands, so
      // it is cloned every time.
      equal->SetExpressionLeft(operand->Clone());
      equal->SetExpressionRight(ParseExpression());
      operation->AddWhenCondition(TQdbSearchCondition::CreateFactor(std::move(equal)));
    } else {
      operation->AddWhenCondition(ParseSearchCondition());
    }
    ExpectToken(sqltThen);
    operation->AddThenExpression(ParseExpression());
  } while (Accept(sqltWhen));
  // ELSE is stored as one more THEN expression without a condition: two WHEN parts with ELSE give
  // two conditions and three expressions.
  if (Accept(sqltElse)) operation->AddThenExpression(ParseExpression());
  ExpectToken(sqltEnd);
  return operation;
}

std::unique_ptr<TQdbFunction> TSqlParser::ParseDataFunction(const TQdbDataFunc& DataFunc) {
  auto function = std::make_unique<TQarnuPlFunction>(DataFunc);
  // A function whose minimum is zero parameters is complete with its name, and no bracket is read
  // for it.
  if (DataFunc.MinParams() == 0) return function;
  ExpectToken(sqltLeftParenthesis);
  for (int i = 0; i < DataFunc.MaxParams(); ++i) {
    // With a minimum of 2 and a maximum of 3, a missing comma after the first argument is an
    // error, while after the second it ends the list. A fourth argument is caught by the check for
    // the closing bracket.
    if (i > 0 && !Accept(sqltComma)) {
      if (i < DataFunc.MinParams()) RaiseUnexpectedToken(sqltComma);
      break;
    }
    function->AddArgument(ParseExpression());
  }
  ExpectToken(sqltRightParenthesis);
  return function;
}

// The function name has already been consumed, and TableIndex has to be a valid index as answered
// by FindSqlFunctionName. Functions with a syntax of their own are handled in the switch; the
// others share the plain argument list at the end.
std::unique_ptr<TQdbFunction> TSqlParser::ParseSqlFunction(int TableIndex) {
  const TSqlFunctionName& entry = SqlFunctionNames()[static_cast<size_t>(TableIndex)];
  switch (entry.Id) {
    case sftExtract: {
      ExpectToken(sqltLeftParenthesis);
      if (!Is(sqltIdentifier)) RaiseUnexpectedText(kIdentifierExpected);
      static constexpr struct {
        const char16_t* Part;
        TFunctionId Id;
      } kParts[] = {{u"year", sftExtractYear},         {u"month", sftExtractMonth},
                    {u"day", sftExtractDay},           {u"weekday", sftExtractWeekDay},
                    {u"weekdayname", sftExtractWeekDayName}, {u"week", sftExtractWeek},
                    {u"hour", sftExtractHour},         {u"minute", sftExtractMinute},
                    {u"second", sftExtractSecond},     {u"millisecond", sftExtractMillisecond}};
      // The part is not kept as an argument but selects the function: EXTRACT(year FROM d) becomes
      // sftExtractYear with d as its only argument.
      TFunctionId id = sftNone;
      for (const auto& part : kParts)
        if (CompareTextBuiltIn(FLastTokenString, part.Part) == 0) id = part.Id;
      if (id == sftNone) RaiseSqlError(TQdbEngineCode::UnknownIdentifier, FLastTokenString);
      NextToken();
      ExpectToken(sqltFrom);
      auto function = std::make_unique<TSqlStdFunction>(id);
      function->AddArgument(ParseExpression());
      ExpectToken(sqltRightParenthesis);
      return function;
    }
    case sftSubString: {
      ExpectToken(sqltLeftParenthesis);
      auto function = std::make_unique<TSqlStdFunction>(sftSubString);
      function->AddArgument(ParseExpression());
      ExpectToken(sqltFrom);
      function->AddArgument(ParseExpression());
      // The length is optional, so the function ends up with two or three arguments.
      if (Accept(sqltFor)) function->AddArgument(ParseExpression());
      else if (!Is(sqltRightParenthesis)) RaiseUnexpectedToken(sqltFor);
      ExpectToken(sqltRightParenthesis);
      return function;
    }
    case sftTrim: {
      ExpectToken(sqltLeftParenthesis);
      TFunctionId id = sftTrimBoth;
      std::unique_ptr<TQdbExpression> trimText;
      if (Is(sqltBoth) || Is(sqltLeading) || Is(sqltTrailing)) {
        id = Is(sqltBoth) ? sftTrimBoth : Is(sqltLeading) ? sftTrimLeading : sftTrimTrailing;
        NextToken();
        // The text to trim may be left out, as in TRIM(LEADING FROM a), and a space is then used.
        // Only a string literal is recognised in this place.
        if (Is(sqltString)) trimText = ParseExpression();
        ExpectToken(sqltFrom);
      }
      if (!trimText) trimText = TQdbExpression::CreateLiteral(u" ", ctWideString);
      auto function = std::make_unique<TSqlStdFunction>(id);
      // The arguments are stored in the opposite order to the SQL text: first the value, then the
      // characters to trim.
      function->AddArgument(ParseExpression());
      function->AddArgument(std::move(trimText));
      ExpectToken(sqltRightParenthesis);
      return function;
    }
    case sftCast: {
      ExpectToken(sqltLeftParenthesis);
      // The value comes first in the text, but the function needs the target type when it is
      // created, so the value is held back until the type has been read.
      auto value = ParseExpression();
      ExpectToken(sqltAs);
      auto function = std::make_unique<TSqlCastFunction>(ParseDataType(u""));
      function->AddArgument(std::move(value));
      ExpectToken(sqltRightParenthesis);
      return function;
    }
    case sftCurrentRecordId: {
      // The catalog is passed on by reference further down, so a parser started without one has to
      // stop here.
      if (FCatalog == nullptr) RaiseSqlError(TQdbEngineCode::TableNotFound, entry.Name);
      ExpectToken(sqltLeftParenthesis);
      auto table = ParseExpression();
      // The table is written like a column reference, which is why it is read as an expression and
      // then checked for being a bare name.
      if (!table->IsColumnName())
        RaiseSqlError(TQdbEngineCode::ExpressionSyntaxError,
                      u"Argument to CurrentRecordId must be a table name literal");
      ExpectToken(sqltRightParenthesis);
      auto function = std::make_unique<TSqlCurrentRecordIdFunction>(*FCatalog);
      function->AddArgument(std::move(table));
      return function;
    }
    default:
      break;
  }
  auto function = std::make_unique<TSqlStdFunction>(entry.Id);
  if (entry.MaxArgs == 0 || !Accept(sqltLeftParenthesis)) return function;
  if (entry.Id == sftCount && Accept(sqltAsterisk)) {
    // COUNT(*) is turned into COUNT(1), which gives the function an ordinary argument that is
    // never null.
    function->AddArgument(TQdbExpression::CreateLiteral(u"1", ctLongInt));
    ExpectToken(sqltRightParenthesis);
    return function;
  }
  do {
    // Checked before each further argument is read: with a maximum of 2, f(a, b, c) fails once the
    // second comma has been accepted.
    if (function->ArgumentCount() == entry.MaxArgs) RaiseUnexpectedToken(sqltRightParenthesis);
    function->AddArgument(ParseExpression());
  } while (Accept(sqltComma));
  // Too few arguments are reported as a missing comma, since another argument would have had to
  // follow at this point.
  if (function->ArgumentCount() < entry.MinArgs) RaiseUnexpectedToken(sqltComma);
  ExpectToken(sqltRightParenthesis);
  return function;
}
