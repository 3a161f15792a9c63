// Reading a source: files opened by wide path, OBJ text in chunks cut into lines, binary model files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CObjImporterImpler;

// OpenFile.cpp: opens a file for reading only, by wide path (UTF-8 for the OS on Linux); null when it cannot.
FILE* OpenFileForReading(const std::wstring& strPath);
// OpenFile.cpp: opens a file for writing (the binary model writer and tools).
FILE* OpenFileForWriting(const std::wstring& strPath);

// TextReader.cpp
constexpr int64_t kTextChunkBytes = 0x4000000; // 64 MiB
// ReadSource's text path, with the chunk length as a parameter so that tests reach several chunks cheaply.
bool ReadTextSource(CObjImporterImpler& impler, const std::wstring& strPath, int64_t nChunkBytes);

// LineSplitter.cpp
using LineSink = void (*)(void* pContext, char* pLine);
// Cuts buffer[0, length) into lines in place and hands each, trimmed, to the sink; buffer[length] must be 0.
// The unterminated tail is left in carry.
void SplitLines(char* pBuffer, size_t nLength, std::vector<char>& carry, LineSink sink, void* pContext);
// The last line of a source (the carry-over after the last chunk), trimmed as SplitLines trims a line.
void HandOverLastLine(std::vector<char>& carry, LineSink sink, void* pContext);

// BinaryModelWriter.cpp: writes the parsed model (before a build rewrites its elements) as a binary model file.
constexpr int32_t kBinaryModelMagic = 0x000FFFFF;
bool WriteBinaryModel(const CObjImporterImpler& impler, const std::wstring& strPath);
