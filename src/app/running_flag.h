#pragma once

#include <atomic>

namespace vp {

// 1 while a job runs, 0 otherwise. Every check-then-set happens on the user-interface
// thread; workers only clear it on their way out (and the save worker sets it first).
class RunningFlag {
public:
    void Set(int value) { value_.store(value, std::memory_order_seq_cst); }
    int Get() const { return value_.load(std::memory_order_seq_cst); }
    bool IsRunning() const { return Get() != 0; }

private:
    std::atomic<int> value_{0};
};

}  // namespace vp
