// Last-error code, call record and fault switches of the stand-in host.
// The code and the record are kept per thread; faults are set while no
// other thread uses the host.
#include <array>
#include <map>
#include <string>

#include "zelk/StandinState.h"

namespace zelkstandin {
namespace {

// As a real host keeps it: each thread sees the code its own last call set.
thread_local uint32_t lastError = 0;

struct CallRecordState {
    std::map<std::string, uint32_t> total;
    std::map<std::pair<std::string, HostFile>, uint32_t> perFile;
    std::map<std::string, std::array<uint64_t, 6>> lastArgs;
    uint32_t allCalls = 0;
};

// Per thread, like the error code: a test counts the calls its own thread
// made, and threads recording calls do not order one another.
CallRecordState& Calls() {
    thread_local CallRecordState state;
    return state;
}

}  // namespace

void SetLastError(uint32_t code) { lastError = code; }

void RecordCall(const char* operation, HostFile file, std::initializer_list<uint64_t> args) {
    CallRecordState& calls = Calls();
    ++calls.allCalls;
    ++calls.total[operation];
    if (file != 0) ++calls.perFile[{operation, file}];
    std::array<uint64_t, 6> words{};
    size_t i = 0;
    for (uint64_t arg : args) {
        if (i == words.size()) break;
        words[i++] = arg;
    }
    calls.lastArgs[operation] = words;
}

void ClearCallRecord() { Calls() = CallRecordState{}; }

FaultState& Faults() {
    static FaultState faults;
    return faults;
}

bool TakeShortRead() {
    FaultState& faults = Faults();
    if (faults.shortReadCountdown == 0) return false;
    return --faults.shortReadCountdown == 0;
}

}  // namespace zelkstandin

using namespace zelkstandin;

extern "C" {

uint32_t ZELK_ErrorGetCode() { return lastError; }

uint32_t ZELKTEST_CallCount(const char* operation, HostFile file) {
    CallRecordState& calls = Calls();
    if (operation == nullptr) return calls.allCalls;
    if (file == 0) {
        auto found = calls.total.find(operation);
        return found == calls.total.end() ? 0 : found->second;
    }
    auto found = calls.perFile.find({operation, file});
    return found == calls.perFile.end() ? 0 : found->second;
}

const uint64_t* ZELKTEST_LastCall(const char* operation) {
    if (operation == nullptr) return nullptr;
    CallRecordState& calls = Calls();
    auto found = calls.lastArgs.find(operation);
    return found == calls.lastArgs.end() ? nullptr : found->second.data();
}

void ZELKTEST_ResetCalls() { ClearCallRecord(); }

void ZELKTEST_SetFault(uint32_t fault, uint32_t param) {
    FaultState& faults = Faults();
    switch (fault) {
        case ZELKTEST_FAULT_NONE: faults = FaultState{}; break;
        case ZELKTEST_FAULT_SHORT_READ: faults.shortReadCountdown = param; break;
        case ZELKTEST_FAULT_REFUSE_SEEK: faults.refuseSeek = param != 0; break;
        case ZELKTEST_FAULT_REFUSE_STREAM: faults.refuseStream = param != 0; break;
        case ZELKTEST_FAULT_REFUSE_BUFFERING: faults.refuseBuffering = param != 0; break;
        case ZELKTEST_FAULT_STALL_ARRIVAL: faults.stallArrival = param != 0; break;
        default: break;
    }
}

}  // extern "C"
