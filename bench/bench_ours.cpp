// Our side of the benchmark, one measurement per process so that the peak memory is that measurement's alone.
//
//   bench_ours floor FILE       read FILE in 1 MiB pieces and count line ends: the floor no parser beats
//   bench_ours read FILE [N]    a load without the scene (CModelLoad): OBJ text (or a binary model) into the model
//   bench_ours load FILE [N]    CObjImporter::Load in flat mode: read and build
// N is the load's threads (SetLoadThreads; 0 for one per core), 1 when not given.
//   bench_ours pack FILE OUT    read FILE, then write the parsed model (before any build) as a binary model file
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_child.h"
#include "importer/ReadSource.h"
#include "model/ObjImporterImpler.h"
#include "objimporter/ObjImporter.h"
#include "orv/Log.h"
#include "orv/Renderable.h"
#include "orv/SceneNode.h"
#include "orv/Subject.h"
#include "source/source.h"
#include "writer/BinaryModelWriter.h"

namespace {

std::wstring Widen(const char* s) {
    // paths here are plain ASCII or UTF-8 that the file layer narrows again byte for byte
    std::wstring w;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) w += wchar_t(*p);
    return w;
}

// Entries held, not capacity: the readers reserve room ahead that stays untouched, so not resident.
template <class V>
size_t VectorBytes(const V& v) {
    return v.size() * sizeof(typename V::value_type);
}

// What the parsed model holds: the three arrays, and per group its key, element vector, elements and any index
// list that outgrew its inline storage. Map nodes are counted as their payload plus four pointers.
double ModelBytes(const CObjImporterImpler& m) {
    size_t n = VectorBytes(m.m_positions) + VectorBytes(m.m_normals) + VectorBytes(m.m_texCoords);
    for (const auto& entry : m.m_groups) {
        n += sizeof(entry) + 4 * sizeof(void*);
        n += VectorBytes(entry.second.m_elements);
        for (const auto& e : entry.second.m_elements) n += e->StorageBytes();
    }
    n += m.m_materials.size() * (sizeof(ObjMaterialTable::value_type) + 4 * sizeof(void*));
    n += m.m_names.Bytes(); // the keys' names, each held once
    return double(n);
}

double ElementCount(const CObjImporterImpler& m) {
    size_t n = 0;
    for (const auto& entry : m.m_groups) n += entry.second.m_elements.size();
    return double(n);
}

// A generated input should parse without a single message; any count here points at a skipped statement.
double LogCount() { return double(orv::CSingleton<orv::CLogManager>::GetInstance()->GetMessageCount()); }

void AddModel(bench::Result& r, const CObjImporterImpler& m) {
    r.Add("positions", double(m.m_positions.size()))
        .Add("normals", double(m.m_normals.size()))
        .Add("texcoords", double(m.m_texCoords.size()))
        .Add("groups", double(m.m_groups.size()))
        .Add("elements", ElementCount(m))
        .Add("materials", double(m.m_materials.size()))
        .Add("model_bytes", ModelBytes(m))
        .Add("log_messages", LogCount());
}

int Floor(const char* path) {
    const bench::Mark t0 = bench::Mark::Now();
    FILE* f = std::fopen(path, "rb");
    if (!f) return 1;
    // the pieces the text reader reads: a 64 MiB buffer would cost its own faults, which the reader never pays
    const size_t kChunk = size_t(1) << 20;
    std::unique_ptr<char[]> buf(new char[kChunk]);
    uint64_t lines = 0;
    for (;;) {
        const size_t n = std::fread(buf.get(), 1, kChunk, f);
        const char* p = buf.get();
        // a plain loop: the compiler vectorises it, and no parser can skip looking at every byte
        uint64_t c = 0;
        for (size_t i = 0; i < n; ++i) c += p[i] == '\n';
        lines += c;
        if (n < kChunk) break;
    }
    std::fclose(f);
    const bench::Mark t1 = bench::Mark::Now();
    bench::Result r;
    r.Phase(t0, t1).Add("lines", double(lines)).Print();
    return 0;
}

int Read(const char* path, int nThreads) {
    CObjImporterImpler impler;
    impler.m_nLoadThreads = nThreads;
    const bench::Mark t0 = bench::Mark::Now();
    // the load's threads are joined as it ends, inside the timing, as Load joins them
    const bool ok = CModelLoad(impler, Widen(path)).WasRead();
    const bench::Mark t1 = bench::Mark::Now();
    bench::Result r;
    r.Phase(t0, t1).Add("ok", ok ? 1.0 : 0.0);
    AddModel(r, impler);
    r.Print();
    return ok ? 0 : 1;
}

// Splits one Load into its phases by the progress it reports: reading text ends with its report of
// kProgressTextRead per cent after the last chunk, and building never reports less. A binary model reports
// nothing while it is read.
class PhaseClock : public orv::IObserver {
public:
    void Update(orv::ISubject*, uint32_t nCode, void* pArg) override {
        if (nCode == kObjImportProgress && !m_bReadDone && reinterpret_cast<intptr_t>(pArg) >= kProgressTextRead) {
            m_readEnd = bench::Clock::now();
            m_bReadDone = true;
        }
    }
    bench::Clock::time_point m_readEnd{};
    bool m_bReadDone = false;
};

void CountScene(orv::CSceneNode* root, double& renderables, double& vertices, double& triangles) {
    auto* visual = dynamic_cast<orv::CVisualNode*>(root);
    if (!visual) return;
    for (size_t i = 0; i < visual->GetNumRenderables(); ++i) {
        auto* prim = dynamic_cast<orv::CPrimitiveRenderable*>(visual->GetRenderable(i));
        if (!prim) continue;
        renderables += 1;
        vertices += double(prim->GetVertexArray().size());
        triangles += double(prim->GetIndexArray().size() / 3);
    }
}

int Load(const char* path, int nThreads) {
    CObjImporter importer;
    importer.SetLoadThreads(nThreads);
    PhaseClock phases;
    const bench::Mark t0 = bench::Mark::Now();
    phases.m_readEnd = t0.t;
    orv::CRefPtr<orv::CSceneNode> root(importer.Load(Widen(path), &phases));
    const bench::Mark t1 = bench::Mark::Now();
    double renderables = 0, vertices = 0, triangles = 0;
    CountScene(root.get(), renderables, vertices, triangles);
    bench::Result r;
    r.Phase(t0, t1)
        .Add("read_seconds", bench::Seconds(t0.t, phases.m_readEnd))
        .Add("build_seconds", bench::Seconds(phases.m_readEnd, t1.t))
        .Add("renderables", renderables)
        .Add("vertices", vertices)
        .Add("triangles", triangles)
        .Add("log_messages", LogCount())
        .Print();
    return 0;
}

int Pack(const char* path, const char* out) {
    CObjImporterImpler impler;
    if (!CModelLoad(impler, Widen(path)).WasRead()) return 1;
    const bench::Mark t0 = bench::Mark::Now();
    const bool ok = WriteBinaryModel(impler, Widen(out));
    const bench::Mark t1 = bench::Mark::Now();
    bench::Result r;
    r.Phase(t0, t1).Add("ok", ok ? 1.0 : 0.0).Add("bin_bytes", double(bench::FileBytes(out)));
    r.Print();
    return ok ? 0 : 1;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: bench_ours floor FILE | bench_ours read|load FILE [THREADS] | bench_ours pack FILE OUT\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    const std::string mode = argv[1];
    if (mode == "floor") return Floor(argv[2]);
    const int nThreads = argc >= 4 ? std::atoi(argv[3]) : 1;
    if (mode == "read") return Read(argv[2], nThreads);
    if (mode == "load") return Load(argv[2], nThreads);
    if (mode == "pack" && argc >= 4) return Pack(argv[2], argv[3]);
    Usage();
}
