// The tool's command line: a command word, then options and file names in any order. One table lists every
// option with the commands that take it, its value and its limit; the parser and the usage text both read it.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "objimport.h"

namespace objimport {

namespace {

// Takes the text only if strtol reads it to its end and the number lies in nMin..nMax: "12x" stops
// at the x and fails. Value is written on success alone, so a refused text leaves the caller's
// number as it was. Leading blanks and a + sign pass, as strtol skips them.
bool ParseInt(const std::string& text, int nMin, int nMax, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never resets it, so a value left by an earlier call would
    // refuse a good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // The range is compared while v is still a long; after the cast to int a large number could
    // have wrapped into the range.
    if (errno != 0 || *end != 0 || v < nMin || v > nMax) return false;
    value = static_cast<int>(v);
    return true;
}

// Without a range of its own: a caller that has limits checks them afterwards, as --pitch does.
// strtof reads "inf" and "nan" as numbers and turns an overflow into infinity; the isfinite test
// refuses all three.
bool ParseFloatArg(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (*end != 0 || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Holds for each side by itself. The --size entry of the table spells the number out in its limit
// text, so the two must change together.
constexpr int kMaxImageSide = 8192;

// "WxH" or a single number for a square.
bool ParseSize(const std::string& text, int& w, int& h) {
    // Splits at the first x: "800x600" gives 800 and 600. "800x" leaves an empty height and
    // "1x2x3" a height of "2x3", both of which ParseInt refuses. A bad height can leave w already
    // changed, which is harmless because the parse ends there.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        if (!ParseInt(text, 1, kMaxImageSide, w)) return false;
        h = w;
        return true;
    }
    return ParseInt(text.substr(0, x), 1, kMaxImageSide, w) && ParseInt(text.substr(x + 1), 1, kMaxImageSide, h);
}

// Takes its text by value because it strips a leading #. "#ff8000" becomes 0xff8000, with red in
// the highest of the three bytes.
bool ParseColour(std::string text, uint32_t& colour) {
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6) return false;
    // strtoul would also take a sign or a 0x prefix, so each character is checked first: "0x1234"
    // has six characters but fails at the x.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    colour = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

// Angles in degrees. A view writes the same two fields as --yaw and --pitch, so the later option
// wins: "--view front --yaw 10" ends at yaw 10, pitch 0, while the reverse order ends at 0, 0.
struct NamedView {
    const char* name;
    float yaw, pitch;
};
// Yaw 0 looks along -z (the model's front faces +z), positive yaw turns the camera towards +x.
const NamedView kViews[] = {
    {"front", 0, 0}, {"back", 180, 0},   {"right", 90, 0}, {"left", -90, 0},
    {"top", 0, 90},  {"bottom", 0, -90}, {"iso", 35, 25},
};

// The --jobs entry repeats this limit in its message; keep the two equal.
constexpr int kMaxJobs = 1024;

// One bit per command, placed by the enumerator's value; AppliesTo builds the same bit to test an
// option's mask.
constexpr unsigned kInfo = 1u << unsigned(Command::Info);
constexpr unsigned kPack = 1u << unsigned(Command::Pack);
constexpr unsigned kRender = 1u << unsigned(Command::Render);
constexpr unsigned kScene = kInfo | kRender;
constexpr unsigned kEvery = kInfo | kPack | kRender;

using O = ToolOptions;
// Each entry gives the short name (or null), the long name, the value's name (null for a flag),
// the commands, the help text, the message for a refused value and the function that stores it. An
// entry that takes a value needs the message, since the parser appends it to the error; the flags
// here can leave it null because their functions always return true.
const OptionSpec kOptions[] = {
    {"-g", "--groups", nullptr, kScene, "one scene node per group (group mode)", nullptr,
     [](const std::string&, O& o) {
         o.bGroups = true;
         return true;
     }},
    {nullptr, "--flat", nullptr, kScene, "one scene node for all groups (the default)", nullptr,
     [](const std::string&, O& o) {
         o.bGroups = false;
         return true;
     }},
    {nullptr, "--material-library", nullptr, kScene, "convert materials through a material library", nullptr,
     [](const std::string&, O& o) {
         o.bMaterialLibrary = true;
         return true;
     }},
    {nullptr, "--json", nullptr, kInfo, "print the scene as one JSON object", nullptr,
     [](const std::string&, O& o) {
         o.bJson = true;
         return true;
     }},
    {"-o", "--output", "FILE", kPack | kRender,
     "the output file, - for standard output (render: .png, .jpg, .jpeg, .bmp, .tga)",
     "expects a file name, or - for standard output",
     [](const std::string& v, O& o) {
         o.strOutput = v;
         // "--output=" arrives as an empty value. It is refused here because SetPackFiles and the
         // render check read an empty strOutput as no -o at all.
         return !v.empty();
     }},
    {nullptr, "--out", "DIR", kPack, "write the binary models under DIR, keeping the tree of a directory named",
     "expects a directory name",
     [](const std::string& v, O& o) {
         o.strOutDir = v;
         return !v.empty();
     }},
    {"-j", "--jobs", "N", kPack, "load N models at once (default: one per core)", "expects 1 to 1024",
     [](const std::string& v, O& o) { return ParseInt(v, 1, kMaxJobs, o.nJobs); }},
    {nullptr, "--size", "WxH", kRender, "image size in pixels, or N for NxN (default 800x600)",
     "expects WxH, each 1 to 8192", [](const std::string& v, O& o) { return ParseSize(v, o.nWidth, o.nHeight); }},
    {nullptr, "--view", "NAME", kRender, "front, back, left, right, top, bottom or iso (the default)",
     "expects front, back, left, right, top, bottom or iso",
     [](const std::string& v, O& o) {
         for (const NamedView& nv : kViews)
             if (v == nv.name) {
                 o.fYaw = nv.yaw;
                 o.fPitch = nv.pitch;
                 return true;
             }
         return false;
     }},
    {nullptr, "--yaw", "DEG", kRender, "turn the camera DEG degrees about the up axis (default 35)",
     "expects a number of degrees", [](const std::string& v, O& o) { return ParseFloatArg(v, o.fYaw); }},
    {nullptr, "--pitch", "DEG", kRender, "raise the camera DEG degrees above the horizon (default 25)",
     "expects degrees from -90 to 90",
     [](const std::string& v, O& o) { return ParseFloatArg(v, o.fPitch) && o.fPitch >= -90 && o.fPitch <= 90; }},
    {nullptr, "--background", "RRGGBB", kRender, "background colour in hex (default ffffff)",
     "expects six hex digits, RRGGBB or #RRGGBB",
     [](const std::string& v, O& o) { return ParseColour(v, o.nBackground); }},
    {nullptr, "--supersample", "N", kRender, "N x N samples per pixel (default 2)", "expects 1 to 4",
     [](const std::string& v, O& o) { return ParseInt(v, 1, 4, o.nSupersample); }},
    {nullptr, "--log-level", "L", kEvery, "show log messages up to L: error, warning (default), info, debug or 0..3",
     "expects error, warning, info, debug or 0 to 3",
     [](const std::string& v, O& o) {
         o.nLogLevel = ParseLogLevel(v);
         return o.nLogLevel >= 0;
     }},
    {nullptr, "--progress", nullptr, kEvery, "draw the progress bar even when standard error is no terminal", nullptr,
     [](const std::string&, O& o) {
         o.nProgress = 1;
         return true;
     }},
    {nullptr, "--no-progress", nullptr, kEvery, "never draw the progress bar", nullptr,
     [](const std::string&, O& o) {
         o.nProgress = 0;
         return true;
     }},
    {"-h", "--help", nullptr, kEvery, "print this help and exit", nullptr,
     [](const std::string&, O& o) {
         // The command is saved before it is overwritten; in the other order helpFor would hold
         // Help instead of, say, Pack. The parser stops as soon as it sees the command become
         // Help.
         o.helpFor = o.command;
         o.command = Command::Help;
         return true;
     }},
};

// Matches whole names only, so --out and --output stay apart and no abbreviation is taken. The
// result points into the static table and stays valid; null means there is no such option.
const OptionSpec* FindOption(const std::string& name) {
    for (const OptionSpec& spec : kOptions)
        if ((spec.shortName && name == spec.shortName) || name == spec.longName) return &spec;
    return nullptr;
}

// For Pack the text ends in "see 'objimport pack --help'", for Help in "see 'objimport --help'",
// as no command word is known then.
std::string SeeHelp(Command command) {
    return std::string("; see 'objimport ") + (command == Command::Help ? "" : CommandName(command)) +
           (command == Command::Help ? "--help'" : " --help'");
}

// Always returns false, so that a parser function can set the message and leave in one return
// statement.
bool Fail(Command command, const std::string& strWhat, std::string& strError) {
    strError = strWhat + SeeHelp(command);
    return false;
}

bool EndsWithObj(const std::string& name) {
    // Without this test size() - 4 would wrap to a huge position and substr would throw.
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".obj";
}

// pack IN OUT (or pack IN -o OUT) is one model to a named file, and pack IN DIR one model into an existing
// directory, as cp takes them; anything else is a batch. Of two names, a second that is an OBJ file is a model too.
bool SetPackFiles(const std::vector<std::string>& files, ToolOptions& options, std::string& strError) {
    if (files.empty()) return Fail(Command::Pack, "pack needs a model or a directory", strError);
    bool bNamedOutput = !options.strOutput.empty();
    // -o names one file, so it excludes both a second model and --out.
    if (bNamedOutput && (files.size() != 1 || !options.strOutDir.empty()))
        return Fail(Command::Pack, "pack -o takes one model and no --out; for several use --out DIR", strError);
    // Two bare names are ambiguous and the second decides. An existing directory or a name not
    // ending in .obj becomes the output; with "a.obj b.obj" nothing is set here and both go to the
    // batch. A directory as the first name makes it a batch too.
    if (!bNamedOutput && options.strOutDir.empty() && files.size() == 2 && !IsDirectory(files[0])) {
        if (IsDirectory(files[1])) {
            if (files[0] == kStandardStream)
                return Fail(Command::Pack, "pack - DIR: standard input has no name to give the output; name it",
                            strError);
            // Only the last part of the input's path is used: "models/car.obj" packed into "out"
            // lands directly in out, without a models directory.
            std::filesystem::path name = std::filesystem::u8path(files[0]).filename();
            options.strOutput = (std::filesystem::u8path(files[1]) / BinaryModelName(name.u8string())).u8string();
            bNamedOutput = true;
        } else if (!EndsWithObj(files[1])) {
            // A second name of - that is no directory comes here as well and sends the model to
            // standard output.
            options.strOutput = files[1];
            bNamedOutput = true;
        }
    }
    if (bNamedOutput) {
        options.strInput = files[0];
        return true;
    }
    // Reached by "pack -" without an output too, since one name alone gives none.
    for (const std::string& f : files)
        if (f == kStandardStream)
            return Fail(Command::Pack, "standard input (-) packs alone, to a named output: pack - OUT", strError);
    // strInput and strOutput stay empty for a batch; RunPack goes by bBatch and the batch reads
    // inputs and strOutDir.
    options.bBatch = true;
    options.inputs = files;
    return true;
}

// Knows just the commands that work on models; ParseCommandLine deals with help and --version
// before it calls this. Command is untouched when nothing matches.
bool CommandFromName(const std::string& name, Command& command) {
    for (Command c : {Command::Info, Command::Pack, Command::Render})
        if (name == CommandName(c)) {
            command = c;
            return true;
        }
    return false;
}

} // namespace

// Standard input where an input is named, standard output where an output is. The parser lets it
// through as a file name because it is shorter than two characters.
const char* const kStandardStream = "-";

const OptionSpec* OptionTableBegin() { return std::begin(kOptions); }
const OptionSpec* OptionTableEnd() { return std::end(kOptions); }

bool OptionSpec::AppliesTo(Command command) const { return (nCommands & (1u << unsigned(command))) != 0; }

const char* CommandName(Command command) {
    switch (command) {
    case Command::Info: return "info";
    case Command::Pack: return "pack";
    case Command::Render: return "render";
    case Command::Version: return "--version";
    case Command::Help: break;
    }
    return "help";
}

// The index in kNames is the level, so the order must agree with LogLevelName: "warning" and "1"
// both give 1. Anything else, "Warning" included, gives -1.
int ParseLogLevel(const std::string& text) {
    static const char* const kNames[] = {"error", "warning", "info", "debug"};
    for (int i = 0; i < 4; ++i)
        if (text == kNames[i]) return i;
    int n = -1;
    if (ParseInt(text, 0, 3, n)) return n;
    return -1;
}

const char* LogLevelName(int nLevel) {
    switch (nLevel) {
    case 0: return "error";
    case 1: return "warning";
    case 2: return "info";
    case 3: return "debug";
    default: return "unknown";
    }
}

bool ImageFormatFromName(const std::string& strName, ImageFormat& format) {
    // Standard output has no extension to go by, so it gets PNG.
    if (strName == kStandardStream) {
        format = ImageFormat::Png;
        return true;
    }
    // Only the last extension counts, in either case: "a.b.PNG" is a PNG. A file called just
    // ".png" has no extension for std::filesystem and is refused.
    std::string ext = std::filesystem::u8path(strName).extension().u8string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* ext;
        ImageFormat format;
    } kFormats[] = {{".png", ImageFormat::Png},
                    {".jpg", ImageFormat::Jpeg},
                    {".jpeg", ImageFormat::Jpeg},
                    {".bmp", ImageFormat::Bmp},
                    {".tga", ImageFormat::Tga}};
    for (const auto& f : kFormats)
        if (ext == f.ext) {
            format = f.format;
            return true;
        }
    return false;
}

// Settles the command word first, since it decides which options are allowed, then sorts the other
// arguments into options and file names, and judges the file names last. On false strError holds
// the message and options may be partly filled.
bool ParseCommandLine(const std::vector<std::string>& args, ToolOptions& options, std::string& strError) {
    options = ToolOptions();
    if (args.empty()) return Fail(Command::Help, "no command given", strError);
    const std::string& cmd = args[0];
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        options.command = Command::Help;
        // help's own help is the whole usage
        const bool bWhole = args.size() == 1 || args[1] == "help" || args[1] == "--help" || args[1] == "-h";
        if (!bWhole && !CommandFromName(args[1], options.helpFor))
            return Fail(Command::Help, "unknown command '" + args[1] + "'", strError);
        return true;
    }
    if (cmd == "--version") {
        if (args.size() > 1) return Fail(Command::Help, "--version takes nothing after it", strError);
        options.command = Command::Version;
        return true;
    }
    if (!CommandFromName(cmd, options.command)) return Fail(Command::Help, "unknown command '" + cmd + "'", strError);
    const Command command = options.command;

    std::vector<std::string> files;
    bool bOptionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone - and everything after -- are file names, so a model called -x.obj is given as
        // "pack -- -x.obj".
        if (bOptionsEnded || a.size() < 2 || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            bOptionsEnded = true;
            continue;
        }
        std::string value;
        bool bInlineValue = false;
        size_t eq = a.find('=');
        // Only long options are split, at the first =: "--output=a=b" has the value "a=b", while
        // "-o=x" is looked up whole and not found. The value is copied before erase cuts it off.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.erase(eq);
            bInlineValue = true;
        }
        const OptionSpec* spec = FindOption(a);
        if (!spec) return Fail(command, "unknown option " + a, strError);
        if (!spec->AppliesTo(command))
            return Fail(command, a + " is not an option of " + CommandName(command), strError);
        if (spec->valueName && !bInlineValue) {
            if (i + 1 >= args.size()) return Fail(command, a + ": " + spec->limit, strError);
            // The next argument is taken whatever it looks like, which is how "--yaw -90" works.
            value = args[++i];
        } else if (!spec->valueName && bInlineValue) {
            return Fail(command, a + " takes no value", strError);
        }
        if (!spec->apply(value, options)) return Fail(command, a + ": " + spec->limit, strError);
        if (options.command == Command::Help) return true; // CMD --help: the rest need not be right
    }

    if (command == Command::Pack) return SetPackFiles(files, options, strError);
    if (files.size() != 1) return Fail(command, cmd + " needs one model file (- for standard input)", strError);
    options.strInput = files[0];
    if (command == Command::Render) {
        // Checked after the loop because -o may come anywhere, even behind the model's name.
        if (options.strOutput.empty())
            return Fail(command, "render needs -o OUT (.png, .jpg, .bmp or .tga; - for standard output)", strError);
        if (!ImageFormatFromName(options.strOutput, options.imageFormat))
            return Fail(command, "-o: expects a name ending in .png, .jpg, .jpeg, .bmp or .tga, or -", strError);
    }
    return true;
}

} // namespace objimport
