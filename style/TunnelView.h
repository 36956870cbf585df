#pragma once

#include "TailReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

class RavlundProcessor;

// The live picture down the tunnel: eighteen shrinking rings per half, wide
// or narrow with the resonance, deep with the length, tinted cold by damping,
// split apart by "skarv", breathing with the wet level and the ducking. Two
// columns of read-outs flank it. No timer: the panel writes level and
// vakuumGain and repaints; parameters are read at paint time. Its one piece
// of state is the "SVANS" readout, which owns a worker thread (TailReadout);
// closing the view stops it.
class TunnelView : public juce::Component
{
public:
    // The clock times the "SVANS" readout's wait for the controls to hold
    // still; tests pass one they move themselves.
    explicit TunnelView (RavlundProcessor&, TailReadout::Clock = TailReadout::steadyNow);
    ~TunnelView() override;

    void paint (juce::Graphics&) override;

    float level = 0.0f;      // 0..1, from the panel's smoothed wet peak
    float vakuumGain = 1.0f; // the processor's ducking gain, 1 = none

    // One line of the read-out columns.
    struct Readout
    {
        juce::String text;
        juce::Colour colour;
    };

    static Readout pipe (int index, float lengd);         // "R3   29.0 ms"; the base pipe in amber
    static Readout split (float skarv);                   // "6.5 / 9.5 ms", the L / R pre-delays
    static Readout resonance (float diameter);            // "220 Hz"
    static Readout tail (float seconds);                  // "ca 0.5 s"
    static Readout intake (float insugMs);                // "121 ms"
    static Readout ducking (float vakuumGain);            // "40 %"; rust past 40 % ducking

    // The tail estimate behind "SVANS"; tests wait on it to settle.
    TailReadout& getTailReadout() noexcept { return tailReadout; }

private:
    RavlundProcessor& processor;

    // The tail readout runs the tunnel for a moment, so it is worked out on
    // its own thread once what it depends on holds still.
    TailReadout::Inputs tailInputs() const;
    TailReadout tailReadout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunnelView)
};
