// Which reader takes a source, and the OBJ parser wired to the text reader: the reading stage itself knows
// neither format's parser.
#include "importer/ReadSource.h"

#include <vector>

#include "model/ObjImporterImpler.h"
#include "obj/obj.h"
#include "orv/Subject.h"
#include "source/Text.h"
#include "source/source.h"

namespace {
// An unfinished line that the parser will drop whole, whatever follows, kept as short as says so: a comment by
// its mark, blanks by nothing (they are trimmed). A writer that sends one comment for ever costs no memory then.
void ShortenIgnoredTail(std::vector<char>& carry) {
    size_t i = 0;
    while (i < carry.size() && objsource::IsBlank(carry[i])) ++i;
    if (i == carry.size())
        carry.clear();
    else if (carry[i] == '#' || carry[i] == '$')
        carry.resize(i + 1);
}

void ParseLine(void* pContext, char* pLine) { (*static_cast<ObjParseState*>(pContext))(pLine); }
void ParsePiece(void* pContext, char* pBuffer, size_t nLength, std::vector<char>& carry) {
    ParseObjLines(*static_cast<ObjParseState*>(pContext), pBuffer, nLength, carry);
    if (carry.size() > kTextPieceBytes) ShortenIgnoredTail(carry); // an ordinary tail is not looked at
}
} // namespace

bool ReadSource(CObjImporterImpler& impler, const std::wstring& strPath) {
    // the only phase of a load that makes elements
    objImporter::ElementCarvingScope carving;
    // opened once for both readers: the binary probe's bytes are gone from a pipe once read
    SourceFile source;
    if (!OpenSource(strPath, source)) {
        impler.SetSourceDirectory(strPath);
        CMessageLog& log = impler.Context().log;
        if (log.Admit(MSG_SOURCE_UNREADABLE))
            log.Write(MSG_SOURCE_UNREADABLE, QuoteText(strPath) + L": " + SystemErrorText(source.nOpenError));
        return false;
    }
    if (ReadBinaryModelSource(impler, strPath, source)) return true;
    impler.SetSourceDirectory(strPath);
    ObjParseState state{&impler};
    ReadTextSource(impler, source, kTextChunkBytes, ParsePiece, ParseLine, &state);
    return true;
}

CModelLoad::CModelLoad(CObjImporterImpler& impler, const std::wstring& strPath, orv::IObserver* pObserver)
    : m_context(impler) {
    if (pObserver) impler.Attach(pObserver);
    // every load starts from an empty model, so that no group is built twice
    impler.ResetModel();
    m_bRead = ReadSource(impler, strPath);
    m_context.log.Close(POOL_LOAD_ERRORS, strPath);
    m_context.log.Close(POOL_LOAD_LINES, strPath);
}
