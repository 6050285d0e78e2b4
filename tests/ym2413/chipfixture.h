// Small helpers for the emulation's tests: an instrument written field by
// field, a note on a channel, and measurements of the rendered output.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ym2413/registers.h"
#include "ym2413/ym2413.h"

namespace ym2413test {

// One operator's instrument fields, as the application manual names them.
struct OperatorFields {
  int am = 0, vib = 0, egType = 1, ksr = 0, mult = 1, ksl = 0;
  int rectified = 0, ar = 15, dr = 0, sl = 0, rr = 15;
};

// The custom instrument: modulator, carrier, modulator total level, feedback.
struct Voice {
  OperatorFields mod, car;
  int totalLevel = 63, feedback = 0;

  std::array<std::uint8_t, 8> registers() const {
    auto fields = [](const OperatorFields& o) {
      ym2413::OperatorFields f;
      f.am = o.am != 0;
      f.vibrato = o.vib != 0;
      f.sustained = o.egType != 0;
      f.ksr = o.ksr != 0;
      f.mult = o.mult;
      f.ksl = o.ksl;
      f.halfSine = o.rectified != 0;
      f.attack = o.ar;
      f.decay = o.dr;
      f.sustainLevel = o.sl;
      f.release = o.rr;
      return f;
    };
    ym2413::Instrument instrument;
    instrument.modulator = fields(mod);
    instrument.carrier = fields(car);
    instrument.totalLevel = totalLevel;
    instrument.feedback = feedback;
    return ym2413::EncodeInstrument(instrument);
  }
};

inline void SetVoice(ym2413::Chip& chip, const Voice& voice) {
  const auto regs = voice.registers();
  for (int i = 0; i < 8; ++i) chip.write(static_cast<std::uint8_t>(i), regs[i]);
}

// Custom instrument on `channel` at `volume`, keyed on (or off) at the pitch.
inline void Note(ym2413::Chip& chip, int channel, int fnum, int block, bool key = true,
                 int volume = 0) {
  const ym2413::RegisterWrite iv = ym2413::InstrumentVolume(channel, 0, volume);
  chip.write(iv.address, iv.data);
  for (const ym2413::RegisterWrite& w : ym2413::FnumRegisters(channel, fnum, block, key)) {
    chip.write(w.address, w.data);
  }
}

inline std::vector<double> Render(ym2413::Chip& chip, std::size_t samples) {
  std::vector<std::int16_t> raw(samples);
  chip.generate(raw.data(), raw.size());
  return std::vector<double>(raw.begin(), raw.end());
}

// The chip puts a sounding operator's negative half four units lower than
// its value (a negative output is -m - 4, never between -4 and 0); this
// undoes that step, for tests about the value itself.
inline std::vector<double> WithoutSignStep(std::vector<double> x) {
  for (double& s : x) {
    if (s < 0) s += 4;
  }
  return x;
}

// Amplitude of the component at `hz`, from a Hann-windowed transform of the
// whole signal (a sinusoid of amplitude a at exactly hz gives a).
inline double Amplitude(const std::vector<double>& x, double hz, double rate) {
  const std::size_t n = x.size();
  double re = 0, im = 0, wsum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    const double angle = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += w * x[i] * std::cos(angle);
    im -= w * x[i] * std::sin(angle);
    wsum += w;
  }
  return 2 * std::hypot(re, im) / wsum;
}

inline double Db(double ratio) { return 20 * std::log10(ratio); }

// Frequency from the upward zero crossings (linearly interpolated).
inline double ZeroCrossingHz(const std::vector<double>& x, double rate) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return count < 2 ? 0 : (count - 1) * rate / (last - first);
}

// Largest absolute value over [from, to).
inline double Peak(const std::vector<double>& x, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

}  // namespace ym2413test
