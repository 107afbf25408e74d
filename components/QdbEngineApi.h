#pragma once
// The engine's flat handle interface: the only way the dataset components reach the
// engine (sessions, relations, cursors and statements by their handles, and the job calls
// that evaluate engine-language expressions and run its procedures in a session).
#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/catalog/api/QdbEngMessages.h"
#include "engine/catalog/api/QdbEngRelation.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngStatement.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/query/language/QdbJobs.h"
#include "engine/storage/relations/QdbFieldDescription.h"
