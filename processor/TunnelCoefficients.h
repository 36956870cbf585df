#pragma once

// The physics of the tunnel: four pipes whose delays stand in the ratio
// 11 : 17 : 29 : 43 around the base length "lengd" (the third pipe), the
// decay time that "lengd" and "kondens" give the room, and the per-pipe
// feedback gain that realises it. Shared by the engine and the tunnel view.

namespace ravlund
{

// Pipe lengths relative to the third pipe: 11/29, 17/29, 29/29, 43/29.
inline constexpr float kTubeRatio[4] = { 0.37931034f, 0.5862069f, 1.0f, 1.4827586f };

// Loop gains stay below this, so the feedback network always decays.
inline constexpr float kMaxFeedbackGain = 0.97f;

// Corner of the wall damping low-pass: 12 kHz for bare walls falling three
// octaves to 1.5 kHz at full condensation, kept below Nyquist (0.45 fs).
float dampingFrequency (float kondens, float sampleRate) noexcept;

// Time in seconds for the tunnel to fall by 60 dB: longer pipes ring longer,
// damp walls cut it short (0.175 s up to 3.3 s).
float decayTime (float lengdMs, float kondens) noexcept;

// Loop gain of a pipe of lengdMs * ratio milliseconds that falls by 60 dB in
// decaySeconds (each round trip loses 60 dB * delay / T), capped at 0.97.
float pipeFeedbackGain (float lengdMs, float ratio, float decaySeconds) noexcept;

// Centre of the pipes' resonant band-pass: "diameter" held to 150..600 Hz and
// below Nyquist (0.45 fs).
float resonanceFrequency (float diameterHz, float sampleRate) noexcept;

} // namespace ravlund
