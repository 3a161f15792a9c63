// An importer state inside a load's context for its whole life, for tests that call the stages of a load
// directly rather than through CModelLoad.
#pragma once

#include "model/LoadContext.h"
#include "model/ObjImporterImpler.h"

struct ImplerInLoad : CObjImporterImpler {
    CLoadContext load{*this};
};
