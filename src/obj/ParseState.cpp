#include "importer/ObjImporterImpler.h"
#include "obj/obj.h"

void ObjParseState::operator()(char*) const {} // TODO(stub)
