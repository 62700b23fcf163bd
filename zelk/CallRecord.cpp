// Last-error code, call record and fault switches of the stand-in host.
// The code and the record are kept per thread; faults are set while no
// other thread uses the host.
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zelk/StandinState.h"

namespace zelkstandin {
namespace {

// As a real host keeps it: each thread sees the code its own last call set.
thread_local uint32_t lastError = 0;

struct OperationRecord {
    uint32_t total = 0;
    std::map<HostFile, uint32_t> perFile;
    std::array<uint64_t, 6> lastArgs{};
};

// Operations are named by string literals at the calls, so a record is
// found by the literal's address first: the plug-in's file reads come by the
// hundred thousand in a fuzz run, and a string built and compared per call
// was most of what a small input cost. The name decides in the end, since
// equal literals need not share an address.
struct CallRecordState {
    std::map<std::string, OperationRecord> byName;
    std::vector<std::pair<const char*, OperationRecord*>> byLiteral;
    uint32_t allCalls = 0;

    OperationRecord& Of(const char* operation) {
        for (const auto& known : byLiteral)
            if (known.first == operation) return *known.second;
        OperationRecord& record = byName[operation];
        byLiteral.emplace_back(operation, &record);
        return record;
    }

    const OperationRecord* Find(const char* operation) const {
        auto found = byName.find(operation);
        return found == byName.end() ? nullptr : &found->second;
    }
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
    OperationRecord& record = calls.Of(operation);
    ++record.total;
    if (file != 0) ++record.perFile[file];
    record.lastArgs = {};
    size_t i = 0;
    for (uint64_t arg : args) {
        if (i == record.lastArgs.size()) break;
        record.lastArgs[i++] = arg;
    }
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
    const OperationRecord* record = calls.Find(operation);
    if (record == nullptr) return 0;
    if (file == 0) return record->total;
    auto found = record->perFile.find(file);
    return found == record->perFile.end() ? 0 : found->second;
}

const uint64_t* ZELKTEST_LastCall(const char* operation) {
    if (operation == nullptr) return nullptr;
    const OperationRecord* record = Calls().Find(operation);
    return record == nullptr ? nullptr : record->lastArgs.data();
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
