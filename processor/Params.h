#pragma once

// One snapshot of the parameters as the engine sees them, in plain units.
// Taken once per block on the audio thread; "synk" is already folded into
// `insug` (see synkToMs), so the engine never needs the tempo.

namespace ravlund
{

struct Params
{
    float lengd     = 29.0f;   // ms, base delay of the third pipe
    float diameter  = 220.0f;  // Hz, pipe resonance
    float kondens   = 0.4f;    // 0..1, wall damping
    float vakuum    = 0.6f;    // 0..1, ducking depth
    float insug     = 121.0f;  // ms, ducking release (free or tempo-synced)
    float sirap     = 12.0f;   // ms, delay of the wet 300-800 Hz band
    float rost      = 0.2f;    // 0..1, saturation of the wet signal
    float skarv     = 0.5f;    // 0..1, stereo split of the pre-delays
    float blandning = 0.35f;   // 0..1, dry/wet
    float niva      = 0.0f;    // dB, output level
};

// Note length of each "synk" choice as a fraction of a 4/4 bar:
// FRI, 1/32, 1/16, 1/8, 1/4.
inline constexpr float fractionOfBar[5] = { 0.0f, 1.0f / 32.0f, 1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f };

// Intake time in ms for a "synk" choice (held as a float index) at a host
// tempo. Choice 0 or below keeps the free "insug" time; a synced time is a
// fraction of a bar with the tempo held to 40..300 bpm.
float synkToMs (float synkChoice, float insugMs, float bpm) noexcept;

} // namespace ravlund
