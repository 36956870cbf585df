#include "processor/ParameterLayout.h"
#include "processor/RavlundProcessor.h"
#include "support/NormaliseBySearch.h"

#include <benchmark/benchmark.h>

namespace
{
// One normalising of a skewed parameter's value, as JUCE's getValue() and
// the VST3 wrapper's reports do it: "lengd" over its whole range. Arg 0 is
// the shipping closed form with its correction, arg 1 the full search it
// replaced.
void normaliseLengd (benchmark::State& state)
{
    const auto range = ravlund::skewedRange (5.0f, 85.0f, 0.5757166f);
    const juce::NormalisableRange<float> framework (5.0f, 85.0f, 0.0f, 0.5757166f);
    const bool search = state.range (0) == 1;

    float plain = 5.0f;
    for (auto _ : state)
    {
        plain = plain < 84.0f ? plain + 0.7310f : 5.0f;
        benchmark::DoNotOptimize (search ? testsupport::normaliseBySearch (framework, plain) : range.convertTo0to1 (plain));
    }
    state.SetLabel (search ? "full search (before)" : "closed form and correction");
}
BENCHMARK (normaliseLengd)->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);
} // namespace
