// The lane-wide part of the frame spectra, compiled once per vector width
// (internal to the matcher). Everything around it (steps, slack, literal
// fallback) is compiled once, in framespectra.cpp.
#pragma once

#include <cstdint>

#include "matcher/framespectra.h"

namespace matcher::detail {

// Correlations per frame: atPitch bins 1..127 and atDoublePitch bins
// 64..127, padded to a multiple of every width's lane count.
constexpr int kCorrelations = 191;
constexpr int kCorrelationSlots = 192;

// For each slot j: power[j] = re^2 + im^2 of the frame x (735 samples)
// correlated with cos and sin of the running angle 0, s, 2s, ... with
// s = steps[j] (see framespectra_impl.inc for how close it is to the
// literal sums). Plain arguments only: these objects hold no inline or
// template code.
using CorrelateKernel = void (*)(const double* x, const double* steps, double* power);
void CorrelateBaseline(const double* x, const double* steps, double* power);
void CorrelateAvx2(const double* x, const double* steps, double* power);
void CorrelateAvx512(const double* x, const double* steps, double* power);

// Fills *out for the 735 samples x (as doubles) at the given pitch; returns
// how many bins needed the literal fallback. slackFactor > 1 widens the
// slack (tests use it to send bins down the fallback).
int SpectraBaseline(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor = 1.0);
int SpectraAvx2(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor = 1.0);
int SpectraAvx512(const double* x, std::uint16_t pitch, FrameSpectra* out, double slackFactor = 1.0);

}  // namespace matcher::detail
