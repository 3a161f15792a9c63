// Reading a source: files opened by wide path, OBJ text in chunks cut into lines, binary model files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CObjImporterImpler;

// OpenFile.cpp: opens a file for reading only, by wide path (UTF-8 for the OS on Linux); null when it cannot.
FILE* OpenFileForReading(const std::wstring& strPath);
// OpenFile.cpp: opens a file for writing (the binary model writer and tools).
FILE* OpenFileForWriting(const std::wstring& strPath);
// OpenFile.cpp: the size of an open file in bytes (64-bit on every platform), the stream left at its start;
// -1 when it cannot be determined.
int64_t GetOpenFileSize(FILE* pFile);
// OpenFile.cpp: the size of an open regular file, as GetOpenFileSize gives it; -1 for anything else (a device,
// a pipe, a directory), whose size says nothing of what it holds.
int64_t GetRegularFileSize(FILE* pFile);
// An open file closed on every way out, an exception included.
struct FileHandleCloser {
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};
using FileHandle = std::unique_ptr<FILE, FileHandleCloser>;
// A source as one load reads it: opened once, since a pipe read twice loses what the first reader took.
struct SourceFile {
    FileHandle file;
    // A regular file's size; -1 for a stream (a pipe, a FIFO, a device), which is read until it ends.
    int64_t nSize = -1;
    // What a probe took from a stream: the reader that takes the stream reads these bytes first.
    std::vector<char> head;
    // Why the source did not open: the system's error number (a directory opens as none).
    int nOpenError = 0;
    bool IsStream() const { return nSize < 0; }
};
// OpenFile.cpp: reads up to n bytes at the file's byte nOffset, whatever its stream position, from any thread: as
// many as came before the end or an error.
size_t ReadFileAt(FILE* pFile, void* p, size_t n, int64_t nOffset);
// OpenFile.cpp: opens the source for reading and sizes it; false when it does not open, or is a directory.
bool OpenSource(const std::wstring& strPath, SourceFile& source);
// OpenFile.cpp: the system's text for an error number ("No such file or directory").
std::wstring SystemErrorText(int nError);
// OpenFile.cpp: closes the file now, for a writer: false when the close fails (it flushes, so a full disk may
// show only here).
bool CloseFile(FileHandle& file);

// LineSplitter.cpp
using LineSink = void (*)(void* pContext, char* pLine);
// The first line end at or after p: a line feed, a carriage return or a zero byte; [p, pLimit) must hold one.
char* FindLineEnd(char* p, const char* pLimit);
// The last line of a source (the carry-over after the last chunk), without its outer blanks, zero-terminated.
void HandOverLastLine(std::vector<char>& carry, LineSink sink, void* pContext);

// TextReader.cpp
constexpr int64_t kTextChunkBytes = 0x4000000; // 64 MiB
// A chunk is read a piece of this many bytes at a time: small enough to stay in cache while it is parsed.
constexpr size_t kTextPieceBytes = 1 << 20;
// The reader's buffer holds this many zero bytes behind the zero that ends its text, so that a parser may load
// a word from any character of a line.
constexpr size_t kTextPadding = 16;
// Parses the whole lines of buffer[0, length) and leaves the unterminated tail in carry; buffer[length] is 0,
// with kTextPadding bytes behind it.
using PieceParser = void (*)(void* pContext, char* pBuffer, size_t nLength, std::vector<char>& carry);
// The text path of a load's ReadSource: reads the source in chunks of nChunkBytes, each a piece at a time, hands every
// piece to the parser and the last, unterminated line to lastLine. A file reports progress after each chunk; a stream,
// whose length is unknown, reports the text read once, at its end.
void ReadTextSource(CObjImporterImpler& impler, SourceFile& source, int64_t nChunkBytes, PieceParser parser,
                    LineSink lastLine, void* pContext);

// BinaryModelReader.cpp
constexpr int32_t kBinaryModelMagic = 0x000FFFFF;
constexpr size_t kBinaryModelMagicBytes = sizeof(kBinaryModelMagic);
// Whether a buffer begins with the binary model magic.
bool HasBinaryModelMagic(const unsigned char* pData, size_t nSize);
// Adds a whole binary model file held in memory (magic included) to the model; false, with nothing changed,
// when the magic differs. The directory is the file reader's business.
bool ReadBinaryModelFromMemory(CObjImporterImpler& impler, const unsigned char* pData, size_t nSize);
// The file reader's core: adds the nBytes behind the magic, streamed from the file's position through a buffer
// of nBlock bytes, to the model. For kUnknownLength it reads the stream as far as the layout goes.
constexpr uint64_t kUnknownLength = UINT64_MAX;
constexpr size_t kBinaryModelBlockBytes = 1 << 20;
// A group entry's name of at least this many bytes that the file has given before is written as the negative
// count -k: the k-th such name of the group entries, counted from 1. Each name then costs its length once per file,
// not once per group, and the names of ordinary models, all shorter, are written in full as they always were.
constexpr size_t kBinaryModelSharedName = 256;
void ReadBinaryModelBody(CObjImporterImpler& impler, FILE* pFile, uint64_t nBytes, size_t nBlock);
// Reads an open source as a binary model when it begins with the magic (setting the directory); otherwise
// false, with the model unchanged and the source as the text reader takes it: a file back at its start, a
// stream with the probed bytes in its head.
bool ReadBinaryModelSource(CObjImporterImpler& impler, const std::wstring& strPath, SourceFile& source);
