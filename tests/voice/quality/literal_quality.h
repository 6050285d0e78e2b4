// yv_quality's figures as first written: every signal held whole, one
// thread, the preview's pitch tracked on the held preview: what the
// streamed measurement must give byte for byte.
#pragma once

#include "voice/quality/qualityfigures.h"

namespace literal {

voice::QualityFigures MeasureQuality(const voice::QualitySignals& signals);

}  // namespace literal
