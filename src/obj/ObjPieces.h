// OBJ text parsed a piece at a time on any thread, into records that the caller's thread takes into the model in
// text order. A record holds what its piece adds (vertex data, elements in runs of one attribute mask) and, in
// their places, the lines whose meaning depends on what came before or that reach the log or the material
// library: those are handed to the load's parse state as they come, so they do exactly what they do on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/ParsedModel.h"
#include "orv/Vec.h"

struct ObjParseState;

struct ObjPieceRecord {
    // A reference counted back from the end of an array: its entry holds the count plus the piece's own entries
    // before it, and the model's entries before the piece are added when the record is taken in.
    struct Relative {
        uint32_t nElement;
        uint32_t nEntry;
        uint8_t nList; // 0 positions, 1 normals, 2 texture coordinates
    };
    // nMask >= 0: the next nValue elements, all with that attribute mask; -1: the line at lines[nValue].
    struct Step {
        int32_t nMask;
        uint32_t nValue;
    };
    std::vector<orv::CVec3<float>> positions;
    std::vector<orv::CVec3<float>> normals;
    std::vector<orv::CVec2<float>> texCoords;
    std::vector<orv::CRefPtr<objImporter::CElement>> elements;
    std::vector<Relative> relatives;
    std::vector<Step> steps;
    std::vector<char> lines; // each ends with a zero
    void Clear();
};

// The whole lines [p, p + n) into the record: p[n - 1] ends a line, and the reader's padding lies behind.
void RecordObjPiece(ObjPieceRecord& record, const char* p, size_t n);
// The record into the model behind everything before it; the record is left empty.
void CommitObjPiece(const ObjParseState& state, ObjPieceRecord& record);
