// The scene-graph peer: OpenSceneGraph's OBJ plugin through osgDB::readNodeFile (Debian libopenscenegraph-dev),
// with its default options (polygons triangle-stripped) or with "noTriStripPolygons".
//
//   bench_osg default|notristrip FILE
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Version>
#include <osgDB/Options>
#include <osgDB/ReadFile>

#include <set>
#include <string>

#include "bench_child.h"

namespace {

// What the plugin built: geometries, their vertices and their primitive sets.
struct Counter : osg::NodeVisitor {
    // The visitor must be told to descend: without a traversal mode it would stop at the root.
    Counter() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    // Counts the geode's drawables directly, then traverses. Where drawables are nodes themselves
    // the traversal reaches the same geometry again through the other overload, and the set in
    // Count drops the repeat.
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) Count(geode.getDrawable(i)->asGeometry());
        traverse(geode);
    }
    void apply(osg::Geometry& geometry) override { Count(&geometry); }
    // Takes null, which asGeometry gives for a drawable of another kind. A geometry shared by
    // several parents counts once, since only its first insertion succeeds.
    void Count(osg::Geometry* g) {
        if (!g || !counted.insert(g).second) return;
        geometries += 1;
        if (g->getVertexArray()) vertices += g->getVertexArray()->getNumElements();
        primitiveSets += g->getNumPrimitiveSets();
    }
    // Plain pointers, used for identity only; the caller's root keeps the geometries alive during
    // the visit.
    std::set<osg::Geometry*> counted;
    double geometries = 0, vertices = 0, primitiveSets = 0;
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode != "default" && mode != "notristrip") {
        std::fprintf(stderr, "usage: bench_osg default|notristrip FILE\n");
        return 2;
    }
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(mode == "notristrip" ? "noTriStripPolygons" : "");
    const bench::Mark t0 = bench::Mark::Now();
    osg::ref_ptr<osg::Node> root = osgDB::readNodeFile(argv[2], options.get());
    const bench::Mark t1 = bench::Mark::Now();

    // The visit comes after t1, so it is not timed; with no root the counts stay zero.
    Counter counter;
    if (root) root->accept(counter);
    bench::Result r;
    r.Phase(t0, t1)
        .Add("ok", root ? 1.0 : 0.0)
        .Add("geometries", counter.geometries)
        .Add("vertices", counter.vertices)
        .Add("primitive_sets", counter.primitiveSets)
        .Add("version", std::string(osgGetVersion()))
        .Print();
    return root ? 0 : 1;
}
