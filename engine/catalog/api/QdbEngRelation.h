#pragma once
// The relation calls of the flat engine interface. A local relation handle names an open
// relation of a session's catalogue (the relation handle table); a remote one goes to its
// remote session. An invalid handle gives -17 unless a call says otherwise. "Base table
// only": a relation that is no base table gives -17.
//
// Texts given back are cut to the caller's maximum; name lists whose names end in a zero
// character keep, when cut, a zero as their last character.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/tables/QdbTableFullTextIndex.h"

struct TQdbTableInfo;
struct TQdbCheckSpec;
struct TQdbIntegrityRuleSpec;
struct TQdbFullTextIndexSpec;
struct TQdbFullTextDefinition;
struct TQdbFieldSpec;
struct TQdbKeySpec;

// ----- definition queries -----
// The relation's full name (its path) when FullName, else its name. 0.
int16_t QdbRltnGetName(int16_t RltnHdl, std::u16string& Name, int16_t TextLen, uint16_t FullName);
// Base table only.
int16_t QdbRltnGetTableInfo(int16_t RltnHdl, TQdbTableInfo& TableInfo);
// The record count (0 when the relation cannot count); -101 for an invalid handle.
int32_t QdbRltnRecordCount(int16_t RltnHdl);
// The names of the existing indexes, joined by ",". 0.
int16_t QdbRltnGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen);
// The index's definition text, readable or internal, with key lengths when IncludeLen: 2
// for the primary index, 1 for a unique one, 0 otherwise; -16 for an unknown index, -32 for
// one that cannot be opened.
int16_t QdbRltnGetIndexDesc(int16_t RltnHdl, std::u16string_view Name, std::u16string& Desc, int16_t MaxLen,
                            int16_t Readable, int16_t IncludeLen);
// The stored name of a user-level index name: 0; -16 when there is none; -100 on failure.
int16_t QdbRltnGetRealIndexName(int16_t RltnHdl, std::u16string_view IndexName, std::u16string& RealIndexName,
                                int16_t MaxLen);
int16_t QdbRltnGetCheckCount(int16_t RltnHdl);
// The check at 0-based Index: 0; -16 outside the checks.
int16_t QdbRltnGetCheckSpec(int16_t RltnHdl, int16_t Index, TQdbCheckSpec& CheckSpec);
int16_t QdbRltnGetIntegrityRuleCount(int16_t RltnHdl);
// The rule at 1-based Index (InsertAction and UpdateAction both the rule's update action):
// 0; -10 outside the rules.
int16_t QdbRltnGetIntegrityRuleSpec(int16_t RltnHdl, int16_t Index, TQdbIntegrityRuleSpec& IntegrityRuleSpec);
// Base table only.
int16_t QdbRltnGetFullTextIndexCount(int16_t RltnHdl);
// Base table only; 1-based IndexNo: 0; -16 outside; -32 when it cannot be opened.
int16_t QdbRltnGetFulltextIndexSpec(int16_t RltnHdl, int16_t IndexNo, TQdbFullTextIndexSpec& FulltextSpec);
// The tables related through the relation's Relation columns (names without extension),
// each followed by a zero character, and one more zero at the end. 0.
int16_t QdbRltnFullTextIndexGetIndexNames(int16_t RltnHdl, std::u16string& Names, int16_t MaxLen);
// The Relation columns whose related table is the relation of IndexHdl, each followed by a
// zero character, and one more zero at the end. 0.
int16_t QdbRltnFullTextIndexGetRelationNames(int16_t RltnHdl, int16_t IndexHdl, std::u16string& Names,
                                             int16_t MaxLen);
// The file name of a Relation column's relation table. 0.
int16_t QdbRltnGetRelationTableName(int16_t RltnHdl, std::u16string_view FieldName, std::u16string& TableName,
                                    int16_t MaxLen);
// The parent of the relation in the catalogue's link model with the key descriptions of
// both sides: the parent's relation handle, 0 for none, -103 when a text exceeds its
// maximum, -32 when a link index cannot be opened.
int16_t QdbRltnGetParentRltn(int16_t RltnHdl, std::u16string& ParentFields, std::u16string& ChildFields,
                             int16_t ParentMaxLen, int16_t ChildMaxLen);
// The parent search with MasterRltnHdl as the link model's primary relation (restored
// afterwards): 2 when the parent is the master, 1 for another parent, else the search's
// result; -105 for an invalid handle.
int16_t QdbRltnGetMasterLink(int16_t RltnHdl, int16_t MasterRltnHdl, std::u16string& ParentIndexDesc,
                             std::u16string& ChildIndexDesc, int16_t ParentMaxLen, int16_t ChildMaxLen);

// ----- changes -----
// Base table only: 0; -18 when the index cannot be made (the error recorded).
int16_t QdbRltnCreateIndex(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Desc,
                           int16_t MustBeUnique, int32_t Capacity, TQdbProgressFunc ProgFun);
// Base table only: 0; -16 for an unknown index (no error left behind); -48 on failure.
int16_t QdbRltnDeleteIndex(int16_t RltnHdl, std::u16string_view Name);
// Base table only: the named index rebuilt, or (without a name) every index and those of
// the relation tables of its Relation columns: 0; -16 for an unknown index; -100 when a
// rebuild failed.
int16_t QdbRltnRefreshIndex(int16_t RltnHdl, std::u16string_view IndexName, TQdbProgressFunc ProgFun);
// Base table only: 0; -107 for a remote relation.
int16_t QdbRltnRecalcAutoInc(int16_t RltnHdl);
// Base table only: 0; -16 for an unknown full-text index; -48 on failure; -105 for an
// invalid handle.
int16_t QdbRltnDeleteFulltextIndex(int16_t RltnHdl, std::u16string_view IndexName);
// The full-text index of the older kind held in the Relation column Definition.Relation,
// whose related table is the open dictionary table Definition.IndexTable, over the columns of
// Definition.FieldList (mode bits: 1 UseExistingIndexTable, 2 not IncludeNewWords, 4
// MinimalMode, 8 ScanHtml, 16 ScanRTF); the counts are filled in and every cursor on the
// dictionary goes to its first record. 0; -17 when the dictionary or the relation table is
// not open; -10 (error 50 recorded) for a column that is no such Relation column; -100 when
// the build fails (its error recorded).
int16_t QdbRltnCreateFullTextIndex(int16_t RltnHdl, TQdbFullTextDefinition& FullTextDefinition,
                                   TQdbProgressFunc Progress);
// Base table only: 0; -18 when the index is not made, -32 when it is made but cannot be opened
// (the error recorded).
int16_t QdbRltnCreateFullTextIndex2(int16_t RltnHdl, std::u16string_view Name, std::u16string_view Fields,
                                    std::u16string_view Dictionary, std::u16string_view Separators,
                                    TQdbFullTextProgressFunc ProgressFunc, intptr_t ProgressParam);
// Base table only: 0; -16 for an unknown full-text index; -100 when the rebuild fails (its error
// recorded).
int16_t QdbRltnRefreshFullTextIndex(int16_t RltnHdl, std::u16string_view IndexName,
                                    TQdbFullTextProgressFunc ProgressFunc, intptr_t ProgressParam);
// Switches the relation's record edit locks on or off: 0; -102 on failure; -105 for an
// invalid handle.
int16_t QdbRltnActivateEditLocks(int16_t RltnHdl, uint8_t Value);
// Base table only: gives the table the structure the records describe, at TableInfo's level,
// collation, encryption method and capacity, with NewKey (field descriptions with No > 0 keep
// the old column of that number; checks written for the table's level are converted to the
// new one). 0; -21 when it fails (the error recorded), also for keys, checks or rules at a
// level of 3 or below (error 117).
int16_t QdbRltnRestructure(int16_t RltnHdl, const TQdbTableInfo& TableInfo, std::u16string_view NewKey,
                           std::span<const TQdbFieldSpec> AFieldSpecs, std::span<const TQdbKeySpec> AKeySpecs,
                           std::span<const TQdbCheckSpec> ACheckSpecs,
                           std::span<const TQdbIntegrityRuleSpec> AIntegrityRuleSpecs, TQdbProgressFunc ProgFun);
// Closes the relation when nothing holds it: 0; -51 when it is still needed.
int16_t QdbRltnClose(int16_t RltnHdl);
