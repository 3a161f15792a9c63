// The usage text, made from the option table: the whole tool's with every option on one line, or one command's
// with the options it takes.
#include "objimport.h"

namespace objimport {

namespace {

// Each text ends in its own newline, so UsageText can join the synopses of several commands with
// nothing between them. A command without a case gives an empty string, never null, which keeps
// the result fit for appending.
const char* Synopsis(Command command) {
    switch (command) {
    case Command::Info: return "  objimport info FILE [options]\n";
    case Command::Pack:
        return "  objimport pack IN OUT           one model to the binary model file OUT (- for standard output)\n"
               "  objimport pack IN DIR           one model into the directory DIR, as DIR/IN.bin\n"
               "  objimport pack MODEL|DIR... [--out DIR] [-j N] [--threads N]\n";
    case Command::Render: return "  objimport render FILE -o OUT [options]\n";
    default: break;
    }
    return "";
}

// Used for the usage of one command only; the whole tool's text leaves these paragraphs out. The
// wording is kept by hand, so a change in what a command accepts has to be repeated here.
const char* About(Command command) {
    switch (command) {
    case Command::Info:
        return "Describes the scene that FILE loads to: every renderable, then the totals.\n"
               "FILE is OBJ text or a binary model file; - reads standard input.\n";
    case Command::Pack:
        return "Writes the binary model file of each model. A batch (several names, one model alone, or --out)\n"
               "searches directories for *.obj and writes each NAME.bin beside its model or under --out DIR.\n"
               "Texture names are rewritten to be found from where the output is written. IN may be -, standard\n"
               "input.\n";
    case Command::Render:
        return "Draws a preview of the model. OUT's extension picks the format: .png, .jpg or .jpeg, .bmp, .tga;\n"
               "-o - writes PNG to standard output. FILE - reads standard input.\n";
    default: break;
    }
    return "";
}

// "  -j, --jobs N" padded to the column where the help starts
std::string OptionNames(const char* shortName, const char* longName, const char* valueName) {
    // Without a short name, six spaces stand in for the width of "  -j, ", so the long names start
    // in one column.
    std::string line = shortName ? std::string("  ") + shortName + ", " : std::string("      ");
    line += longName;
    if (valueName) line += std::string(" ") + valueName;
    constexpr size_t kColumn = 28;
    // "  -j, --jobs N" is 14 characters and gets 14 spaces, so its help starts after 28. Names of
    // 28 characters or more get one space; the comparison also keeps the unsigned subtraction from
    // wrapping round.
    line.append(line.size() < kColumn ? kColumn - line.size() : 1, ' ');
    return line;
}

std::string OptionLine(const OptionSpec& spec, bool bNameCommands) {
    std::string line = OptionNames(spec.shortName, spec.longName, spec.valueName);
    // An option that all three commands take needs no prefix; one that only info and render take
    // has its help preceded by both names, joined by a comma and closed by a colon.
    if (bNameCommands &&
        !(spec.AppliesTo(Command::Info) && spec.AppliesTo(Command::Pack) && spec.AppliesTo(Command::Render))) {
        std::string commands;
        for (Command c : {Command::Info, Command::Pack, Command::Render})
            if (spec.AppliesTo(c)) commands += std::string(commands.empty() ? "" : ", ") + CommandName(c);
        line += commands + ": ";
    }
    return line + spec.help + "\n";
}

} // namespace

std::string UsageText(Command command) {
    if (command == Command::Info || command == Command::Pack || command == Command::Render) {
        std::string text = std::string("usage:\n") + Synopsis(command) + "\n" + About(command) + "\noptions:\n";
        // Options keep the order of the table. The command names are left off, since every line
        // listed here applies to the command asked about.
        for (const OptionSpec* spec = OptionTableBegin(); spec != OptionTableEnd(); ++spec)
            if (spec->AppliesTo(command)) text += OptionLine(*spec, false);
        return text;
    }
    std::string text = "usage:\n";
    for (Command c : {Command::Info, Command::Pack, Command::Render}) text += Synopsis(c);
    text +=
        "  objimport CMD --help            the usage of one command\n"
        "  objimport --version\n"
        "\n"
        "FILE is OBJ text or a binary model file; - reads standard input. Options (the commands that take them):\n";
    for (const OptionSpec* spec = OptionTableBegin(); spec != OptionTableEnd(); ++spec) text += OptionLine(*spec, true);
    // This line has no OptionSpec behind it; going through OptionNames keeps its help in the same
    // column as the others.
    text += OptionNames(nullptr, "--version", nullptr) + "print the version and exit\n";
    return text;
}

} // namespace objimport
