#pragma once

#include <atomic>
#include <cstdint>

namespace quenwick
{

// Shared between the model and its pool jobs, which outlive neither it nor their copy of this:
// a job reads only these atomics, never the model.
struct ModelJobState
{
    std::atomic<bool> alive { true };
    std::atomic<int32_t> loadGeneration { 0 };
    std::atomic<int32_t> heatGeneration { 0 };
    std::atomic<int32_t> peaksGeneration { 0 };
    std::atomic<int32_t> importGeneration { 0 };
    std::atomic<bool> cancelRequested { false };
};

} // namespace quenwick
