#include "source/source.h"

void SplitLines(char*, size_t, std::vector<char>& carry, LineSink, void*) { carry.clear(); } // TODO(stub)
void HandOverLastLine(std::vector<char>& carry, LineSink, void*) { carry.clear(); }         // TODO(stub)
