#pragma once

// The tail readout: how long the tunnel really rings, as a listener would
// measure it on the wet signal.

namespace ravlund
{

// Broadband T30 in seconds of the wet impulse response at these settings.
// decayTime() is only the target the feedback gains are designed for; every
// pass through a pipe also loses energy in the DC blocker, the damping
// low-pass and the resonance blend (only the resonant band passes at unity),
// and how much depends on where the network's modes fall. So this rings the
// engine's own tunnel (TunnelEngine::ringOn, the stages process() runs) from
// a unit impulse until its energy has fallen 60 dB, and measures the result
// with Schroeder's curve. A few milliseconds; not for the audio thread (it
// allocates). "skarv" counts as much as the walls: the two sides'
// pre-delays decide which of the network's modes ring.
float estimatedDecayTime (float lengdMs, float diameterHz, float kondens, float skarv, float sirapMs, float sampleRate);

} // namespace ravlund
