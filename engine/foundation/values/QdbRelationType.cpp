/*
 * Hands the relation column code, nullability and level to TQdbDataType.
 */
#include "engine/foundation/values/QdbRelationType.h"

TQdbRelationType::TQdbRelationType(bool Nullable, int16_t Level)
    : TQdbDataType(ctRelation, Nullable, Level) {}
