// Names from a model that must not reach the file system on Windows: there a name can reach another machine
// (\\host\share\x), a device (NUL, COM1.mtl, \\.\PhysicalDrive0) or the current directory of some drive (C:x),
// none of which a model's own files are. Elsewhere the same spellings are ordinary local file names.
#pragma once

#include <string>

#include "model/Messages.h"

enum PathRefusal {
    PATH_ALLOWED = 0,
    PATH_NETWORK,          // \\host\share\x, //host/share/x
    PATH_DEVICE_NAMESPACE, // \\.\x, \\?\x, \??\x
    PATH_DEVICE_NAME,      // NUL, aux.txt, COM1, LPT9, CONIN$ ... as the last component, in any case
    PATH_DRIVE_RELATIVE,   // C:x
};

// How Windows would take the name, on every platform.
PathRefusal ClassifyWindowsPathName(const std::wstring& strName);
// On Windows the refusal, if any, of a name a model gives; elsewhere none.
PathRefusal RefusedPathName(const std::wstring& strName);
// Whether the name is refused; a refused name is logged through the message of its refusal, counted from
// nFirst in the order above (MSG_MTLLIB_REFUSED_NETWORK, MSG_TEXTURE_REFUSED_NETWORK), quoting strShown: e.g.
// "mtllib is a network path, not read - \\host\share\x.mtl". A model can repeat a refused name on every line,
// so the message counts against its cap.
bool RefusePathName(CMessageLog& log, const std::wstring& strName, MessageId nFirst, const std::string& strShown);
bool RefusePathName(CMessageLog& log, const std::wstring& strName, MessageId nFirst, const std::wstring& strShown);
