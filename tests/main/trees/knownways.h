#pragma once
// What a folder is known to do, without the proofs (which the lessons' own table checks): the
// plans' and drivers' tables start from it.
#include "trees/lessons.h"

namespace qel::trees::test {

inline ServerWays knownWays(Known dot, Known renames = Known::Unknown, Known onto = Known::Unknown,
                            Known deletes = Known::Unknown) {
    ServerWays known;
    known.dotNames.known = dot;
    known.renames.known = renames;
    known.ontoFile.known = onto;
    known.deletes.known = deletes;
    return known;
}

}  // namespace qel::trees::test
