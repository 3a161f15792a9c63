// What a batch pack reads and writes: the models named and found, each with its output name, checked before any
// load starts so that two models never write the same file.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "objimport.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace objimport {

namespace fs = std::filesystem;

namespace {

bool HasObjExtension(const fs::path& path) {
    std::string ext = path.extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".obj";
}

// A name that is the same for the same file however it was spelled, so that a model named twice packs once and
// two outputs that would be one file are seen to be. Windows volumes compare names without case (an output that
// does not exist yet has no file to ask), so there the whole name is compared in upper case.
std::string IdentityOf(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(path, ec);
    const fs::path& same = ec ? path.lexically_normal() : canonical;
#if defined(_WIN32)
    std::wstring name = same.wstring(), upper(name.size(), L'\0');
    if (!name.empty() && LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.c_str(), int(name.size()), &upper[0],
                                      int(upper.size())) == int(name.size()))
        return fs::path(upper).u8string();
#endif
    return same.u8string();
}

fs::path OutputFor(const fs::path& input, const fs::path& relative, const std::string& strOutDir) {
    fs::path name = fs::u8path(BinaryModelName(input.filename().u8string()));
    if (strOutDir.empty()) return input.parent_path() / name;
    return fs::u8path(strOutDir) / relative.parent_path() / name;
}

struct Planner {
    std::string strOutDir;
    std::vector<PackJob> jobs;
    std::map<std::string, size_t> inputs, outputs; // identity to job

    void Add(const fs::path& input, const fs::path& relative) {
        if (!inputs.emplace(IdentityOf(input), jobs.size()).second) return;
        PackJob job;
        job.strInput = input.u8string();
        job.strOutput = OutputFor(input, relative, strOutDir).u8string();
        std::error_code ec;
        uintmax_t nSize = fs::file_size(input, ec);
        job.nBytes = ec ? 0 : uint64_t(nSize);
        auto out = outputs.emplace(IdentityOf(fs::u8path(job.strOutput)), jobs.size());
        if (!out.second)
            job.strError = "its output " + job.strOutput + " is also that of " + jobs[out.first->second].strInput;
        jobs.push_back(job);
    }

    // An output that is some other job's input would be replaced while that job reads it.
    void RefuseOutputsOverInputs() {
        for (const auto& out : outputs) {
            auto in = inputs.find(out.first);
            PackJob& job = jobs[out.second];
            if (in != inputs.end() && job.strError.empty())
                job.strError = "its output " + job.strOutput + " would replace the input " + jobs[in->second].strInput;
        }
    }

    void AddDirectory(const fs::path& dir) {
        std::vector<fs::path> found;
        std::error_code ec;
        auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(dir, options, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (HasObjExtension(it->path()) && it->is_regular_file(typeError)) found.push_back(it->path());
        }
        if (ec)
            Refuse(dir, "cannot be searched: " + ec.message());
        else if (found.empty())
            Refuse(dir, "no .obj files in this directory");
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) Add(p, p.lexically_relative(dir));
    }

    void Refuse(const fs::path& input, const std::string& strReason) {
        PackJob job;
        job.strInput = input.u8string();
        job.strError = strReason;
        jobs.push_back(job);
    }
};

} // namespace

std::string BinaryModelName(const std::string& strName) {
    fs::path name = fs::u8path(strName);
    if (HasObjExtension(name))
        name.replace_extension(".bin");
    else
        name += ".bin";
    return name.u8string();
}

std::vector<PackJob> PlanPack(const std::vector<std::string>& inputs, const std::string& strOutDir) {
    Planner planner;
    planner.strOutDir = strOutDir;
    for (const std::string& strInput : inputs) {
        fs::path input = fs::u8path(strInput);
        if (IsDirectory(strInput))
            planner.AddDirectory(input);
        else
            planner.Add(input, input.filename()); // a missing file fails when it is read, with the reason
    }
    planner.RefuseOutputsOverInputs();
    return planner.jobs;
}

} // namespace objimport
