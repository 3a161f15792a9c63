// The host stand-in keeps no log messages and records no calls unless asked: a test that reads them back holds
// a HostRecords for as long as it looks, and the settings it found are restored after.
#pragma once

#include "orv/CallRecording.h"
#include "orv/Log.h"

class HostRecords {
public:
    HostRecords() : m_bKeptMessages(Log().IsKeepingMessages()), m_bRecordedCalls(orv::CCallRecording::IsEnabled()) {
        Log().SetKeepMessages(true);
        orv::CCallRecording::SetEnabled(true);
    }
    ~HostRecords() {
        Log().SetKeepMessages(m_bKeptMessages);
        orv::CCallRecording::SetEnabled(m_bRecordedCalls);
    }
    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;

private:
    static orv::CLogManager& Log() { return *orv::CSingleton<orv::CLogManager>::GetInstance(); }
    bool m_bKeptMessages;
    bool m_bRecordedCalls;
};
