/*
 * Contexts nest like a stack, so they must end in reverse order of their making.
 */
#include "model/LoadContext.h"

#include "model/ObjImporterImpler.h"

CLoadContext::CLoadContext(CObjImporterImpler& impler) : m_impler(impler), m_pOuter(impler.m_pLoad) {
    impler.m_pLoad = this;
}

CLoadContext::~CLoadContext() { m_impler.m_pLoad = m_pOuter; }
