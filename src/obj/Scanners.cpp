#include "obj/obj.h"

void SplitTokens(char*, std::vector<char*>&) {}                 // TODO(stub)
int32_t SplitByChar(char*, std::vector<char*>&, char) { return 0; } // TODO(stub)
std::string TrimBlanks(const std::string& text) { return text; }  // TODO(stub)
float ParseFloat(const char*) { return 0; }                        // TODO(stub)
int32_t ParseInt(const char*) { return 0; }                        // TODO(stub)
