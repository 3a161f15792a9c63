// One model to its binary model file: read as the importer reads it, encoded from the parsed model, written whole.
#include "importer/ObjImporterImpler.h"
#include "objimport.h"
#include "source/source.h"

namespace objimport {

namespace {

// Leaves bOk and the counts at their defaults; only the end of PackModel sets bOk to true.
PackResult Failed(const std::string& strFile, const std::string& strReason) {
    PackResult r;
    r.strFile = strFile;
    r.strReason = strReason;
    return r;
}

} // namespace

// The probe comes first, so a file that cannot be opened gets the system's reason. Exceptions from
// reading and encoding become a failed result, and the output is not touched until the encoded
// bytes are complete.
PackResult PackModel(const std::string& strInput, const std::string& strOutput, orv::IObserver* pProgress) {
    SourceProbe probe = ProbeSource(strInput);
    if (!probe.strError.empty()) return Failed(strInput, probe.strError);

    PackResult r;
    std::vector<unsigned char> data;
    try {
        CObjImporterImpler impler;
        if (pProgress) impler.Attach(pProgress);
        impler.ReadSource(Utf8ToWide(strInput));
        if (pProgress) impler.Detach(pProgress);

        // Elements are counted, not groups, because a group may exist without any.
        size_t nElements = 0;
        for (const auto& g : impler.m_groups) nElements += g.second.m_elements.size();
        if (nElements == 0) return Failed(strInput, NoModelReason(probe));
        if (!EncodeBinaryModel(impler, data))
            return Failed(strInput, "too large for the binary model file's 32-bit counts");
        r.nGroups = impler.m_groups.size();
        r.nMaterials = impler.m_materials.size();
        r.nPositions = impler.m_positions.size();
    } catch (...) {
        return Failed(strInput, "cannot be read: " + DescribeCurrentException());
    }

    std::string strError;
    // This failure is reported under the output's name, as the input was read without trouble.
    if (!WriteWholeFile(strOutput, data, strError)) return Failed(strOutput, strError);
    r.bOk = true;
    r.nBytes = data.size();
    return r;
}

} // namespace objimport
