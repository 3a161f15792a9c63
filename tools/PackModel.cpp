// One model to its binary model file: read as the importer reads it, encoded from the parsed model, written whole.
#include <filesystem>

#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimport.h"
#include "source/source.h"
#include "writer/BinaryModelWriter.h"

namespace objimport {

namespace {

// Leaves bOk and the counts at their defaults; only the end of PackModel sets bOk to true.
PackResult Failed(const std::string& strFile, const std::string& strReason) {
    PackResult r;
    r.strFile = strFile;
    r.strReason = strReason;
    return r;
}

// Where the output's relative names resolve from; standard output has no place but the current directory.
std::string OutputDirectory(const std::string& strOutput) {
    if (strOutput == kStandardStream) return std::string();
    return std::filesystem::u8path(strOutput).parent_path().u8string();
}

} // namespace

PackResult PackModel(const std::string& strInput, const std::string& strOutput, orv::IObserver* pProgress) {
    InputFile input(strInput);
    std::string strError;
    if (!input.Prepare(strError)) return Failed(input.DisplayName(), strError);
    if (strOutput == kStandardStream && IsTerminal(stdout))
        return Failed(OutputDisplayName(strOutput), "is a terminal; redirect it or name a file");
    // the rename over the output would replace the model itself; a link or another spelling is the same file
    std::error_code ec;
    if (!input.IsStandardInput() && strOutput != kStandardStream &&
        std::filesystem::equivalent(std::filesystem::u8path(strInput), std::filesystem::u8path(strOutput), ec))
        return Failed(input.DisplayName(), "its output " + strOutput + " would replace the input");
    SourceProbe probe = ProbeSource(input.LoadPath());
    if (!probe.strError.empty()) return Failed(input.DisplayName(), probe.strError);

    PackResult r;
    std::vector<unsigned char> data;
    try {
        CObjImporterImpler impler;
        const CModelLoad load(impler, Utf8ToWide(input.LoadPath()), pProgress);
        if (pProgress) impler.Detach(pProgress);

        size_t nElements = 0;
        for (const auto& g : impler.m_groups) nElements += g.second.m_elements.size();
        if (nElements == 0) return Failed(input.DisplayName(), NoModelReason(probe));
        // a model from standard input has its names resolved from the current directory
        std::string strModelDir = input.IsStandardInput() ? std::string() : WideToUtf8(impler.m_strDirectory);
        r.warnings = RebaseTextures(impler, strModelDir, OutputDirectory(strOutput), input.DisplayName());
        if (!EncodeBinaryModel(impler, data))
            return Failed(input.DisplayName(), "too large for the binary model file's 32-bit counts");
        r.nGroups = impler.m_groups.size();
        r.nMaterials = impler.m_materials.size();
        r.nPositions = impler.m_positions.size();
    } catch (...) {
        return Failed(input.DisplayName(), "cannot be read: " + DescribeCurrentException());
    }

    if (!WriteOutput(strOutput, data, strError)) {
        PackResult failed = Failed(OutputDisplayName(strOutput), strError);
        failed.warnings = std::move(r.warnings);
        return failed;
    }
    r.bOk = true;
    r.nBytes = data.size();
    return r;
}

} // namespace objimport
