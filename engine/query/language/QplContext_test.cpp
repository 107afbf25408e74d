/*
 * Tests the evaluation context and the compile environment without a real database. Accessor sets
 * are made-up addresses that are only stored and compared, records come from a small class that
 * remembers its set, and a fake catalogue answers for a single relation. The context tests follow
 * object ids, clones and the renewal of records; the environment tests follow lookups as the
 * available relations, languages and member kinds change.
 */
#include "engine/query/language/QplContext.h"

#include <gtest/gtest.h>

#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplRecordAccess.h"

namespace {

// Checks that ids start at 1, that a clone shares the active object but not the object list, and
// that removing an object empties only its own slot.
TEST(QplEvalContext, ObjectIdsAndClones) {
  TQplBuiltInLibrary library;
  TQplLanguageClass cls(u"Thing", u"Ding");
  // The address is never dereferenced: without a record source the context just stores the pointer
  // and hands it back.
  auto* accessors = reinterpret_cast<TQdbAccessorSet*>(0x1000);
  TQplEvalContext context(library, accessors);
  EXPECT_EQ(context.GetObject(1), nullptr);
  EXPECT_EQ(context.AddObject(std::make_unique<TQplObject>(&cls)), 1);
  EXPECT_EQ(context.AddObject(std::make_unique<TQplObject>(&cls)), 2);
  TQplObject* second = context.GetObject(2);
  context.SetActiveObject(second);
  auto clone = context.Clone();
  EXPECT_EQ(&clone->QplLibrary(), &library);
  EXPECT_EQ(clone->AccessorSet(), accessors);
  EXPECT_EQ(clone->ActiveObject(), second);
  // The active object is still owned by the first context; the clone's own list starts empty.
  EXPECT_EQ(clone->ObjectCount(), 0);
  EXPECT_TRUE(context.RemoveObject(2));
  EXPECT_EQ(context.ActiveObject(), nullptr);
  EXPECT_EQ(context.GetObject(2), nullptr);
  // Id 2 is now an emptied slot, while 0 and 3 lie outside the range 1 to 2, which still counts
  // that slot.
  EXPECT_FALSE(context.RemoveObject(2));
  EXPECT_FALSE(context.RemoveObject(0));
  EXPECT_FALSE(context.RemoveObject(3));
  EXPECT_NE(context.GetObject(1), nullptr);
  context.SetAccessors(nullptr);
  EXPECT_EQ(context.AccessorSet(), nullptr);
}

// Records that remember the accessor set they were made for.
class SetRecords : public TQplRecordAccess {
public:
  // The set is kept only for comparison; the overrides below are stubs that no test relies on.
  explicit SetRecords(TQdbAccessorSet* set) : Set(set) {}
  const TQdbDataType* GetColumnValue(TQdbRltnIdx, int, TQdbDataValue&) override { return nullptr; }
  void SetColumnValue(TQdbRltnIdx, int, const TQdbDataValue&, const TQdbDataType*) override {}
  TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx, TQdbConstRecordBytes) override { return {}; }
  TQdbAccessorSet* Set;
};

// Checks that records are made anew whenever the set changes, and that a null set can leave the
// context with no records.
TEST(QplEvalContext, TheRecordAccessFollowsTheAccessorSet) {
  TQplBuiltInLibrary library;
  auto* first = reinterpret_cast<TQdbAccessorSet*>(0x1000);
  auto* second = reinterpret_cast<TQdbAccessorSet*>(0x2000);
  TQplEvalContext context(library, first);
  int made = 0;
  // The counter is captured by reference, so calls through the clone's copy of this source are
  // counted too.
  context.SetRecordSource([&](TQdbAccessorSet* set) {
    ++made;
    return set != nullptr ? std::make_unique<SetRecords>(set) : nullptr;
  });
  ASSERT_NE(context.RecordAccess(), nullptr);
  // The cast is valid because the source above makes nothing but SetRecords.
  EXPECT_EQ(static_cast<SetRecords*>(context.RecordAccess())->Set, first);
  context.SetAccessors(second);
  EXPECT_EQ(static_cast<SetRecords*>(context.RecordAccess())->Set, second);
  // A clone has records of its own for the same set.
  auto clone = context.Clone();
  ASSERT_NE(clone->RecordAccess(), nullptr);
  EXPECT_NE(clone->RecordAccess(), context.RecordAccess());
  EXPECT_EQ(static_cast<SetRecords*>(clone->RecordAccess())->Set, second);
  context.SetAccessors(nullptr);
  EXPECT_EQ(context.RecordAccess(), nullptr);
  // The four calls come from SetRecordSource, SetAccessors with the second set, Clone, and
  // SetAccessors with nullptr, which counts although it made no records.
  EXPECT_EQ(made, 4);
}

// A catalogue of one relation (index 3, "Books") with the columns Title and Year, and the
// enumeration constant "Paperback".
class FakeCatalog : public TQplCatalogLink {
public:
  TQdbRltnIdx FindRltnIdx(std::u16string_view name) override {
    return name == u"Books" ? 3 : 0;
  }
  int FindColumn(TQdbRltnIdx rltnIdx, std::u16string_view name, bool) override {
    if (rltnIdx != 3) return 0;
    return name == u"Title" ? 1 : name == u"Year" ? 2 : 0;
  }
  const TQdbDataType* GetColumnDataType(TQdbRltnIdx rltnIdx, int column) override {
    if (rltnIdx != 3) return nullptr;
    // Any column other than 1 is answered as ctInt64, so callers have to check the column number
    // first.
    return TQdbDataType::GetQarnuPLDataType(column == 1 ? ctWideString : ctInt64);
  }
  bool FindField(std::u16string_view name, const TQdbRltnIdxSet& set, bool caseSensitive,
                 TQdbRltnIdx& rltnIdx, int& column) override {
    if (!RltnIdxSetContains(set, 3)) return false;
    // The relation is written before the column is known, so a failed search still changes this
    // output; the environment must not pass that on to its caller.
    rltnIdx = 3;
    column = FindColumn(3, name, caseSensitive);
    return column > 0;
  }
  int32_t GetEnumValue(std::u16string_view name, const TQdbRltnIdxSet& set,
                       TQdbRltnIdx primary) override {
    // Remembered so that the test can see which primary relation the environment passed along.
    lastPrimary = primary;
    return name == u"Paperback" && RltnIdxSetContains(set, 3) ? 2 : 0;
  }
  TQdbRltnIdxSet LegalRltnIdxs() override { return RltnIdxSetOf(3); }
  TQdbRltnIdx lastPrimary = 0;
};

// Checks which lookups depend on the available relations, and that Done and a missing catalogue
// leave nothing to find.
TEST(QplCompileEnvironment, ColumnsCursorsAndEnumerations) {
  TQplBuiltInLibrary library;
  FakeCatalog catalog;
  TQplCompileEnvironment environment(library, &catalog);
  const TQdbDataType* type = nullptr;
  int column = 0;
  TQdbRltnIdx rltnIdx = 0;
  // A lookup that names its relation works although no relation is available yet.
  EXPECT_TRUE(environment.FindTableColumn(3, u"Year", type, column));
  EXPECT_EQ(column, 2);
  EXPECT_EQ(type->ColumnType(), ctInt64);
  EXPECT_FALSE(environment.FindTableColumn(3, u"Pages", type, column));
  // The bare name fails for now because the set of available relations is empty; once relation 3
  // is included below, the same call succeeds.
  EXPECT_FALSE(environment.FindTableColumn(u"Title", rltnIdx, type, column));
  RltnIdxSetInclude(environment.FAvailableRltnIdxs, 3);
  environment.SetPrimaryRltnIdx(3);
  EXPECT_TRUE(environment.FindTableColumn(u"Title", rltnIdx, type, column));
  EXPECT_EQ(rltnIdx, 3);
  EXPECT_EQ(column, 1);
  int32_t value = 0;
  EXPECT_TRUE(environment.FindDbEnumValue(u"Paperback", value));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(catalog.lastPrimary, 3);
  // The catalogue answers 0 for this name, which the environment takes as not found.
  EXPECT_FALSE(environment.FindDbEnumValue(u"Hardback", value));
  EXPECT_TRUE(environment.FindCursor(u"Books", rltnIdx));
  EXPECT_FALSE(environment.FindCursor(u"Films", rltnIdx));
  environment.Done();
  EXPECT_EQ(environment.PrimaryRltnIdx(), 0);
  EXPECT_TRUE(RltnIdxSetIsEmpty(environment.FAvailableRltnIdxs));

  TQplCompileEnvironment noCatalog(library, nullptr);
  EXPECT_FALSE(noCatalog.FindTableColumn(3, u"Year", type, column));
  EXPECT_FALSE(noCatalog.FindCursor(u"Books", rltnIdx));
}

// Checks that instance and static members are found by separate lookups, and that class names
// follow the accepted languages.
TEST(QplCompileEnvironment, MembersByKindAndLanguage) {
  TQplBuiltInLibrary library;
  // Each class gets Open at member index 0 and the static Exists at index 1.
  auto make = [](std::u16string english, std::u16string german, bool isDefault) {
    auto cls = std::make_unique<TQplLanguageClass>(english, german, nullptr, isDefault);
    cls->AddMember(std::make_unique<TQplProcedure>(1, u"Open", nullptr));
    cls->AddMember(
        std::make_unique<TQplProcedure>(2, u"Exists", nullptr, QplAttributeSet(cmaStatic)));
    return cls;
  };
  // Class ids follow the order of adding: Database becomes 1 and File becomes 2, which the ids
  // below rely on.
  library.AddClass(make(u"Database", u"Datenbank", false));
  library.AddClass(make(u"File", u"Datei", true));
  TQplCompileEnvironment environment(library, nullptr);
  // The German name is unknown at first because a new environment accepts English only.
  EXPECT_EQ(environment.FindClass(u"Datei"), 0);
  environment.SetLanguages(kQplAllLanguages);
  EXPECT_EQ(environment.FindClass(u"Datei"), 2);
  int index = -1;
  // The lower-case spelling finds Open, so member names match regardless of case here.
  EXPECT_TRUE(environment.FindMember(2, u"open", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(environment.FindMember(2, u"Exists", index));
  EXPECT_FALSE(environment.FindMember(7, u"Open", index));
  EXPECT_EQ(environment.FindStaticProcedure(2, u"Exists"), 1);
  EXPECT_EQ(environment.FindStaticProcedure(2, u"Open"), -1);
  // Class 1 does have a static member at index 1, but the environment holds back that class id.
  EXPECT_EQ(environment.GetStaticProcedure(1, 1), nullptr);
  EXPECT_EQ(environment.GetStaticProcedure(2, 1)->Name(), u"Exists");
  int classId = 0;
  // Both classes have Exists; File is the one made as a default class, so its id 2 is the answer.
  EXPECT_TRUE(environment.FindStaticDefaultProcedure(u"Exists", classId, index));
  EXPECT_EQ(classId, 2);
}

}  // namespace
