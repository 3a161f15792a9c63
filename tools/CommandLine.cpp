// The tool's command line: a command word, then options and file names in any order.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "objimport.h"

namespace objimport {

namespace {

// Succeeds only if strtol uses up the whole text and the number lies within nMin to nMax, both
// included; on failure value is left as it was. The range is tested on the long, before the cast
// could cut it.
bool ParseInt(const std::string& text, int nMin, int nMax, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || v < nMin || v > nMax) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseFloatArg(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // v != v holds only for NaN, so the text "nan" is refused although strtof can read it.
    if (*end != 0 || v != v) return false;
    value = v;
    return true;
}

// "WxH" or a single number for a square.
bool ParseSize(const std::string& text, int& w, int& h) {
    // "800x600" is split at the x, and "512" gives 512 by 512. "800x" fails on the empty second
    // half, and "1x2x3" fails because "2x3" is not a whole number. w may already be set when the
    // height fails, which does no harm as the caller then rejects the command line.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        if (!ParseInt(text, 1, 8192, w)) return false;
        h = w;
        return true;
    }
    return ParseInt(text.substr(0, x), 1, 8192, w) && ParseInt(text.substr(x + 1), 1, 8192, h);
}

// Takes a copy because a leading '#' is cut off it. Six characters are required, so the short form
// "#fff" is refused; "#ff8000" gives 0xff8000, with red in bits 16 to 23.
bool ParseColour(std::string text, uint32_t& colour) {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != 0) return false;
    colour = static_cast<uint32_t>(v);
    return true;
}

// Angles in degrees, written to the same two options that --yaw and --pitch set.
struct NamedView {
    const char* name;
    float yaw, pitch;
};
// Yaw 0 looks along -z (the model's front faces +z), positive yaw turns the camera towards +x.
const NamedView kViews[] = {
    {"front", 0, 0}, {"back", 180, 0},   {"right", 90, 0}, {"left", -90, 0},
    {"top", 0, 90},  {"bottom", 0, -90}, {"iso", 35, 25},
};

// Upper limit for -j. WorkerCount lowers the number further, to the count of models in the batch.
constexpr int kMaxJobs = 1024;

bool EndsWithObj(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    // The cast matters for names with bytes above 127, as in UTF-8: tolower is undefined for
    // negative values other than EOF.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".obj";
}

// pack IN OUT (or pack IN -o OUT) is one model to a named file; anything else is a batch. Two names, of which
// the second is neither an OBJ file nor a directory, mean input and output, as scripts of the one-model form expect.
bool SetPackFiles(const std::vector<std::string>& files, ToolOptions& options, std::string& strError) {
    if (files.empty()) {
        strError = "pack needs a model or a directory";
        return false;
    }
    // At this point strOutput can only come from -o, since the two-name form is recognised further
    // down.
    bool bNamedOutput = !options.strOutput.empty();
    if (bNamedOutput && (files.size() != 1 || !options.strOutDir.empty())) {
        strError = "pack -o takes one model and no --out; for several use --out DIR";
        return false;
    }
    // "pack a.obj a.bin" names an output, while "pack a.obj b.obj" is a batch of two. "pack a.obj
    // models" is a batch if models is a directory, and otherwise writes a file of that name.
    // Giving --out rules out the two-name form.
    if (!bNamedOutput && options.strOutDir.empty() && files.size() == 2 && !EndsWithObj(files[1]) &&
        !IsDirectory(files[1])) {
        options.strOutput = files[1];
        bNamedOutput = true;
    }
    if (bNamedOutput) {
        options.strInput = files[0];
        return true;
    }
    // A batch leaves strInput and strOutput empty; RunPack branches on bBatch, and the batch reads
    // inputs and strOutDir instead.
    options.bBatch = true;
    options.inputs = files;
    return true;
}

} // namespace

// A name's place in the table is its level, so "info" and "2" both give 2. Names must match in
// case; -1 means the text is neither a name nor a number from 0 to 3.
int ParseLogLevel(const std::string& text) {
    static const char* const kNames[] = {"error", "warning", "info", "debug"};
    for (int i = 0; i < 4; ++i)
        if (text == kNames[i]) return i;
    int n = -1;
    if (ParseInt(text, 0, 3, n)) return n;
    return -1;
}

// The reverse of ParseLogLevel: the numbers here must stay in step with the order of kNames there.
const char* LogLevelName(int nLevel) {
    switch (nLevel) {
    case 0: return "error";
    case 1: return "warning";
    case 2: return "info";
    case 3: return "debug";
    default: return "unknown";
    }
}

// Printed to standard output for help and to standard error after a bad command line. The text is
// separate from the parser, so a new option has to be added in both places.
const char* UsageText() {
    return "usage:\n"
           "  objimport info FILE [--groups] [--material-library] [--json] [--log-level L] [--progress|--no-progress]\n"
           "  objimport pack IN.obj OUT\n"
           "  objimport pack MODEL.obj|DIR... [--out DIR] [-j N]\n"
           "  objimport render FILE -o OUT.png [--size WxH] [--view NAME] [--yaw DEG] [--pitch DEG]\n"
           "                   [--background RRGGBB] [--supersample N] [--groups] [--material-library]\n"
           "\n"
           "FILE is OBJ text or a binary model file. Options:\n"
           "  --groups             one scene node per group (group mode); the default is one node for all\n"
           "  --material-library   convert materials through a material library (group mode uses it)\n"
           "  --json               print the scene as one JSON object\n"
           "  --log-level L        show log messages up to L: error, warning (default), info, debug or 0..3\n"
           "  --progress           draw the progress bar even when standard error is not a terminal\n"
           "  --no-progress        never draw it\n"
           "  --view NAME          front, back, left, right, top, bottom or iso (default)\n"
           "  --out DIR            pack: write the binary models under DIR, keeping the tree of a directory named\n"
           "                       (default: each beside its OBJ file, as NAME.bin)\n"
           "  -j N, --jobs N       pack: load N models at once (default: one per core)\n";
}

// args starts at the command word, without the program's name. On false, strError holds the
// message and options may be half filled, so it must not be used. Options apply from left to right
// and a later one wins: "--view top --yaw 10" gives yaw 10 and pitch 90, but "--yaw 10 --view top"
// gives yaw 0.
bool ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options, std::string& strError) {
    options = ToolOptions();
    if (args.empty()) {
        strError = "no command given";
        return false;
    }
    const std::string& cmd = args[0];
    // Help and version return at once, so whatever follows them is not checked.
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        options.command = Command::Help;
        return true;
    }
    if (cmd == "--version") {
        options.command = Command::Version;
        return true;
    }
    if (cmd == "info")
        options.command = Command::Info;
    else if (cmd == "pack")
        options.command = Command::Pack;
    else if (cmd == "render")
        options.command = Command::Render;
    else {
        strError = "unknown command '" + cmd + "'";
        return false;
    }

    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i) {
        // Stays bound to the option itself while value() moves i on, so the messages name the
        // option and not its value.
        const std::string& a = args[i];
        // an option's value: the next argument, which must be there
        auto value = [&](std::string& out) {
            // The next argument is taken whatever it looks like. That lets "--yaw -90" work, and
            // also means that "-o --json" writes to a file called --json.
            if (i + 1 >= args.size()) {
                strError = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Returns false in every case, so that a branch can report and leave with one return.
        auto bad = [&](const std::string& v) {
            strError = "bad value '" + v + "' for " + a;
            return false;
        };
        std::string v;
        if (a == "--groups" || a == "-g")
            options.bGroups = true;
        else if (a == "--flat")
            options.bGroups = false;
        else if (a == "--material-library")
            options.bMaterialLibrary = true;
        else if (a == "--json")
            options.bJson = true;
        else if (a == "--progress")
            options.nProgress = 1;
        else if (a == "--no-progress")
            options.nProgress = 0;
        else if (a == "--log-level") {
            if (!value(v)) return false;
            options.nLogLevel = ParseLogLevel(v);
            if (options.nLogLevel < 0) return bad(v);
        } else if (a == "-o" || a == "--output") {
            if (!value(v)) return false;
            options.strOutput = v;
        } else if (a == "--size") {
            if (!value(v)) return false;
            if (!ParseSize(v, options.nWidth, options.nHeight)) return bad(v);
        } else if (a == "--yaw") {
            if (!value(v)) return false;
            if (!ParseFloatArg(v, options.fYaw)) return bad(v);
        } else if (a == "--pitch") {
            if (!value(v)) return false;
            // Both limits are allowed, as the top and bottom views use them. NaN has to be stopped
            // by ParseFloatArg, because neither comparison would catch it.
            if (!ParseFloatArg(v, options.fPitch) || options.fPitch < -90 || options.fPitch > 90) return bad(v);
        } else if (a == "--view") {
            if (!value(v)) return false;
            bool bFound = false;
            for (const NamedView& nv : kViews)
                if (v == nv.name) {
                    options.fYaw = nv.yaw;
                    options.fPitch = nv.pitch;
                    bFound = true;
                }
            if (!bFound) return bad(v);
        } else if (a == "--background") {
            if (!value(v)) return false;
            if (!ParseColour(v, options.nBackground)) return bad(v);
        } else if (a == "--out") {
            if (!value(v)) return false;
            // An empty strOutDir stands for "not given" in the checks below and in SetPackFiles,
            // so an empty value cannot be accepted here.
            if (v.empty()) return bad(v);
            options.strOutDir = v;
        } else if (a == "-j" || a == "--jobs") {
            if (!value(v)) return false;
            if (!ParseInt(v, 1, kMaxJobs, options.nJobs)) return bad(v);
        } else if (a == "--supersample") {
            if (!value(v)) return false;
            // A lone "-" does not count as an option and becomes a file name. A file whose name
            // begins with a dash must be given with a path, such as ./-a.obj.
            if (!ParseInt(v, 1, 4, options.nSupersample)) return bad(v);
        } else if (a.size() > 1 && a[0] == '-') {
            strError = "unknown option " + a;
            return false;
        } else {
            files.push_back(a);
        }
    }

    // Pack has its own rules for the number of files and for -o, so it leaves before the checks
    // for the other commands.
    if (options.command == Command::Pack) return SetPackFiles(files, options, strError);
    if (files.size() != 1) {
        strError = cmd + " needs one model file";
        return false;
    }
    options.strInput = files[0];
    if (options.command == Command::Render && options.strOutput.empty()) {
        strError = "render needs -o OUT.png";
        return false;
    }
    if (options.command != Command::Render && !options.strOutput.empty()) {
        strError = "-o is for render and pack only";
        return false;
    }
    // 0 jobs means that -j was not given: ParseInt refuses 0 for it, and WorkerCount turns 0 into
    // the number of cores.
    if (!options.strOutDir.empty() || options.nJobs != 0) {
        strError = "--out and -j are for pack only";
        return false;
    }
    return true;
}

} // namespace objimport
