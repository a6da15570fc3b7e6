// What a model keeps of the traffic it saw (commands, frames, port writes),
// for tests to read back. Only the newest entries are kept, so a long run
// (a run-in, a fuzzer's millions of inputs) never grows the machine without
// bound.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace sim {

inline constexpr size_t kTrafficKept = 16384;

// Appends the entry. A record that holds `limit` entries first loses its
// oldest half, so the newest limit / 2 entries always remain and an append
// costs O(1) on average.
template <class T> void record_traffic(std::vector<T>& record, T entry, size_t limit = kTrafficKept) {
    if (record.size() >= limit) record.erase(record.begin(), record.begin() + static_cast<long>(limit / 2));
    record.push_back(std::move(entry));
}

}  // namespace sim
