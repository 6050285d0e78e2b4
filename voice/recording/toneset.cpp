#include "voice/recording/toneset.h"

#include <stdexcept>
#include <utility>

#include "tonetable/layout.h"

namespace tonerecording {

namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string("tone set: ") + what);
}

void CheckFields(const InstrumentFields& f) {
  Require(f.carrierMult >= 0 && f.carrierMult <= 15, "carrier MULT outside 0..15");
  Require(f.modulatorMult >= 0 && f.modulatorMult <= 15, "modulator MULT outside 0..15");
  Require(f.modulatorLevel >= 0 && f.modulatorLevel <= 63, "modulator TL outside 0..63");
  Require(f.feedback >= 0 && f.feedback <= 7, "feedback outside 0..7");
}

}  // namespace

InstrumentBytes EncodeInstrument(const InstrumentFields& f) {
  CheckFields(f);
  ym2413::Instrument instrument;
  for (ym2413::OperatorFields* op : {&instrument.modulator, &instrument.carrier}) {
    op->sustained = true;  // AM, VIB, KSR, KSL off
    op->attack = 15;
    op->decay = 0;
    op->sustainLevel = 0;
    op->release = 15;
  }
  instrument.carrier.mult = f.carrierMult;
  instrument.carrier.halfSine = f.carrierHalfSine;
  instrument.modulator.mult = f.modulatorMult;
  instrument.modulator.halfSine = f.modulatorHalfSine;
  instrument.totalLevel = f.modulatorLevel;
  instrument.feedback = f.feedback;
  return ym2413::EncodeInstrument(instrument);
}

InstrumentFields DecodeInstrument(const InstrumentBytes& bytes) {
  const ym2413::Instrument instrument = ym2413::DecodeInstrument(bytes);
  return {.carrierMult = instrument.carrier.mult,
          .carrierHalfSine = instrument.carrier.halfSine,
          .modulatorMult = instrument.modulator.mult,
          .modulatorHalfSine = instrument.modulator.halfSine,
          .modulatorLevel = instrument.totalLevel,
          .feedback = instrument.feedback};
}

ToneSet::ToneSet(std::string name, std::string description, std::vector<ToneFamily> families)
    : name_(std::move(name)), description_(std::move(description)), families_(std::move(families)) {
  int total = 0;
  for (const ToneFamily& family : families_) {
    Require(!family.modulators.empty() && !family.levels.empty(), "empty family");
    for (const CarrierChoice& c : family.carriers) {
      CheckFields({.carrierMult = c.mult});
    }
    for (const ModulatorChoice& m : family.modulators) {
      CheckFields({.modulatorMult = m.mult, .feedback = m.feedback});
    }
    for (int level : family.levels) CheckFields({.modulatorLevel = level});
    total += family.size();
  }
  Require(total == tonetable::kToneCount, "families do not hold 16384 tones");
}

InstrumentFields ToneSet::Fields(int tone) const {
  if (tone < 0 || tone >= tonetable::kToneCount) throw std::out_of_range("tone number");
  for (const ToneFamily& family : families_) {
    if (tone >= family.size()) {
      tone -= family.size();
      continue;
    }
    const int modulators = static_cast<int>(family.modulators.size());
    const CarrierChoice& c = family.carriers[static_cast<std::size_t>(tone % 16)];
    const ModulatorChoice& m = family.modulators[static_cast<std::size_t>((tone / 16) % modulators)];
    const int level = family.levels[static_cast<std::size_t>(tone / 16 / modulators)];
    return {.carrierMult = c.mult,
            .carrierHalfSine = c.halfSine,
            .modulatorMult = m.mult,
            .modulatorHalfSine = m.halfSine,
            .modulatorLevel = level,
            .feedback = m.feedback};
  }
  throw std::logic_error("tone set shorter than 16384 tones");
}

int ToneSet::ToneOf(const InstrumentFields& fields) const {
  for (int h = 0; h < tonetable::kToneCount; ++h) {
    if (Fields(h) == fields) return h;
  }
  return -1;
}

std::array<CarrierChoice, 16> Carriers(const std::array<int, 16>& mults, bool halfSine) {
  std::array<CarrierChoice, 16> slots;
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = {mults[i], halfSine};
  return slots;
}

std::vector<ModulatorChoice> Modulators(const std::vector<int>& mults,
                                        const std::vector<bool>& halfSines,
                                        const std::vector<int>& feedbacks) {
  std::vector<ModulatorChoice> out;
  for (int mult : mults) {
    for (bool halfSine : halfSines) {
      for (int feedback : feedbacks) out.push_back({mult, halfSine, feedback});
    }
  }
  return out;
}

std::vector<int> Levels(int first, int step, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i * step);
  return out;
}

}  // namespace tonerecording
