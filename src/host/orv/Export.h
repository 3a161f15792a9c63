// Symbol export for the host platform stand-in library.
#pragma once

#if defined(_WIN32)
#if defined(ORV_BUILD)
#define ORV_API __declspec(dllexport)
#else
#define ORV_API __declspec(dllimport)
#endif
#else
#define ORV_API __attribute__((visibility("default")))
#endif
