// objimport: the command line, as UTF-8 on every platform.
#include <string>
#include <vector>

#include "objimport.h"

#if defined(_WIN32)
// Built with -municode: the arguments arrive as UTF-16, whatever the console's code page.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(objimport::WideToUtf8(argv[i]));
    return objimport::RunTool(args);
}
#else
int main(int argc, char** argv) { return objimport::RunTool(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
