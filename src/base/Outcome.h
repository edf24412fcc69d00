#pragma once

#include <optional>
#include <utility>

#include <juce_core/juce_core.h>

namespace quenwick
{

// A value, or the reason there is none: juce::Result for functions that make something.
// New code reports a failure through juce::Result or this, never through an empty string.
template <typename Value>
class Outcome
{
public:
    static Outcome ok (Value value) { return Outcome (std::move (value), {}); }
    static Outcome fail (juce::String reason) { return Outcome (std::nullopt, std::move (reason)); }

    bool wasOk() const noexcept { return value.has_value(); }
    bool failed() const noexcept { return ! wasOk(); }

    // Only when wasOk().
    const Value& get() const& { return *value; }
    Value take() && { return std::move (*value); }

    const juce::String& getErrorMessage() const noexcept { return reason; }
    juce::Result toResult() const { return wasOk() ? juce::Result::ok() : juce::Result::fail (reason); }

private:
    Outcome (std::optional<Value> v, juce::String why) : value (std::move (v)), reason (std::move (why)) {}

    std::optional<Value> value;
    juce::String reason;
};

} // namespace quenwick
