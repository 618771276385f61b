// An audit trail double that keeps its entries in memory.
#pragma once

#include "base/AuditTrail.h"

#include <mutex>
#include <vector>

namespace velmar::testing {

class RecordingTrail : public AuditTrail {
public:
    void registra(const AuditEntry& entry) noexcept override {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<AuditEntry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // The recorded value of an argument, or "<none>".
    static std::string arg(const AuditEntry& entry, const std::string& name) {
        for (const auto& [n, v] : entry.argumentos)
            if (n == name)
                return v;
        return "<none>";
    }

private:
    std::mutex mutex_;
    std::vector<AuditEntry> entries_;
};

} // namespace velmar::testing
